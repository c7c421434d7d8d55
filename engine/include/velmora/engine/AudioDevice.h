// Aims: the base of every audio endpoint the program shows (TAudioDevice) and of every one that
// can be opened (TAudioDeviceStream). A stream object lives from discovery to shut-down and is
// opened and closed in place: while open it holds the library channels of the device, while
// closed it keeps what the user set on it (name, volume, mute and solo, equalizer, plugins,
// recording settings).
//
// Threads: all methods run on the user-interface thread. Peak is written by the peak DSP on the
// library's processing thread and read by the meters, hence atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <audiolib/core.h>

#include "velmora/engine/AudioDeviceRecording.h"
#include "velmora/engine/DeviceTypes.h"
#include "velmora/engine/EqualizerSettings.h"
#include "velmora/engine/VSTDSPPlugin.h"

namespace velmora {

class TASIODeviceUsage;
class TIniFile; // velmora/app/IniFile.h

class TAudioDevice {
public:
  std::string Name;        // display name
  std::string DefaultName; // the name discovery gave
  std::string ChannelName; // ASIO pair and mono streams: the driver's name of the (first) channel
  std::string ID;          // persistent identity (state file section, route key)
  int32_t DeviceNumber = 0;
  TDeviceType DeviceType = dtUnknown;
  uint64_t Handle = 0; // main window handle where discovery sets it
  TASIODeviceUsage *ASIODeviceUsage = nullptr; // not owned
  bool Removed = false; // its server took it away; it stays listed, greyed, until it comes back

  TAudioDevice() = default;
  TAudioDevice(const TAudioDevice &) = delete;
  TAudioDevice &operator=(const TAudioDevice &) = delete;
  virtual ~TAudioDevice() = default;
};

class TAudioDeviceStream : public TAudioDevice {
public:
  bool Start = false;          // "Enabled" as last loaded from the state file
  HSTREAM Channel = 0;         // the tap; non-zero exactly while open
  HSTREAM SourceChannel = 0;   // the stream's own signal, carrying volume, equalizer, plugins
  BASS_CHANNELINFO ChannelInfo{};
  int32_t SampleRate = 0;
  int32_t Channels = 2;
  TAudioBitDepth BitDepth = abd32bitfloat;
  float Volume = 1.0f;
  HFX VolumeFX = 0;
  HFX EqualizerFX = 0;
  TEqualizerSettings EqualizerSettings;
  std::vector<std::unique_ptr<TVSTDSPPluginAssigned>> VSTDSPs;
  TAudioDeviceRecording DeviceRecording;
  bool Muted = false;
  TAudioDeviceSoloState SoloState = adssNone;
  std::atomic<float> Peak{0.0f};
  bool IsASIORoot = false;
  HSTREAM RecorderSplitChannel = 0;
  HSTREAM VisualisationChannelWaveform = 0;

  TAudioDeviceStream() = default;
  // Closes the stream (the common Disable) and frees the plugin records.
  ~TAudioDeviceStream() override;

  // True exactly while Channel is non-zero (the record-all input: always).
  virtual bool Initialized() const;

  // Guard a change of the audio graph around this stream: the ASIO driver lock (counted in the
  // usage record's LockCount), then the channel lock of SourceChannel. UnLock is the mirror
  // image. A closed stream locks nothing; failures are silent.
  void Lock();
  void UnLock();

  // The common part of closing: stops a running recording, takes the plugins off, releases the
  // device (WASAPI device, ASIO driver reference, NULL mixer) and the source chain, and clears
  // every handle. Best effort: each step runs, nothing is reported.
  void Disable();

  // Pushes the effective gain (0 while muted or solo-muted) into VolumeFX.
  void ApplyVolume();
  // Brings the equalizer effect on SourceChannel in line with EqualizerSettings: removed when
  // disabled or flat, created on demand, all eleven bands written.
  void ApplyEqualizer();

  // Recording of this stream; performed by the recording library through EngineHooks().
  void StartRecording();
  void StopRecording();

  // The device's keys of the state file, from "Display name" to "Recording encoding format", in
  // the section named by ID (DeviceState.cpp, library velmora_engine_state). Loading drops the
  // plugin records first and reads them back as parameter memories; values out of range read
  // as the defaults.
  void SaveState(TIniFile &Ini);
  void LoadState(TIniFile &Ini);

  TVSTDSPPluginAssigned *FindVSTDSPPlugin(const TVSTDSPPlugin *plugin) const;
  TVSTDSPPluginAssigned *FindVSTDSPPluginByName(const std::string &name) const;
  // Takes the record out of VSTDSPs and hands it over (nullptr when it is not there).
  std::unique_ptr<TVSTDSPPluginAssigned> ExtractVSTDSPPlugin(const TVSTDSPPluginAssigned *record);
  void FreeVSTDSPs();
  // Removes every applied plugin from the stream (closing its editors first); records that are
  // only parameter memories stay.
  void StopAllVSTDSPs();

protected:
  // Set by the ASIO input pair and mono classes: their SourceChannel is a splitter of the root
  // input's Channel. Kept as a field because the destructor's Disable runs after the derived
  // parts are gone.
  bool FSourceIsRootSplitter = false;

private:
  // What each Lock took, so that UnLock releases exactly that even when SourceChannel changed
  // or the driver started in between (Enable opens the stream while it holds its own lock).
  struct TLockTaken {
    HSTREAM Channel;
    bool Driver;
  };
  std::vector<TLockTaken> FLocks;
};

// A handle usable as a "nothing" in calls that tolerate 0.
inline constexpr HSTREAM NoChannel = 0;

} // namespace velmora
