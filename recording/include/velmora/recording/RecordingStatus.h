// Aims: the arithmetic and texts of the recording readouts: elapsed time, output file size,
// the time the free disk space lasts at the average rate so far, and the average bit rate.
// Pure functions; the panel feeds them measured values once a second.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>

namespace velmora::recording {

// "1023 Byte", "1.50 KB", "117.70 MB", ... up to "YB": the value rounded to 4 significant
// digits, written with exactly 2 decimals and the given decimal separator.
QString FormatFileSize(uint64_t bytes, QChar decimalSeparator);
// The same with the user's decimal separator.
QString FormatFileSize(uint64_t bytes);

// The time-of-day part of an elapsed time: "hh:mm:ss", starting again at 00:00:00 after a day.
QString FormatElapsedTime(int64_t elapsedMs);

// How long `freeBytes` last when `writtenBytes` took `elapsedMs`: "08:32:00", "1 day 02:00:00",
// "30 days 00:00:00", or ">24:00:00" when the value is too large to count. A size of 0 or less
// counts as 1 byte. The readout shows "~" before it.
QString FormatRemainingTime(double freeBytes, double writtenBytes, double elapsedMs);

// Average bit rate in kbit/s of `writtenBytes` over `elapsedMs`, rounded; nothing while no
// time has passed.
std::optional<int64_t> AverageBitRateKbps(double writtenBytes, double elapsedMs);

} // namespace velmora::recording
