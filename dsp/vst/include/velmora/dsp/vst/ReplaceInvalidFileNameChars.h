// Aims: file names made from text a user typed or a plugin reported.
#pragma once

#include <QString>

namespace velmora {

// Every "*", "<", ">", '"', "\", "/", ":", "|" and "?" replaced by "_", all occurrences, in
// that order.
QString ReplaceInvalidFileNameChars(const QString &text);

// A name that becomes one folder or file name inside one of the program's folders:
// ReplaceInvalidFileNameChars, and a result that is empty, "." or ".." becomes "_", so that
// the name can never reach outside that folder.
QString SafeFileNamePart(const QString &text);

} // namespace velmora
