// Aims: decibel texts and the slider ↔ gain mapping of the volume controls.
#include "velmora/dsp/level_text.h"

#include <cmath>
#include <cstdio>

namespace velmora::dsp {

float LinearToDecibels(float linear) { return 20.0f * std::log10(linear); }

std::string FormatDecibels(float decibels, std::string_view decimalSeparator) {
    if (decibels == 0.0f) {
        // Also catches -0.0f, which must not read "-0.0".
        return std::string("0") + std::string(decimalSeparator) + "0";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(decibels));
    std::string text(buffer);
    if (decimalSeparator != ".") {
        if (auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, decimalSeparator);
    }
    if (decibels > 0.0f) text.insert(text.begin(), '+');
    return text;
}

std::string VolumeSliderText(int sliderValue, std::string_view decimalSeparator) {
    if (sliderValue <= 0) return std::string(kMinusInfinityText);
    return FormatDecibels(LinearToDecibels(SliderToVolume(sliderValue)), decimalSeparator);
}

float SliderToVolume(int sliderValue) {
    return static_cast<float>(sliderValue) / 1000.0f;
}

int VolumeToSlider(float volume) {
    if (std::isnan(volume)) return kVolumeSliderMin;
    const double scaled = std::nearbyint(static_cast<double>(volume) * 1000.0);
    if (scaled <= kVolumeSliderMin) return kVolumeSliderMin;
    if (scaled >= kVolumeSliderMax) return kVolumeSliderMax;
    return static_cast<int>(scaled);
}

}  // namespace velmora::dsp
