// Aims: the text rules of recording file names. Templates are ordinary paths in which date and
// time variables are replaced when a recording starts; the chosen format's extension replaces
// the template's; presets pick a new name while keeping the folder the user already chose.
// Pure functions on strings, usable from any thread.
#pragma once

#include <QDateTime>
#include <QString>

namespace velmora::recording {

// Replaces {YEAR} {MONTH} {DAY} {HOUR} {MIN} {SEC} {MSEC} (case-sensitive, every occurrence)
// by the zero-padded fields of `now` (4, 2, 2, 2 on the 24-hour clock, 2, 2 and 3 digits).
QString ExpandFileNameTemplate(const QString &fileNameTemplate, const QDateTime &now);

// Replaces the extension of the last path element (from its last '.') by `extension`
// (which includes its dot); a name without extension gets it appended.
QString ChangeFileExt(const QString &fileName, const QString &extension);

// The extension of the last path element, with its dot; empty when there is none.
QString ExtractFileExt(const QString &fileName);

// The folder part of a path, up to and including its last '/'; empty when there is none.
QString ExtractFilePath(const QString &fileName);

// The caption of a presets menu entry: every '&' doubled so that the menu shows it.
QString PresetMenuCaption(const QString &preset);
// The preset text behind a menu caption: every "&&" back to '&'.
QString PresetFromMenuCaption(const QString &caption);

// The file name after choosing `preset` while the edit holds `currentFileName`: a preset
// without any '/' keeps the current folder and replaces only the name; a preset with a
// folder replaces the whole text.
QString ApplyFileNamePreset(const QString &currentFileName, const QString &preset);

} // namespace velmora::recording
