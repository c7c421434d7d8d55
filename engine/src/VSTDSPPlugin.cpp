// Aims: applying a VST plugin to a stream and taking it off again, and the parameter memory of
// a stream's plugin record.
#include "velmora/engine/VSTDSPPlugin.h"

#include <audiolib/vst.h>

#include "velmora/engine/AudioDevice.h"

namespace velmora {

bool TVSTDSPPlugin::Apply(TAudioDeviceStream &stream) {
  // The plugin is loaded before any record is touched, so a failed load leaves the stream's
  // records as they were.
  const uint32_t handle = BASS_VST_ChannelSetDSP(stream.SourceChannel, FileName.c_str(), BASS_UNICODE, 0);
  if (handle == 0)
    return false;
  TVSTDSPPluginAssigned *record = stream.FindVSTDSPPluginByName(Name);
  if (!record) {
    stream.VSTDSPs.push_back(std::make_unique<TVSTDSPPluginAssigned>());
    record = stream.VSTDSPs.back().get();
  }
  record->Name = Name;
  record->Handle = handle;
  record->Target = this;
  // A record found by name writes its remembered parameters into the new instance. A new record
  // has none to write, and GetParams then fills it with the plugin's current values.
  record->SetParams();
  record->GetParams();
  return true;
}

bool TVSTDSPPlugin::Remove(TAudioDeviceStream &stream) {
  TVSTDSPPluginAssigned *record = stream.FindVSTDSPPlugin(this);
  if (!record)
    return false;
  const bool removed = BASS_VST_ChannelRemoveDSP(stream.SourceChannel, static_cast<uint32_t>(record->Handle)) != 0;
  record->Handle = 0;
  // The record goes even if the library call failed; the result only reports that call.
  stream.ExtractVSTDSPPlugin(record); // the record and its parameters go
  return removed;
}

bool TVSTDSPPluginAssigned::GetParams() {
  if (Handle == 0)
    return false;
  const int count = BASS_VST_GetParamCount(static_cast<uint32_t>(Handle));
  // A negative count gives an empty list, and the loop below doesn't run.
  Params.assign(count > 0 ? static_cast<size_t>(count) : 0, 0.0f);
  for (int i = 0; i < count; ++i)
    Params[static_cast<size_t>(i)] = BASS_VST_GetParam(static_cast<uint32_t>(Handle), i);
  return count > 0;
}

bool TVSTDSPPluginAssigned::SetParams() {
  bool written = false;
  // The call stands before "|| written", so each parameter is written even after one has
  // succeeded. One success is enough for true; an empty list gives false.
  for (size_t i = 0; i < Params.size(); ++i)
    written = BASS_VST_SetParam(static_cast<uint32_t>(Handle), static_cast<int>(i), Params[i]) != 0 || written;
  return written;
}

} // namespace velmora
