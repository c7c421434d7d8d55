// Aims: the value changes of the volume sliders' mouse and keyboard shortcuts: a double click and
// the numeric keypad's "*" return to unity (1000), keypad "+" and "-" move by one step (10).
// Every new value goes through the slider's normal change handling.
#pragma once

namespace velmora::dsp {

enum class VolumeKey { KeypadPlus, KeypadMinus, KeypadMultiply, Other };

// The slider value after the key; limited to the slider's range. Other keys leave it.
int VolumeSliderAfterKey(int value, VolumeKey key);

// The slider value after a double click: unity.
int VolumeSliderAfterDoubleClick(int value);

}  // namespace velmora::dsp
