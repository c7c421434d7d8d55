// Aims: reading the audio layer's loss marks of open devices and wording them.
#include "velmora/engine/DeviceLoss.h"

#include <algorithm>

#include <audiolib/asio.h>
#include <audiolib/wasapi.h>

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/engine/OutputAudioDeviceStream.h"

namespace velmora {

namespace {

std::string WASAPILossReason(const TAudioDeviceStream &stream) {
  if (!BASS_WASAPI_SetDevice(static_cast<uint32_t>(stream.DeviceNumber)))
    return {}; // not open in this process
  if (BASS_WASAPI_IsStarted())
    return {};
  // A stopped device tells why through the level call, which fails with the loss's code.
  float levels[32] = {};
  if (BASS_WASAPI_GetLevelEx(levels, 0.01f, BASS_LEVEL_MONO))
    return {}; // opened but not started yet: nothing is lost
  switch (BASS_ErrorGetCode()) {
  case BASS_ERROR_WASAPI:
    return "the sound server went away";
  case BASS_ERROR_DEVICE:
    return "the device was removed";
  default:
    return "the device stopped working";
  }
}

std::string ASIOLossReason(const TAudioDeviceStream &stream) {
  if (!stream.ASIODeviceUsage || !BASS_ASIO_SetDevice(static_cast<uint32_t>(stream.DeviceNumber)))
    return {};
  if (BASS_ASIO_IsStarted())
    return {};
  // A driver that cannot tell its rate has no server behind it any more.
  if (BASS_ASIO_GetRate() > 0.0)
    return {};
  return "its JACK server stopped";
}

} // namespace

std::string DeviceLossReason(const TAudioDeviceStream &stream) {
  if (auto *all = dynamic_cast<const TInputAudioDeviceStreamRecordAll *>(&stream)) {
    for (const TInputAudioDeviceStream *input : all->InputDevicesAssigned)
      if (std::string reason = DeviceLossReason(*input); !reason.empty())
        return input->Name + ": " + reason;
    return {};
  }
  if (!stream.Initialized())
    return {};
  switch (stream.DeviceType) {
  case dtWASAPI:
    return WASAPILossReason(stream);
  case dtASIO:
    return ASIOLossReason(stream);
  default:
    return {};
  }
}

std::vector<TLostDevice> FindLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree) {
  std::vector<TLostDevice> lost;
  const auto visit = [&](TDeviceTreeNode &node) {
    auto *stream = dynamic_cast<TAudioDeviceStream *>(node.Data.get());
    if (!stream || stream->DeviceType == dtRecordAll || dynamic_cast<TInputAudioDeviceStreamRecordAll *>(stream))
      return;
    if (std::string reason = DeviceLossReason(*stream); !reason.empty())
      lost.push_back({stream, reason});
  };
  inputTree.ForEach(visit);
  outputTree.ForEach(visit);
  return lost;
}

std::string DeviceLossMessage(const TAudioDeviceStream &stream, const std::string &reason) {
  return stream.Name + " was switched off: " + reason + ".";
}

std::vector<std::string> CloseLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree,
                                          const TRoutingEvents &events) {
  std::vector<std::string> messages;
  std::vector<const TASIODeviceUsage *> driversTold;
  for (const TLostDevice &lost : FindLostDevices(inputTree, outputTree)) {
    TAudioDeviceStream *stream = lost.Stream;
    if (!stream->Initialized() || stream->DeviceRecording.RecordingActive)
      continue; // closed meanwhile with another stream of its driver, or recording
    try {
      if (auto *input = dynamic_cast<TInputAudioDeviceStream *>(stream)) {
        if (events.BeforeInputClosed)
          events.BeforeInputClosed(*input);
        input->DisableAll();
        if (input->Initialized())
          input->Disable(nullptr, false); // open without a route (a pair's root, a monitor)
        if (events.InputClosed)
          events.InputClosed(*input);
      } else if (auto *output = dynamic_cast<TOutputAudioDeviceStream *>(stream)) {
        output->DisableAllSources();
        output->Disable();
      }
    } catch (...) {
      // Closing a lost device is best effort: what the layer still holds goes with it.
    }
    // The streams of one ASIO driver share its server: one message for the driver.
    if (stream->DeviceType == dtASIO && stream->ASIODeviceUsage) {
      if (std::find(driversTold.begin(), driversTold.end(), stream->ASIODeviceUsage) != driversTold.end())
        continue;
      driversTold.push_back(stream->ASIODeviceUsage);
      messages.push_back(stream->ASIODeviceUsage->Name + " was switched off: " + lost.Reason + ".");
      continue;
    }
    messages.push_back(DeviceLossMessage(*stream, lost.Reason));
  }
  return messages;
}

} // namespace velmora
