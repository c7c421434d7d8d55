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
#include "velmora/engine/Routing.h"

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

// Switches off every open device whose device is lost, as the user would (routes first, then the
// device; an ASIO driver whose last stream closes is released, so that it opens anew once its
// server is back), and returns one message per device. A device that is recording is left to
// the recording, which stops with its own message first; it is switched off at a later call.
std::vector<std::string> CloseLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree,
                                          const TRoutingEvents &events = {});

} // namespace velmora
