// Aims: opening addresses and folders with the desktop's default programs. Failures (no browser,
// a missing folder) are not reported, like the shell's "open" verb. Tests replace the opener to
// see what would be opened.
#pragma once

#include <QString>
#include <functional>

namespace velmora::qt {

// Opens a web address (tolerant parsing) or, for an absolute path, the file or folder.
void OpenDocument(const QString &addressOrPath);

using TOpener = std::function<void(const QString &)>;
// Replaces the opener (an empty function restores the desktop's); returns the previous one.
TOpener SetOpenerForTesting(TOpener opener);

} // namespace velmora::qt
