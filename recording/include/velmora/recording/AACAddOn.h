// Aims: the optional AAC encoder add-on (libaudiolib_enc_aac.so). Loaded once at program start,
// from the program folder first and then through the system's library search; present exactly
// when the module loads and exports BASS_Encode_AAC_StartFile. Released at program end.
// User-interface thread (the entry point may be called from any thread while present).
#pragma once

#include <audiolib/encoder.h>

#include <string>

namespace velmora::recording {

inline constexpr const char *AACAddOnFileName = "libaudiolib_enc_aac.so";

// Loads the add-on; does nothing while it is present. `programFolder` (with a trailing '/')
// is searched first; empty means the folder of the running executable.
void LoadAACAddOn(const std::string &programFolder = {});
void FreeAACAddOn();
bool AACAddOnPresent();
// The add-on's entry point, or nullptr while it is absent.
BASS_Encode_AAC_StartFile_t *AACStartFile();

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

} // namespace velmora::recording
