// Aims: reading, writing and listing the equalizer preset files.
#include "velmora/dsp/EqualizerPresets.h"

#include "velmora/app/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
// Turns equalizer preset files into TEqualizerPreset objects and back. The folder listing runs
// each file through the single-file load, which replaces missing or unusable values with defaults
// or limits, and then sorts the results. Loading and saving share the section names and these band
// keys, indexed by band number, so a changed spelling, "Bandwith" included, would leave the values
// in existing files unread.
const char *const BandKeys[TEqualizerSettings::BandCount] = {"31 Hz",  "62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 KHz",
                                                             "2 KHz",  "4 KHz", "7 KHz",  "11 KHz", "16 KHz"};
const QString PresetSection = QStringLiteral("Equalizer preset");
const QString BandwithSection = QStringLiteral("Bandwith");
const QString BandSection = QStringLiteral("Band");
} // namespace

QString ReplaceInvalidFileNameChars(const QString &text)
{
  QString s = text;
  for (const QChar c : {QLatin1Char('*'), QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"'), QLatin1Char('\\'),
                        QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('|'), QLatin1Char('?')})
    s.replace(c, QLatin1Char('_'));
  return s;
}

QString EqualizerBandKey(int band)
{
  // An index outside the table gives a null string instead of a read past BandKeys.
  return band >= 0 && band < TEqualizerSettings::BandCount ? QString::fromLatin1(BandKeys[band]) : QString();
}

void LoadEqualizerPresetFile(const QString &fileName, TEqualizerPreset &preset)
{
  preset.FileName = fileName;
  const TIniFile ini(fileName);
  preset.Name = ini.ReadString(PresetSection, QStringLiteral("Name"), QStringLiteral("Unnamed"));
  // A bandwidth that is out of range or not finite falls back to 2.0 and is not limited: 12.0
  // loads as 2.0, not 9.9.
  const double bw = ini.ReadFloat(BandwithSection, QStringLiteral("Value"), 2.0);
  // The slider's range, 0.1 .. 9.9 octaves (a float's 0.1 widened is a shade above 0.1).
  preset.Bandwith = std::isfinite(bw) && bw >= 0.1 - 1e-6 && bw <= 9.9 + 1e-6 ? static_cast<float>(bw) : 2.0f;
  // Gains are limited instead, so a stored 20 loads as 15; a band without a key loads as 0.
  for (int b = 0; b < TEqualizerSettings::BandCount; ++b)
    preset.BandGainField(b) = std::clamp(ini.ReadInteger(BandSection, EqualizerBandKey(b), 0), -15, 15);
}

bool SaveEqualizerPresetFile(const QString &fileName, TEqualizerPreset &preset)
{
  // The preset takes the new file name before anything is written and keeps it even when the
  // result is false.
  preset.FileName = fileName;
  TIniFile ini(fileName);
  ini.WriteString(PresetSection, QStringLiteral("Name"), preset.Name);
  ini.WriteFloat(BandwithSection, QStringLiteral("Value"), static_cast<double>(preset.Bandwith));
  for (int b = 0; b < TEqualizerSettings::BandCount; ++b)
    ini.WriteInteger(BandSection, EqualizerBandKey(b), preset.BandGain(b));
  return ini.UpdateFile();
}

TEqualizerPresets LoadEqualizerPresetFolder(const QString &folder)
{
  TEqualizerPresets presets;
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &file : files) {
    auto preset = std::make_unique<TEqualizerPreset>();
    LoadEqualizerPresetFile(file.absoluteFilePath(), *preset);
    presets.push_back(std::move(preset));
  }
  // Names that differ only in case, such as "Rock" and "rock", compare equal and are then ordered
  // by file path, which is unique within the folder.
  std::stable_sort(presets.begin(), presets.end(), [](const auto &a, const auto &b) {
    const int byName = a->Name.compare(b->Name, Qt::CaseInsensitive);
    return byName != 0 ? byName < 0 : a->FileName < b->FileName;
  });
  return presets;
}

} // namespace velmora
