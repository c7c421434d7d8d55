// Aims: the user's list of file-name templates as the settings file keeps it: section
// "File name presets", keys Preset0, Preset1, ... numbered without gaps. Works with any INI
// class that offers ReadString(section, key, default), WriteString(section, key, value) and
// EraseSection(section). User-interface thread.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora::recording {

inline const QString FileNamePresetsSection = QStringLiteral("File name presets");

inline QString FileNamePresetKey(qsizetype index)
{
    return QStringLiteral("Preset") + QString::number(index);
}

// Reads Preset0, Preset1, ... and stops at the first key that is missing (reads "<EMPTY>").
template <class Ini>
QStringList LoadFileNamePresets(const Ini &ini)
{
    const QString empty = QStringLiteral("<EMPTY>");
    QStringList presets;
    for (qsizetype i = 0;; ++i) {
        const QString value = ini.ReadString(FileNamePresetsSection, FileNamePresetKey(i), empty);
        if (value == empty)
            break;
        presets.append(value);
    }
    return presets;
}

// Erases the section and writes every entry, so that no key of a longer old list remains.
template <class Ini>
void SaveFileNamePresets(Ini &ini, const QStringList &presets)
{
    ini.EraseSection(FileNamePresetsSection);
    for (qsizetype i = 0; i < presets.size(); ++i)
        ini.WriteString(FileNamePresetsSection, FileNamePresetKey(i), presets.at(i));
}

} // namespace velmora::recording
