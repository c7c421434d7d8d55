// Aims: the main window's routing actions with their refusals.
#include "velmora/engine/Routing.h"

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/engine/OutputAudioDeviceStreamASIO.h"
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"

namespace velmora {

namespace {

TRoutingMessage ErrorBox(const char *text) { return {TMessageKind::Error, text}; }

// Looks only at the node's direct children. A null node gives false, and a child without data is
// skipped because dynamic_cast of a null pointer yields null.
template <typename Mono> bool HasOpenMonoChild(const TDeviceTreeNode *node) {
  if (!node)
    return false;
  for (const auto &child : node->Children)
    if (dynamic_cast<const Mono *>(child->Data.get()) && child->Data->Initialized())
      return true;
  return false;
}

// An event that tests false is skipped, so a caller may leave handlers unset.
template <typename F, typename... Args> void Fire(const F &event, Args &&...args) {
  if (event)
    event(std::forward<Args>(args)...);
}

} // namespace

// The sign test comes before the cast to size_t, where -1 would turn into a huge index. Both -1
// and an index equal to the table's size fall back to entry 0.
int32_t SampleRateOfIndex(int index) {
  return index >= 0 && index < static_cast<int>(RoutingSampleRates.size()) ? RoutingSampleRates[static_cast<size_t>(index)]
                                                                           : RoutingSampleRates[0];
}

int32_t ChannelCountOfIndex(int index) {
  return index >= 0 && index < static_cast<int>(RoutingChannelCounts.size())
             ? RoutingChannelCounts[static_cast<size_t>(index)]
             : RoutingChannelCounts[0];
}

// The call goes through the NULL output's own type, so that class's Enable runs whether or not the
// base declares it virtual.
void EnableOutput(TOutputAudioDeviceStream &output) {
  if (auto *nullOutput = dynamic_cast<TOutputAudioDeviceStreamNULL *>(&output))
    nullOutput->Enable();
  else
    output.Enable();
}

void DisableOutput(TOutputAudioDeviceStream &output) {
  if (auto *nullOutput = dynamic_cast<TOutputAudioDeviceStreamNULL *>(&output))
    nullOutput->Disable();
  else
    output.Disable();
}

// Checked asks for the route from the selected input to the current output to be switched on,
// otherwise off. The checks run first, so a refusal leaves the streams untouched and fires no
// event.
TInputSwitchResult EnableInputDeviceStream(const TInputSwitchRequest &request, const TRoutingEvents &events) {
  TDeviceTreeNode *node = request.SelectedInputNode;
  auto *input = node ? dynamic_cast<TInputAudioDeviceStream *>(node->Data.get()) : nullptr;
  TOutputAudioDeviceStream *output = request.CurrentOutput;
  if (!input || !output)
    return {ErrorBox("Please first select an input and an enabled output audio device."), false};
  // This has to come before the switching below, so that the record-all input is neither opened
  // nor closed from here.
  if (dynamic_cast<TInputAudioDeviceStreamRecordAll *>(input))
    return {TRoutingMessage{TMessageKind::Information,
                            "Record all active input channels to a multi-channel audio file device is always enabled."},
            false};
  if (input->DeviceType == dtASIO) {
    // Both ASIO refusals report whether the route is still on: a refused switch-on gives false,
    // and a refused switch-off gives true if the input still feeds this output.
    if (!input->ASIODeviceUsage || input->ASIODeviceUsage->InputCount == 0)
      return {ErrorBox("Selected ASIO device has no input channels. Please make sure the device is turned on and "
                       "restart Velmora."),
              !request.Checked && input->Enabled(output)};
    if (HasOpenMonoChild<TInputAudioDeviceStreamASIOChannel>(node))
      return {ErrorBox("One of selected input ASIO channel pair's mono channels is already enabled."),
              !request.Checked && input->Enabled(output)};
  }

  if (request.Checked) {
    // A route that is already on is left alone, unless its input has no source channel; then it is
    // set up again.
    if (!input->Enabled(output) || input->SourceChannel == 0) {
      if (!output->Initialized())
        return {ErrorBox("Please first select and enable the output device."), false};
      // Enable takes no arguments, so the chosen rate and channel count must be in the fields
      // before it runs.
      input->SampleRate = SampleRateOfIndex(request.SampleRateIndex);
      input->Channels = ChannelCountOfIndex(request.ChannelsIndex);
      try {
        // An input may already be open, for instance for another output; then only the new route
        // is added. InputOpened fires in both cases.
        if (!input->Initialized())
          input->Enable();
        Fire(events.InputOpened, *input);
        input->ApplyEqualizer();
        output->AddInputDeviceStream(input);
      } catch (...) {
        // The route may already exist when a later step throws. Listeners are told about it before
        // the exception goes on to the caller, so their view matches the streams.
        if (input->Enabled(output))
          Fire(events.InputRouted, *input);
        throw;
      }
      // Returning without an exception doesn't prove that the route was made, so it is checked
      // before it is announced.
      if (input->Enabled(output))
        Fire(events.InputRouted, *input);
    }
  } else if (input->Enabled(output)) {
    if (!output->Initialized())
      return {ErrorBox("Please first select an enabled output device."), true};
    // Listeners that need the route while it still exists must use this event; InputClosed comes
    // after Disable.
    Fire(events.BeforeInputClosed, *input);
    input->Disable(output, false);
    Fire(events.InputClosed, *input);
  }
  return {};
}

// An empty result means no refusal, not that the output is open: it is also returned when Enable
// left the output closed. Callers that depend on an open output must test Initialized themselves,
// as SwitchOutputDeviceStream does.
std::optional<TRoutingMessage> EnableOutputDeviceStream(TDeviceTreeNode *selectedOutputNode,
                                                       TOutputAudioDeviceStream *currentOutput,
                                                       TInputAudioDeviceStream *input, int outputSampleRateIndex,
                                                       int inputChannelsIndex, const TRoutingEvents &events) {
  if (!currentOutput)
    return ErrorBox("Please first select an output audio device.");
  if (currentOutput->DeviceType == dtASIO) {
    if (!currentOutput->ASIODeviceUsage || currentOutput->ASIODeviceUsage->OutputCount == 0)
      return ErrorBox("Selected ASIO device has no output channels. Please make sure the device is turned on and "
                      "restart Velmora.");
    if (HasOpenMonoChild<TOutputAudioDeviceStreamASIOChannel>(selectedOutputNode))
      return ErrorBox("One of selected output ASIO channel pair's mono channels is already enabled.");
  }
  if (!currentOutput->Initialized()) {
    currentOutput->SampleRate = SampleRateOfIndex(outputSampleRateIndex);
    currentOutput->Channels = ChannelCountOfIndex(inputChannelsIndex);
    EnableOutput(*currentOutput);
    currentOutput->ApplyEqualizer();
    // Only an output that really opened is announced and given the input. An output that was open
    // before the call skips this whole block, so the input is not added to it.
    if (currentOutput->Initialized()) {
      Fire(events.OutputOpened, *currentOutput);
      if (input)
        currentOutput->AddInputDeviceStream(input);
    }
  }
  return std::nullopt;
}

// Returns the output that is current afterwards: the new one once it is open, otherwise the old
// one, with a message if the switch was refused. The new output is opened without an input, as the
// routes are moved over one by one below.
TOutputSwitchResult SwitchOutputDeviceStream(const TDeviceTree &inputTree, TOutputAudioDeviceStream *oldOutput,
                                             TDeviceTreeNode *newOutputNode, int outputSampleRateIndex,
                                             int inputChannelsIndex, const TRoutingEvents &events) {
  auto *newOutput = newOutputNode ? dynamic_cast<TOutputAudioDeviceStream *>(newOutputNode->Data.get()) : nullptr;
  if (!newOutput || newOutput == oldOutput)
    return {oldOutput, std::nullopt};

  // Open the new output first: when it cannot be opened every route stays where it plays.
  if (auto refusal = EnableOutputDeviceStream(newOutputNode, newOutput, nullptr, outputSampleRateIndex,
                                              inputChannelsIndex, events))
    return {oldOutput, refusal};
  // The new output stayed closed without a refusal, so the old one is kept and no message is
  // given.
  if (!newOutput->Initialized())
    return {oldOutput, std::nullopt};
  if (!oldOutput)
    return {newOutput, std::nullopt};

  Fire(events.BeforeOutputSwitch, *oldOutput);
  bool first = true;
  // Skipping by position relies on ForEach visiting the record-all node first; in another order a
  // real input would keep its route to the old output.
  inputTree.ForEach([&](TDeviceTreeNode &node) {
    if (first) { // the record-all node
      first = false;
      return;
    }
    auto *input = dynamic_cast<TInputAudioDeviceStream *>(node.Data.get());
    // Only open inputs that feed the old output move; routes to other outputs stay as they are.
    if (!input || !input->Initialized() || !input->IsOutputAssigned(oldOutput))
      return;
    Fire(events.BeforeRouteMove, *input, *oldOutput, *newOutput);
    input->SwapOutputDeviceStream(oldOutput, newOutput);
    Fire(events.AfterRouteMove, *input);
  });
  // The old output is closed last, after its routes have moved, so no input is swapped away from
  // an output that is already closed.
  DisableOutput(*oldOutput);
  return {newOutput, std::nullopt};
}

} // namespace velmora
