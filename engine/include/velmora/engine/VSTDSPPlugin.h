// Aims: a VST effect plugin found in the plugin folder (TVSTDSPPlugin) and its record on one
// device stream (TVSTDSPPluginAssigned): applied (Handle and Target set) or a parameter memory
// restored from the state file (Handle 0, no Target).
#pragma once

#include <cstdint>
#include <string>

#include <audiolib/vst.h>

#include "velmora/engine/DeviceTypes.h"

namespace velmora {

class TAudioDeviceStream;

class TVSTDSPPlugin {
public:
  std::string Name;
  std::string FileName;
  uint64_t Handle = 0;
  BASS_VST_INFO Info{};

  virtual ~TVSTDSPPlugin() = default;

  // Loads the plugin as a DSP of the stream's SourceChannel and records it on the stream
  // (reusing a record of the same name, whose remembered parameters are restored). False when
  // the library refuses the plugin.
  bool Apply(TAudioDeviceStream &stream);
  // Takes the plugin off the stream and drops its record. False when there was none or the
  // library did not remove it.
  bool Remove(TAudioDeviceStream &stream);
};

class TVSTDSPPluginAssigned {
public:
  std::string Name;
  uint64_t Handle = 0;            // DSP handle while applied, else 0
  TVSTDSPPlugin *Target = nullptr; // not owned
  TVSTDSPPluginParams Params;
  bool Activate = false;

  virtual ~TVSTDSPPluginAssigned() = default;

  // Reads every parameter of the running plugin into Params; True when at least one was read.
  bool GetParams();
  // Writes Params into the running plugin; True when at least one was written.
  bool SetParams();
};

} // namespace velmora
