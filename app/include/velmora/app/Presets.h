// Aims: the first-start copy of the preset folders that an installation puts into the
// application-data folder.
#pragma once

#include <QString>

namespace velmora {

// When toFolder does not exist: copies every file and folder of fromFolder that matches the
// wildcard pattern (e.g. ".../Equalizer presets/*.*") into toFolder. The copy is made in a
// temporary folder beside toFolder and renamed into place, so an interrupted copy never leaves a
// half-filled folder that would stop the copy at the next start. Returns whether toFolder
// exists afterwards; nothing is reported.
bool CopyPresets(const QString &fromPattern, const QString &toFolder);

} // namespace velmora
