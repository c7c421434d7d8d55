// Aims: telling whether an open device stream has lost its device (its sound server went away,
// the device was removed, its JACK server stopped), and why, in words for the user; and
// switching off what a lost or removed device leaves open, with one message, so that it can be
// switched on again once the server or the device is back.
//
// Threads: user-interface thread. The audio layer marks a device lost on its own threads; these
// functions only read that mark, so news of a loss reach the user through the thread that asks.
#pragma once

#include <optional>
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
  // The whole ASIO driver went with its JACK server: its streams make one message.
  bool WholeDriver = false;
};

// The open streams of both trees whose device is lost (an ASIO driver's streams once each).
std::vector<TLostDevice> FindLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree);

// The one path for a device that went away while in use, whichever notice came first (its
// server lost, found by FindLostDevices, or the device removed from its server, found by the
// device refresh): the recordings that take the device (its own, a record-all recording, those
// of an ASIO driver's streams it closes) are stopped as by "Stop recording", which drains what
// arrived and finishes their files; its routes are stopped and it is switched off as the user
// would (an ASIO driver whose last stream closes is released, so that it opens anew once its
// server is back). Returns what it did, or nothing when the device was off already: a later
// notice of the same loss finds nothing to do.
struct TSwitchedOff {
  std::vector<std::string> Files; // of the recordings stopped with it
  std::vector<std::string> Notes; // further sentences of its message (events.BeforeGoneOutputClosed)
};
std::optional<TSwitchedOff> SwitchOffGoneDevice(const TDeviceTree &inputTree, TAudioDeviceStream &stream,
                                                const TRoutingEvents &events = {});

// The message of a device switched off that way: "<name> was switched off: <reason>.", for every
// recording stopped with it " The recording was stopped; its file is complete up to that
// moment: <file>.", then the notes.
std::string GoneDeviceMessage(const std::string &name, const std::string &reason, const TSwitchedOff &done);

// SwitchOffGoneDevice for each of `gone`, the inputs before the outputs (so that an output's
// routes from inputs that went with it are gone first), and one message for each device that was
// still on (one for all streams of an ASIO driver that lost its server, named after the driver).
std::vector<std::string> SwitchOffGoneDevices(const TDeviceTree &inputTree, const std::vector<TLostDevice> &gone,
                                              const TRoutingEvents &events = {});

// SwitchOffGoneDevices for every device FindLostDevices finds.
std::vector<std::string> CloseLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree,
                                          const TRoutingEvents &events = {});

} // namespace velmora
