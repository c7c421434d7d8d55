// The volume sliders' shortcut value changes.
#include <gtest/gtest.h>

#include "velmora/dsp/volume_shortcuts.h"

using namespace velmora::dsp;

TEST(VolumeShortcuts, KeyTable) {
    struct Case {
        int value;
        VolumeKey key;
        int expected;
    };
    // A step is 10 and the result stays within 0 to 1500: 1495 + 10 is cut to 1500, and 5 - 10 to
    // 0. Multiply jumps to 1000 from either side, and other keys leave the value alone.
    const Case cases[] = {
        {500, VolumeKey::KeypadPlus, 510},      {500, VolumeKey::KeypadMinus, 490},
        {1500, VolumeKey::KeypadPlus, 1500},    {0, VolumeKey::KeypadMinus, 0},
        {5, VolumeKey::KeypadMinus, 0},         {1495, VolumeKey::KeypadPlus, 1500},
        {237, VolumeKey::KeypadMultiply, 1000}, {1500, VolumeKey::KeypadMultiply, 1000},
        {730, VolumeKey::Other, 730},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VolumeSliderAfterKey(c.value, c.key), c.expected)
            << c.value << " key " << static_cast<int>(c.key);
}

TEST(VolumeShortcuts, DoubleClickReturnsToUnity) {
    // The result is the same from below and above, so the old value plays no part.
    EXPECT_EQ(VolumeSliderAfterDoubleClick(0), 1000);
    EXPECT_EQ(VolumeSliderAfterDoubleClick(1370), 1000);
}
