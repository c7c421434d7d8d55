// Aims: decibel texts and the slider ↔ gain mapping of the volume controls.
#include "velmora/dsp/level_text.h"

#include <cmath>
#include <cstdio>

namespace velmora::dsp {

// Converts between slider positions, linear gains and decibel texts. A slider text passes through
// gain and decibels before it is formatted: 500 becomes 0.5 and reads "-6.0".
float LinearToDecibels(float linear) { return 20.0f * std::log10(linear); }

std::string FormatDecibels(float decibels, std::string_view decimalSeparator) {
    char digits[64];
    // Exactly 0 dB (also -0.0f, which must not read "-0.0") has no sign.
    const double value = decibels == 0.0f ? 0.0 : static_cast<double>(decibels);
    // The longest finite float has 39 digits before the point, so 64 bytes hold it with sign and
    // decimal.
    std::snprintf(digits, sizeof digits, "%.1f", value);
    std::string text;
    text.reserve(sizeof digits + decimalSeparator.size() + 1);
    if (decibels > 0.0f) text.push_back('+');
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p == '.')
            text.append(decimalSeparator.data(), decimalSeparator.size());
        else
            text.push_back(*p);
    }
    return text;
}

std::string VolumeSliderText(int sliderValue, std::string_view decimalSeparator) {
    // Zero has no finite logarithm, so it gets the fixed text.
    if (sliderValue <= 0) return std::string(kMinusInfinityText);
    return FormatDecibels(LinearToDecibels(SliderToVolume(sliderValue)), decimalSeparator);
}

float SliderToVolume(int sliderValue) {
    return static_cast<float>(sliderValue) / 1000.0f;
}

int VolumeToSlider(float volume) {
    // NaN would pass both limit checks below and reach the int cast, which is undefined for it.
    if (std::isnan(volume)) return kVolumeSliderMin;
    const double scaled = std::nearbyint(static_cast<double>(volume) * 1000.0);
    // The limits are applied while the value is still a double, so a huge or infinite volume never
    // reaches the cast.
    if (scaled <= kVolumeSliderMin) return kVolumeSliderMin;
    if (scaled >= kVolumeSliderMax) return kVolumeSliderMax;
    return static_cast<int>(scaled);
}

}  // namespace velmora::dsp
