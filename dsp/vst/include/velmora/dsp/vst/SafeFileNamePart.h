// Aims: file and folder names made from text a plugin reported or a user typed, which must stay
// inside the program's own folders.
#pragma once

#include <QString>

#include "velmora/dsp/EqualizerPresets.h" // ReplaceInvalidFileNameChars

namespace velmora {

// A name that becomes one folder or file name inside one of the program's folders:
// ReplaceInvalidFileNameChars, and a result that is empty, "." or ".." becomes "_", so that
// the name can never reach outside that folder.
QString SafeFileNamePart(const QString &text);

} // namespace velmora
