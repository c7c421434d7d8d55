// Aims: the name a recording really writes. A requested name that is free is used as it is;
// otherwise the date and time of the start go before the extension
// ("Recording - 2024.03.07 - 14-05-09.wav"), and when that name is taken as well, " (2)",
// " (3)" ... follow it, so that a recording never overwrites a file.
#pragma once

#include <QDateTime>
#include <string>

namespace velmora::recording {

std::string ActualRecordingFileName(const std::string &fileName, const QDateTime &now);

// Creates the folder part of `fileName` with every missing parent; false when it cannot.
bool CreateRecordingFolder(const std::string &fileName);

} // namespace velmora::recording
