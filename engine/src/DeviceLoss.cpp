// Aims: reading the audio layer's loss marks of open devices, and the one way a device that went
// away is switched off and worded.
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
      lost.push_back({stream, reason, stream->DeviceType == dtASIO}); // an ASIO loss is its server's
  };
  inputTree.ForEach(visit);
  outputTree.ForEach(visit);
  return lost;
}

namespace {

// Stops a running recording as "Stop recording" does (what arrived is drained, the file
// finished) and notes its file.
void StopRecordingOf(TAudioDeviceStream &stream, std::vector<std::string> &files) {
  if (!stream.DeviceRecording.RecordingActive)
    return;
  const std::string file = stream.DeviceRecording.FileNameActual;
  try {
    stream.StopRecording();
  } catch (...) {
    // The recording's own failure handling has the last word on its file.
  }
  files.push_back(file);
}

// The recordings that read `stream`: a record-all recording that takes it, and its own.
void StopRecordingsReading(const TDeviceTree &inputTree, TAudioDeviceStream &stream, std::vector<std::string> &files) {
  if (auto *input = dynamic_cast<TInputAudioDeviceStream *>(&stream))
    inputTree.ForEach([&](TDeviceTreeNode &node) {
      if (auto *all = dynamic_cast<TInputAudioDeviceStreamRecordAll *>(node.Data.get()))
        if (all->DeviceRecording.RecordingActive && all->IsInputDeviceAssigned(input))
          StopRecordingOf(*all, files);
    });
  StopRecordingOf(stream, files);
}

} // namespace

std::optional<TSwitchedOff> SwitchOffGoneDevice(const TDeviceTree &inputTree, TAudioDeviceStream &stream,
                                                const TRoutingEvents &events) {
  if (stream.DeviceType == dtRecordAll || dynamic_cast<TInputAudioDeviceStreamRecordAll *>(&stream) || !stream.Initialized())
    return std::nullopt;
  // The recordings first, while what they read is still open, so that they end as after a stop.
  TSwitchedOff done;
  std::vector<std::string> &files = done.Files;
  StopRecordingsReading(inputTree, stream, files);
  if (stream.IsASIORoot && stream.ASIODeviceUsage) {
    // A driver's root closes the driver's open pairs and channels with it.
    for (TInputAudioDeviceStream *other : stream.ASIODeviceUsage->InputDevices)
      if (other != &stream && other->Initialized())
        StopRecordingsReading(inputTree, *other, files);
    for (TOutputAudioDeviceStream *other : stream.ASIODeviceUsage->OutputDevices)
      if (other != &stream && other->Initialized())
        StopRecordingsReading(inputTree, *other, files);
  }
  try {
    if (auto *input = dynamic_cast<TInputAudioDeviceStream *>(&stream)) {
      if (events.BeforeInputClosed)
        events.BeforeInputClosed(*input);
      input->DisableAll();
      if (input->Initialized())
        input->Disable(nullptr, false); // open without a route (a pair's root, a monitor)
      if (events.InputClosed)
        events.InputClosed(*input);
    } else if (auto *output = dynamic_cast<TOutputAudioDeviceStream *>(&stream)) {
      if (events.BeforeGoneOutputClosed)
        if (std::string note = events.BeforeGoneOutputClosed(*output); !note.empty())
          done.Notes.push_back(std::move(note));
      if (output->Initialized()) { // (moving its inputs away may have closed it)
        output->DisableAllSources();
        DisableOutput(*output);
      }
    }
  } catch (...) {
    // Closing a device that went away is best effort: what the layer still holds goes with it.
  }
  return done;
}

std::string GoneDeviceMessage(const std::string &name, const std::string &reason, const TSwitchedOff &done) {
  std::string message = name + " was switched off: " + reason + ".";
  for (const std::string &file : done.Files)
    message += " The recording was stopped; its file is complete up to that moment: " + file + ".";
  for (const std::string &note : done.Notes)
    message += " " + note;
  return message;
}

std::vector<std::string> SwitchOffGoneDevices(const TDeviceTree &inputTree, const std::vector<TLostDevice> &gone,
                                              const TRoutingEvents &events) {
  struct TTold {
    std::string Name, Reason;
    TSwitchedOff Done;
    const TASIODeviceUsage *Driver = nullptr;
  };
  std::vector<TLostDevice> ordered(gone);
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const TLostDevice &d) { return dynamic_cast<TInputAudioDeviceStream *>(d.Stream) != nullptr; });
  std::vector<TTold> told;
  for (const TLostDevice &lost : ordered) {
    std::optional<TSwitchedOff> done = SwitchOffGoneDevice(inputTree, *lost.Stream, events);
    const TASIODeviceUsage *driver = lost.WholeDriver ? lost.Stream->ASIODeviceUsage : nullptr;
    if (driver) {
      // The streams of one ASIO driver share its server: one message for the driver.
      auto same = std::find_if(told.begin(), told.end(), [&](const TTold &t) { return t.Driver == driver; });
      if (same != told.end()) {
        if (done) {
          same->Done.Files.insert(same->Done.Files.end(), done->Files.begin(), done->Files.end());
          same->Done.Notes.insert(same->Done.Notes.end(), done->Notes.begin(), done->Notes.end());
        }
        continue;
      }
    }
    if (!done)
      continue; // off already: switched off by an earlier notice, or with another stream of its driver
    told.push_back({driver ? driver->Name : lost.Stream->Name, lost.Reason, std::move(*done), driver});
  }
  std::vector<std::string> messages;
  for (const TTold &t : told)
    messages.push_back(GoneDeviceMessage(t.Name, t.Reason, t.Done));
  return messages;
}

std::vector<std::string> CloseLostDevices(const TDeviceTree &inputTree, const TDeviceTree &outputTree,
                                          const TRoutingEvents &events) {
  return SwitchOffGoneDevices(inputTree, FindLostDevices(inputTree, outputTree), events);
}

} // namespace velmora
