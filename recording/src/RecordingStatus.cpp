// Aims: readout texts of a running recording (see the header for the rules).
#include "velmora/recording/RecordingStatus.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace velmora::recording {

// Turns the byte and millisecond counts of a recording into its readouts: file size, elapsed time,
// remaining time and average bit rate. The functions keep no state. The shorter FormatFileSize
// picks the locale's separator and calls this one, and both time readouts go through clockText.
QString FormatFileSize(uint64_t bytes, QChar decimalSeparator)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Byte");
    static const char *const units[] = {" KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
    // Unit k (0 = KB) covers [2^(10(k+1)), 2^(10(k+2))); YB takes everything above.
    int unit = 0;
    long double scaled = static_cast<long double>(bytes) / 1024.0L;
    // The limit keeps the index inside the table; the largest 64-bit count is about 16 EB and
    // stops at unit 5.
    while (unit < 7 && scaled >= 1024.0L) {
        scaled /= 1024.0L;
        ++unit;
    }
    // Round to 4 significant digits first, then print with 2 decimals.
    const double value = static_cast<double>(scaled);
    // For example, 126419 bytes are 123.456 KB: magnitude 2, step 0.1, rounded 123.5, shown as
    // "123.50 KB".
    const int magnitude = value > 0 ? static_cast<int>(std::floor(std::log10(value))) : 0;
    const double step = std::pow(10.0, magnitude - 3);
    const double rounded = std::round(value / step) * step;
    QString text = QString::number(rounded, 'f', 2);
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text + QLatin1String(units[unit]);
}

QString FormatFileSize(uint64_t bytes)
{
    const QString point = QLocale().decimalPoint();
    return FormatFileSize(bytes, point.isEmpty() ? QLatin1Char('.') : point.at(0));
}

namespace {

// Expects a count that is not negative. Hours wrap at 24, so 90061 seconds read "01:01:01";
// FormatRemainingTime takes the days off first.
QString clockText(int64_t totalSeconds)
{
    const int64_t h = (totalSeconds / 3600) % 24;
    const int64_t m = (totalSeconds / 60) % 60;
    const int64_t s = totalSeconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace

QString FormatElapsedTime(int64_t elapsedMs)
{
    return clockText(elapsedMs < 0 ? 0 : elapsedMs / 1000);
}

QString FormatRemainingTime(double freeBytes, double writtenBytes, double elapsedMs)
{
    const double size = writtenBytes <= 0 ? 1.0 : writtenBytes;
    // Assumes the average rate so far continues: 1 MB written in 10000 ms with 9000 MB free gives
    // 90000000 ms, shown as "1 day 01:00:00".
    const double remainingMs = std::round(freeBytes / size * elapsedMs);
    // Beyond what a 64-bit count of milliseconds holds the readout gives up.
    if (!std::isfinite(remainingMs) || remainingMs >= 9.2e18 || remainingMs <= -9.2e18)
        return QStringLiteral(">24:00:00");
    const int64_t seconds = static_cast<int64_t>(remainingMs) / 1000;
    const int64_t days = seconds / 86400;
    const QString clock = clockText(seconds % 86400);
    if (days == 0)
        return clock;
    if (days == 1)
        return QStringLiteral("1 day ") + clock;
    return QString::number(days) + QStringLiteral(" days ") + clock;
}

std::optional<int64_t> AverageBitRateKbps(double writtenBytes, double elapsedMs)
{
    if (elapsedMs <= 0)
        return std::nullopt;
    const double size = writtenBytes <= 0 ? 1.0 : writtenBytes;
    // One kbit/s is 125 bytes per second: 240000 bytes in 10000 ms are 24000 bytes per second,
    // hence 192.
    return static_cast<int64_t>(std::trunc(size / (elapsedMs / 1000.0) / 125.0 + 0.5));
}

} // namespace velmora::recording
