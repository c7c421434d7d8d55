// Volume slider texts and the slider ↔ gain mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/dsp/level_text.h"

using namespace velmora::dsp;

// Pins slider texts and gains to literal values: a position is gain times 1000, shown as
// 20·log10(gain) with one decimal, so 500 gives gain 0.5, -6.02 dB and "-6.0".
struct SliderTextCase {
    int value;
    const char* text;
};

TEST(VolumeSliderText, ReadsDecibelsOfTheSliderGain) {
    const SliderTextCase cases[] = {
        {0, "-inf"},    {500, "-6.0"},  {1000, "0.0"}, {1500, "+3.5"},
        {10, "-40.0"},  {990, "-0.1"},  {1010, "+0.1"}, {250, "-12.0"},
        {1, "-60.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(VolumeSliderText(c.value), c.text) << c.value;
}

TEST(VolumeSliderText, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(VolumeSliderText(500, ","), "-6,0");
    EXPECT_EQ(VolumeSliderText(1500, ","), "+3,5");
    EXPECT_EQ(VolumeSliderText(1000, ","), "0,0");
    // Gain 0 has no finite decibel value, so its text carries no separator to replace.
    EXPECT_EQ(VolumeSliderText(0, ","), "-inf");
}

TEST(FormatDecibels, SignRules) {
    EXPECT_EQ(FormatDecibels(0.0f), "0.0");
    // Negative zero compares equal to zero but would normally print with a minus sign, which the
    // text must not show.
    EXPECT_EQ(FormatDecibels(-0.0f), "0.0");
    EXPECT_EQ(FormatDecibels(0.02f), "+0.0");  // above 0 dB keeps its "+" even when it rounds away
    EXPECT_EQ(FormatDecibels(-6.02f), "-6.0");
    EXPECT_EQ(FormatDecibels(12.34f), "+12.3");
    EXPECT_EQ(FormatDecibels(-120.0f), "-120.0");
}

TEST(SliderVolume, PositionsMapToGainAndBack) {
    EXPECT_FLOAT_EQ(SliderToVolume(0), 0.0f);
    EXPECT_FLOAT_EQ(SliderToVolume(1000), 1.0f);
    EXPECT_FLOAT_EQ(SliderToVolume(1500), 1.5f);
    // Float gains may land just off a whole position, so the way back has to round instead of
    // truncate.
    for (int v = kVolumeSliderMin; v <= kVolumeSliderMax; v += 10)
        EXPECT_EQ(VolumeToSlider(SliderToVolume(v)), v) << v;
}

TEST(SliderVolume, StoredGainsOutsideTheRangeOrInvalidAreLimited) {
    // 750.4 rounds down to 750, while 750.6 below rounds up to 751.
    EXPECT_EQ(VolumeToSlider(0.7504f), 750);
    EXPECT_EQ(VolumeToSlider(0.7506f), 751);
    EXPECT_EQ(VolumeToSlider(2.0f), kVolumeSliderMax);
    EXPECT_EQ(VolumeToSlider(-1.0f), kVolumeSliderMin);
    // NaN fails every ordered comparison, so a plain range clamp would let it through to the
    // integer conversion, which is undefined for NaN.
    EXPECT_EQ(VolumeToSlider(std::nanf("")), kVolumeSliderMin);
    EXPECT_EQ(VolumeToSlider(INFINITY), kVolumeSliderMax);
}
