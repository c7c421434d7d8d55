// Aims: peak readout texts and the peak label's mouse-button decisions.
#include "velmora/dsp/peak_readout.h"

#include "velmora/dsp/level_text.h"

namespace velmora::dsp {

PeakReadout PeakReadoutFor(float peak, std::string_view decimalSeparator) {
    if (!(peak > 0.0f)) return {std::string(kMinusInfinityText), false};
    const float decibels = LinearToDecibels(peak);
    // FormatDecibels gives "+" to every value above 0 dB, so a 16-bit −32768 (a hair above full
    // scale) reads "+0.0" in red while exactly full scale reads "0.0".
    return {FormatDecibels(decibels, decimalSeparator), decibels > 0.0f};
}

std::optional<PeakReadout> PeakReadoutChange(float peak, std::string_view currentText,
                                             std::string_view decimalSeparator) {
    PeakReadout readout = PeakReadoutFor(peak, decimalSeparator);
    if (readout.text == currentText) return std::nullopt;
    return readout;
}

PeakLabelAction PeakLabelMouseDown(PointerButton button, bool showPeak, bool streamEdited) {
    PeakLabelAction action;
    action.showPeak = showPeak;
    switch (button) {
        case PointerButton::Left:
            if (streamEdited) {
                action.resetPeak = true;
                action.labelWindowTextColour = true;
            }
            break;
        case PointerButton::Middle:
            action.showPeak = !showPeak;
            if (action.showPeak) {
                action.installPeakDSP = streamEdited;
            } else {
                action.removePeakDSP = streamEdited;
                action.labelText = std::string(kPeakOffText);
                action.labelWindowTextColour = true;
            }
            break;
        case PointerButton::Right:
        case PointerButton::Other:
            break;
    }
    return action;
}

}  // namespace velmora::dsp
