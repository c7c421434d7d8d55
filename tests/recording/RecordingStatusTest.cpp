// Aims: the readouts' texts and arithmetic: file sizes, elapsed time, the time the free space
// lasts, and the average bit rate.
#include "velmora/recording/RecordingStatus.h"

#include <gtest/gtest.h>

using namespace velmora::recording;

namespace {

struct SizeCase {
    uint64_t bytes;
    const char *text;
};

class FileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FileSize, PicksTheUnitAndRoundsToFourSignificantDigits)
{
    EXPECT_EQ(FormatFileSize(GetParam().bytes, QLatin1Char('.')), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSize,
    ::testing::Values(SizeCase{0, "0 Byte"}, SizeCase{1023, "1023 Byte"}, SizeCase{1024, "1.00 KB"},
                      SizeCase{1536, "1.50 KB"}, SizeCase{1048575, "1024.00 KB"}, SizeCase{1048576, "1.00 MB"},
                      SizeCase{123456789, "117.70 MB"}, SizeCase{1ull << 30, "1.00 GB"},
                      SizeCase{5000000000ull, "4.66 GB"}, SizeCase{1ull << 40, "1.00 TB"},
                      SizeCase{1ull << 50, "1.00 PB"}, SizeCase{1ull << 60, "1.00 EB"},
                      SizeCase{18446744073709551615ull, "16.00 EB"}));

TEST(FileSize, UsesTheGivenDecimalSeparator)
{
    EXPECT_EQ(FormatFileSize(1536, QLatin1Char(',')), "1,50 KB");
}

struct RemainingCase {
    double freeBytes;
    double written;
    double elapsedMs;
    const char *text;
};

class RemainingTime : public ::testing::TestWithParam<RemainingCase> {};

TEST_P(RemainingTime, ShowsDaysAndClock)
{
    const RemainingCase &c = GetParam();
    EXPECT_EQ(FormatRemainingTime(c.freeBytes, c.written, c.elapsedMs), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemainingTime,
    ::testing::Values(
        // 50 GiB free, 100 MiB written in a minute: 512 minutes left
        RemainingCase{53687091200.0, 104857600.0, 60000.0, "08:32:00"},
        // free space for exactly 30 days, and for 1 day and 2 hours
        RemainingCase{30.0 * 86400.0, 1.0, 1000.0, "30 days 00:00:00"},
        RemainingCase{26.0 * 3600.0, 1.0, 1000.0, "1 day 02:00:00"},
        // cut to whole seconds
        RemainingCase{1999.0, 1000.0, 1000.0, "00:00:01"},
        // nothing written yet counts as one byte
        RemainingCase{3600.0, 0.0, 1000.0, "01:00:00"},
        // too large to count
        RemainingCase{1e300, 1.0, 1000.0, ">24:00:00"}));

TEST(ElapsedTime, StartsAgainAfterADay)
{
    EXPECT_EQ(FormatElapsedTime(0), "00:00:00");
    EXPECT_EQ(FormatElapsedTime(3723999), "01:02:03");
    EXPECT_EQ(FormatElapsedTime(86400000 + 61000), "00:01:01");
}

TEST(AverageBitRate, IsRoundedKilobitsPerSecond)
{
    EXPECT_FALSE(AverageBitRateKbps(1000, 0).has_value());
    // 16-bit stereo at 44100 Hz: 176400 bytes a second
    EXPECT_EQ(AverageBitRateKbps(176400.0 * 60, 60000), 1411);
    EXPECT_EQ(AverageBitRateKbps(187.0, 1000), 1); // 1.496 rounds down
    EXPECT_EQ(AverageBitRateKbps(188.0, 1000), 2); // 1.504 rounds up
}

} // namespace
