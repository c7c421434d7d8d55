// Aims: the volume sliders' shortcut value changes.
#include "velmora/dsp/volume_shortcuts.h"

#include <algorithm>

#include "velmora/dsp/level_text.h"

namespace velmora::dsp {

// Computes new volume slider positions for keypad keys and double clicks, leaving it to the caller
// to apply them. Steps stop at the ends of the range, and a key without a shortcut returns the
// value unchanged.
int VolumeSliderAfterKey(int value, VolumeKey key) {
    switch (key) {
        case VolumeKey::KeypadPlus:
            return std::clamp(value + kVolumeSliderStep, kVolumeSliderMin, kVolumeSliderMax);
        case VolumeKey::KeypadMinus:
            return std::clamp(value - kVolumeSliderStep, kVolumeSliderMin, kVolumeSliderMax);
        case VolumeKey::KeypadMultiply:
            return kVolumeSliderUnity;
        case VolumeKey::Other:
            break;
    }
    return value;
}

int VolumeSliderAfterDoubleClick(int) { return kVolumeSliderUnity; }

}  // namespace velmora::dsp
