// Aims: the equalizer presets: named INI files in the preset folder ("Equalizer preset"/"Name",
// "Bandwith"/"Value", "Band"/"31 Hz" .. "16 KHz"), the cleaning of a name into a file name, and
// the list of presets as the window shows it (sorted by name, letter case ignored). A preset file
// that is damaged loads with the defaults: a gain out of -15..+15 is clamped, a bandwidth out of
// 0.1..9.9 octaves (or one that does not parse) reads as 2 octaves.
//
// User-interface thread only.
#pragma once

#include "velmora/engine/EqualizerSettings.h"

#include <QString>
#include <memory>
#include <vector>

namespace velmora {

class TEqualizerPreset : public TEqualizerSettings {
public:
  QString Name = QStringLiteral("Unnamed");
  QString FileName; // full path of its file
};

using TEqualizerPresets = std::vector<std::unique_ptr<TEqualizerPreset>>;

// Every "*", "<", ">", '"', "\", "/", ":", "|" and "?" becomes "_".
QString ReplaceInvalidFileNameChars(const QString &text);

// The keys of the "Band" section, band 0..10.
QString EqualizerBandKey(int band);

// Sets FileName and reads the file's keys (missing ones keep the preset's values' defaults).
void LoadEqualizerPresetFile(const QString &fileName, TEqualizerPreset &preset);
// Sets FileName and writes "Name", "Value" and the eleven band keys; the file is replaced
// atomically. False when it could not be written.
bool SaveEqualizerPresetFile(const QString &fileName, TEqualizerPreset &preset);
// Every "*.ini" of the folder (no folders), loaded, sorted by Name ignoring case (then by file
// name, so the order is stable).
TEqualizerPresets LoadEqualizerPresetFolder(const QString &folder);

} // namespace velmora
