// Aims: the conversions between the volume slider's position, the linear gain it stands for,
// and the decibel texts shown beside the sliders and in the peak readouts.
//
// Decibel texts are 20 × log10 of a linear value, computed in single precision and shown
// fixed-point with one decimal; positive values carry a leading "+", exactly 0 dB reads "0.0",
// and a linear 0 reads "-inf". The decimal separator is the caller's (the user's locale).
#pragma once

#include <string>
#include <string_view>

namespace velmora::dsp {

// The volume slider's range: 0 = silence, 1000 = unity gain, 1500 = +3.5 dB.
inline constexpr int kVolumeSliderMin = 0;
inline constexpr int kVolumeSliderMax = 1500;
inline constexpr int kVolumeSliderUnity = 1000;
inline constexpr int kVolumeSliderStep = 10;

inline constexpr std::string_view kMinusInfinityText = "-inf";

// 20 × log10(linear) in single precision; callers check linear > 0 first.
float LinearToDecibels(float linear);

// One-decimal fixed-point text of a decibel value with the sign rules above (no "-inf" case).
std::string FormatDecibels(float decibels, std::string_view decimalSeparator = ".");

// Text of the dB label beside a volume slider: "-inf" at 0, "0.0" at 1000, "+3.5" at 1500.
std::string VolumeSliderText(int sliderValue, std::string_view decimalSeparator = ".");

// Linear gain of a slider position: value ÷ 1000.
float SliderToVolume(int sliderValue);

// Slider position that shows a stored gain: gain × 1000 rounded to the nearest integer, limited
// to the slider's range (a gain that is not a number shows as 0).
int VolumeToSlider(float volume);

}  // namespace velmora::dsp
