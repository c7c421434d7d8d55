// Aims: the logic behind the main window's three routing actions (switching an input on or off,
// opening the current output, switching the current output), so that the window only adds the
// message boxes and controls. Refusals come back as messages with their box kind and change
// nothing; library failures raise EAudioEngineError, which the window shows as an error box.
// The window's own side effects (meters, peak readouts, views, labels) run through the events.
//
// Threads: user-interface thread, one action at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "velmora/engine/DeviceTree.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/engine/OutputAudioDeviceStream.h"

namespace velmora {

enum class TMessageKind { Information, Warning, Error, Confirmation };

struct TRoutingMessage {
  TMessageKind Kind;
  std::string Text;
  bool operator==(const TRoutingMessage &) const = default;
};

// Entries of the sample-rate lists and of the input channel list, in list order.
inline constexpr std::array<int32_t, 7> RoutingSampleRates = {44100, 48000, 88200, 96000, 192000, 352800, 384000};
inline constexpr std::array<int32_t, 6> RoutingChannelCounts = {1, 2, 4, 5, 6, 8};
// The list entry's value; an index outside the list gives the first entry.
int32_t SampleRateOfIndex(int index);
int32_t ChannelCountOfIndex(int index);

// Hooks of the main window; each is optional.
struct TRoutingEvents {
  // After an input was opened: set its level meter to ChannelInfo.chans.
  std::function<void(TInputAudioDeviceStream &)> InputOpened;
  // After switching an input on, when it is routed to the current output (also when a later
  // step raised): show its equalizer, start its peak measurement, restart the views.
  std::function<void(TInputAudioDeviceStream &)> InputRouted;
  // Before an input is switched off: stop the spectrum and waveform view if they show it.
  std::function<void(TInputAudioDeviceStream &)> BeforeInputClosed;
  // After an input was switched off: clear its format labels, stop its peak measurement.
  std::function<void(TInputAudioDeviceStream &)> InputClosed;
  // After the current output was opened: its level meter, its peak measurement.
  std::function<void(TOutputAudioDeviceStream &)> OutputOpened;
  // First step of an output switch, with the old output: stop its peak measurement.
  std::function<void(TOutputAudioDeviceStream &)> BeforeOutputSwitch;
  // Around each route move of an output switch (the waveform view, the spectrum's source).
  std::function<void(TInputAudioDeviceStream &, TOutputAudioDeviceStream &oldOutput, TOutputAudioDeviceStream &newOutput)>
      BeforeRouteMove;
  std::function<void(TInputAudioDeviceStream &)> AfterRouteMove;
  // Before an output that went away is switched off (SwitchOffGoneDevice): the window moves the
  // inputs of its current output to "No output"; a sentence returned is added to the message.
  std::function<std::string(TOutputAudioDeviceStream &)> BeforeGoneOutputClosed;
};

struct TInputSwitchRequest {
  TDeviceTreeNode *SelectedInputNode = nullptr; // the input tree's selection
  TOutputAudioDeviceStream *CurrentOutput = nullptr;
  bool Checked = false;    // the enable box
  int SampleRateIndex = 0; // input rate list
  int ChannelsIndex = 1;   // input channel list
};

struct TInputSwitchResult {
  std::optional<TRoutingMessage> Message;
  // The enable box must be ticked again (switching off was refused).
  bool CheckAgain = false;
};

// Switches the selected input on or off according to the enable box.
TInputSwitchResult EnableInputDeviceStream(const TInputSwitchRequest &request, const TRoutingEvents &events = {});

// Opens the current output when it is closed and then routes the input (may be nullptr) to it.
// An output that was already open gets no new route here.
std::optional<TRoutingMessage> EnableOutputDeviceStream(TDeviceTreeNode *selectedOutputNode,
                                                       TOutputAudioDeviceStream *currentOutput,
                                                       TInputAudioDeviceStream *input, int outputSampleRateIndex,
                                                       int inputChannelsIndex, const TRoutingEvents &events = {});

struct TOutputSwitchResult {
  // The output that is current afterwards: the new one, or the old one when the new one could
  // not be opened (its routes then stay on the old output).
  TOutputAudioDeviceStream *CurrentOutput = nullptr;
  std::optional<TRoutingMessage> Message;
};

// Makes the device of newOutputNode the current output: opens it, moves every route of the
// open inputs (in tree order, record-all node skipped) from the old output, closes the old one.
TOutputSwitchResult SwitchOutputDeviceStream(const TDeviceTree &inputTree, TOutputAudioDeviceStream *oldOutput,
                                             TDeviceTreeNode *newOutputNode, int outputSampleRateIndex,
                                             int inputChannelsIndex, const TRoutingEvents &events = {});

// Opens or closes an output with the NULL output's own Enable/Disable where it is one.
void EnableOutput(TOutputAudioDeviceStream &output);
void DisableOutput(TOutputAudioDeviceStream &output);

} // namespace velmora
