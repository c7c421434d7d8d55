// Aims: telling whether an open device stream has lost its device (its sound server went away,
// the device was removed, its JACK server stopped), and why, in words for the user; and
// closing what a lost device leaves open so that it can be switched on again once the server is
// back.
//
// Threads: user-interface thread. The audio layer marks a device lost on its own threads; these
// functions only read that mark, so news of a loss reach the user through the thread that asks.
#pragma once

#include <string>
#include <vector>

#include "velmora/engine/AudioDevice.h"
#include "velmora/engine/DeviceTree.h"

namespace velmora {

// Why the open device of `stream` no longer works ("the sound server went away", ...); empty
// while it works or when the stream is not open. The record-all device has lost its device when
// one of its inputs has.
std::string DeviceLossReason(const TAudioDeviceStream &stream);

struct TLostDevice {
  TAudioDeviceStream *Stream = nullptr;
  std::string Reason;
};

// The open streams of both trees whose device is lost (an ASIO driver's streams once each).
std::vector<TLostDevice> FindLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree);

// The message shown for a lost device: "<name> was switched off: <reason>."
std::string DeviceLossMessage(const TAudioDeviceStream &stream, const std::string &reason);

} // namespace velmora
