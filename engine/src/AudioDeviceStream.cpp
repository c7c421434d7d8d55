// Aims: what every device stream shares: the graph lock, the common part of closing, the gain
// stage, the equalizer effect and the plugin records.
#include <audiolib/asio.h>
#include <audiolib/fx.h>
#include <audiolib/mixer.h>
#include <audiolib/vst.h>
#include <audiolib/wasapi.h>

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/AudioDevice.h"
#include "velmora/engine/EngineError.h"
#include "velmora/engine/EngineHooks.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "StreamHelpers.h"

namespace velmora {

// By the time this runs the derived part is already destroyed, so only the common closing can take
// place. VSTDSPs is cleared after Disable, because Disable reads the records to find the plugins
// still applied to the stream.
TAudioDeviceStream::~TAudioDeviceStream() {
  try {
    TAudioDeviceStream::Disable();
  } catch (...) {
    // Closing is best effort; shut-down always completes.
  }
  VSTDSPs.clear();
}

bool TAudioDeviceStream::Initialized() const { return Channel != 0; }

// Locks the driver before the mixer channel and pushes one record per call, so nested locks are
// undone in reverse order. If the driver cannot be selected or locked, the record says so and the
// matching UnLock leaves the driver alone.
void TAudioDeviceStream::Lock() {
  bool driverLocked = false;
  if (ASIODeviceUsage && BASS_ASIO_SetDevice(static_cast<uint32_t>(DeviceNumber)) && BASS_ASIO_Lock(TRUE)) {
    ++ASIODeviceUsage->LockCount;
    driverLocked = true;
  }
  BASS_ChannelLock(SourceChannel, TRUE);
  // The channel handle is kept in the record because SourceChannel may have changed by the time of
  // UnLock, for instance to 0 by Disable. The unlock must reach the channel that was locked.
  FLocks.push_back({SourceChannel, driverLocked});
}

void TAudioDeviceStream::UnLock() {
  // Release what the matching Lock took; without one, what a Lock would have taken.
  TLockTaken taken{SourceChannel, true};
  if (!FLocks.empty()) {
    taken = FLocks.back();
    FLocks.pop_back();
  }
  BASS_ChannelLock(taken.Channel, FALSE);
  // LockCount is tested before the driver call and lowered only when that call succeeds, so an
  // unmatched UnLock at count 0 does not touch the driver.
  if (taken.Driver && ASIODeviceUsage && BASS_ASIO_SetDevice(static_cast<uint32_t>(DeviceNumber)) &&
      ASIODeviceUsage->LockCount > 0 && BASS_ASIO_Lock(FALSE))
    --ASIODeviceUsage->LockCount;
}

// Recording and plugins stop first, while SourceChannel still exists; then the driver side goes,
// then the channel, and last the handles are zeroed. The first two steps swallow their own
// exceptions so that a failure there cannot keep the device open.
void TAudioDeviceStream::Disable() {
  if (DeviceRecording.RecordingActive) {
    try {
      StopRecording();
    } catch (...) {
    }
  }
  try {
    StopAllVSTDSPs();
  } catch (...) {
  }

  switch (DeviceType) {
  case dtWASAPI:
    if (BASS_WASAPI_SetDevice(static_cast<uint32_t>(DeviceNumber)))
      BASS_WASAPI_Free();
    BASS_StreamFree(SourceChannel);
    SourceChannel = 0;
    break;
  case dtASIO:
    if (ASIODeviceUsage) {
      // The driver is shared by streams: a count falling from 2 to 1 leaves it running, from 1 to
      // 0 releases it.
      --ASIODeviceUsage->RefCount;
      if (ASIODeviceUsage->RefCount < 1 && BASS_ASIO_SetDevice(static_cast<uint32_t>(DeviceNumber)))
        ASIODeviceUsage->ReleaseDriver();
    }
    break;
  case dtNULL:
    BASS_StreamFree(SourceChannel);
    SourceChannel = 0;
    break;
  default:
    break;
  }

  if (FSourceIsRootSplitter) {
    if (SourceChannel != 0) {
      // Passing 0 and 0 reads the flags without changing them. This must come before the free,
      // since the handle is invalid afterwards. A splitter without BASS_SPLIT_SLAVE is one that
      // pulls from the source; slaves only read what is already buffered and would run dry without
      // it.
      const uint32_t flags = BASS_ChannelFlags(SourceChannel, 0, 0);
      BASS_StreamFree(SourceChannel);
      SourceChannel = 0;
      // The freed splitter pulled from the root: the first remaining one takes over.
      if (flags != static_cast<uint32_t>(-1) && (flags & BASS_SPLIT_SLAVE) == 0 && ASIODeviceUsage &&
          ASIODeviceUsage->InputSplitSourceOf(*this) != 0)
        MakeFirstSplitterPull(ASIODeviceUsage->InputSplitSourceOf(*this));
    }
  } else {
    BASS_StreamFree(SourceChannel);
    SourceChannel = 0;
  }

  Channel = 0;
  ChannelInfo = BASS_CHANNELINFO{};
  VisualisationChannelWaveform = 0;
  RecorderSplitChannel = 0; // gone with SourceChannel
  VolumeFX = 0;
  // The effect went with the freed channel; 0 makes the next ApplyEqualizer create a new one.
  EqualizerFX = 0;
}

// Muting and solo act on the gain alone, so Volume keeps its value and returns once neither
// applies.
void TAudioDeviceStream::ApplyVolume() {
  BASS_BFX_VOLUME parameters{};
  parameters.lChannel = 0;
  parameters.fVolume = (SoloState == adssSoloMuted || Muted) ? 0.0f : Volume;
  BASS_FXSetParameters(VolumeFX, &parameters);
}

void TAudioDeviceStream::ApplyEqualizer() {
  if (!EqualizerSettings.Enabled || EqualizerSettings.AllGainsZero()) {
    BASS_ChannelRemoveFX(SourceChannel, EqualizerFX);
    EqualizerFX = 0;
    return;
  }
  // The effect is created on first need and reused later. If creation fails the handle stays 0, so
  // the next call tries again.
  if (EqualizerFX == 0) {
    EqualizerFX = BASS_ChannelSetFX(SourceChannel, BASS_FX_BFX_PEAKEQ, -1);
    if (EqualizerFX == 0)
      return;
  }
  BASS_BFX_PEAKEQ block{};
  block.lBand = 0;
  block.fBandwidth = 2.5f;
  block.fQ = 0.0f;
  block.fGain = 0.0f;
  block.lChannel = BASS_BFX_CHANALL;
  for (int band = 0; band < TEqualizerSettings::BandCount; ++band) {
    block.lBand = band;
    BASS_FXGetParameters(EqualizerFX, &block); // a band not made yet leaves the block as it was
    block.lBand = band;
    block.fBandwidth = EqualizerSettings.Bandwith;
    block.fCenter = TEqualizerSettings::BandCentre(band);
    block.fGain = static_cast<float>(EqualizerSettings.BandGain(band));
    BASS_FXSetParameters(EqualizerFX, &block);
  }
}

void TAudioDeviceStream::StartRecording() {
  if (!EngineHooks().StartRecording)
    throw EAudioEngineError("Recording is not available.");
  EngineHooks().StartRecording(*this);
}

// A missing hook is silently accepted here, whereas StartRecording throws.
void TAudioDeviceStream::StopRecording() {
  if (EngineHooks().StopRecording)
    EngineHooks().StopRecording(*this);
}

TVSTDSPPluginAssigned *TAudioDeviceStream::FindVSTDSPPlugin(const TVSTDSPPlugin *plugin) const {
  for (const auto &record : VSTDSPs)
    if (record->Target == plugin)
      return record.get();
  return nullptr;
}

// With duplicate names the first record wins. The list keeps ownership of the returned record.
TVSTDSPPluginAssigned *TAudioDeviceStream::FindVSTDSPPluginByName(const std::string &name) const {
  for (const auto &record : VSTDSPs)
    if (record->Name == name)
      return record.get();
  return nullptr;
}

std::unique_ptr<TVSTDSPPluginAssigned> TAudioDeviceStream::ExtractVSTDSPPlugin(const TVSTDSPPluginAssigned *record) {
  for (auto it = VSTDSPs.begin(); it != VSTDSPs.end(); ++it)
    if (it->get() == record) {
      // Ownership is moved out before the erase, which would otherwise destroy the record. The
      // erase invalidates the iterator, so the loop must end here.
      auto taken = std::move(*it);
      VSTDSPs.erase(it);
      return taken;
    }
  return nullptr;
}

void TAudioDeviceStream::FreeVSTDSPs() { VSTDSPs.clear(); }

void TAudioDeviceStream::StopAllVSTDSPs() {
  // Removal shortens the list: collect the applied plugins first, then take each off.
  std::vector<TVSTDSPPlugin *> applied;
  for (const auto &record : VSTDSPs)
    if (record->Handle != 0 && record->Target)
      applied.push_back(record->Target);
  for (TVSTDSPPlugin *plugin : applied) {
    // Editors are closed while the plugin is still applied to this stream.
    if (EngineHooks().CloseVSTEditors)
      EngineHooks().CloseVSTEditors(*plugin, *this);
    plugin->Remove(*this);
  }
}

} // namespace velmora
