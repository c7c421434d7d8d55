// Peak readout texts, when the label changes, and the peak label's mouse buttons.
#include <gtest/gtest.h>

#include "velmora/dsp/peak_readout.h"

using namespace velmora::dsp;

// The readout is a pure function of the level, so a table covers it: silence, levels below, at and
// just above full scale, and an input no measurement yields.
TEST(PeakReadout, TextAndRedByLevel) {
    struct Case {
        float peak;
        const char* text;
        bool red;
    };
    // 0.001 gives exactly -60 dB and 2.0 gives +6.02. A negative level has no logarithm and reads
    // like silence. The value 32768 / 32767 shows that red follows the level and not the rounded
    // text.
    const Case cases[] = {
        {0.0f, "-inf", false},       {0.5f, "-6.0", false},   {1.0f, "0.0", false},
        {32768.0f / 32767.0f, "+0.0", true},                  {2.0f, "+6.0", true},
        {0.001f, "-60.0", false},    {-1.0f, "-inf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeakReadoutFor(c.peak), (PeakReadout{c.text, c.red})) << c.peak;
    // The second argument replaces the decimal point, for locales that write a comma.
    EXPECT_EQ(PeakReadoutFor(0.5f, ",").text, "-6,0");
}

TEST(PeakReadout, ChangesTheLabelOnlyWhenTheTextDiffers) {
    // The second argument is the text the label shows now. A level that formats to the same text
    // gives an empty result, so the label need not be redrawn.
    EXPECT_FALSE(PeakReadoutChange(0.5f, "-6.0").has_value());
    EXPECT_FALSE(PeakReadoutChange(0.0f, "-inf").has_value());

    // The "off" text differs from every level text, so the first update after switching on
    // replaces it even when the peak is still 0.
    auto fromOff = PeakReadoutChange(0.0f, kPeakOffText);
    ASSERT_TRUE(fromOff.has_value());
    EXPECT_EQ(*fromOff, (PeakReadout{"-inf", false}));

    auto over = PeakReadoutChange(1.5f, "-6.0");
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(*over, (PeakReadout{"+3.5", true}));
}

TEST(PeakLabelMouseDown, ButtonTable) {
    struct Case {
        const char* what;
        PointerButton button;
        bool showPeak;
        bool edited;
        PeakLabelAction expected;
    };
    const std::string off(kPeakOffText);
    // Members a row does not name keep their defaults, so each row also demands that no other
    // action is asked for. Only the middle button flips showPeak. Resetting, installing and
    // removing need an edited stream, while the "off" text appears with or without one.
    const Case cases[] = {
        {"left resets the edited stream's peak", PointerButton::Left, true, true,
         {.showPeak = true, .resetPeak = true, .labelWindowTextColour = true}},
        {"left with nothing edited does nothing", PointerButton::Left, true, false,
         {.showPeak = true}},
        {"middle switches off and removes the DSP", PointerButton::Middle, true, true,
         {.showPeak = false, .removePeakDSP = true, .labelText = off,
          .labelWindowTextColour = true}},
        {"middle switches on and installs the DSP", PointerButton::Middle, false, true,
         {.showPeak = true, .installPeakDSP = true}},
        {"middle off with nothing edited shows Peak off", PointerButton::Middle, true, false,
         {.showPeak = false, .labelText = off, .labelWindowTextColour = true}},
        {"middle on with nothing edited keeps the text", PointerButton::Middle, false, false,
         {.showPeak = true}},
        {"right does nothing", PointerButton::Right, true, true, {.showPeak = true}},
        {"right does nothing while off", PointerButton::Right, false, true, {.showPeak = false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeakLabelMouseDown(c.button, c.showPeak, c.edited), c.expected) << c.what;
}

TEST(PeakLabelMouseDown, TwoMiddleClicksRestoreTheReadout) {
    bool show = true;
    auto first = PeakLabelMouseDown(PointerButton::Middle, show, true);
    // The function keeps no state, so the caller has to carry showPeak from one click to the next:
    // true, then false, then true again.
    show = first.showPeak;
    auto second = PeakLabelMouseDown(PointerButton::Middle, show, true);
    EXPECT_FALSE(first.showPeak);
    EXPECT_TRUE(first.removePeakDSP);
    EXPECT_TRUE(second.showPeak);
    EXPECT_TRUE(second.installPeakDSP);
}
