// Aims: what the peak readout of a device panel shows, and what a mouse button on the readout
// (or on the "dB" label beside it) does: a left click resets the held peak, a middle click
// switches the readout, and with it the peak-measuring DSP, off and on.
//
// These are decisions on plain values; the panel carries them out on its stream, its label and
// its setting ("Show peak input device" / "Show peak output device").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::dsp {

inline constexpr std::string_view kPeakOffText = "Peak off";
inline constexpr std::string_view kPeakLabelHint =
    "Click to reset, middle mouse button click to disable (saves some CPU time).";

struct PeakReadout {
    std::string text;  // "-inf", "-6.0", "0.0", "+0.4" …
    bool red = false;  // the peak is above full scale
    bool operator==(const PeakReadout&) const = default;
};

// The readout of a held peak (linear, 1.0 = full scale).
PeakReadout PeakReadoutFor(float peak, std::string_view decimalSeparator = ".");

// The readout to show when it differs from the label's current text; nothing when the label
// already reads it (the label and its colour are then left alone).
std::optional<PeakReadout> PeakReadoutChange(float peak, std::string_view currentText,
                                             std::string_view decimalSeparator = ".");

enum class PointerButton { Left, Middle, Right, Other };

// What a mouse-down on a peak label asks the panel to do.
struct PeakLabelAction {
    bool showPeak = false;          // the side's readout setting afterwards
    bool resetPeak = false;         // set the edited stream's peak to 0
    bool installPeakDSP = false;    // install the peak DSP on the edited stream
    bool removePeakDSP = false;     // remove the peak DSP from the edited stream
    std::optional<std::string> labelText;  // new label text, if it changes now
    bool labelWindowTextColour = false;    // set the label's colour back to the window text
    bool operator==(const PeakLabelAction&) const = default;
};

// showPeak: the side's readout setting now; streamEdited: a stream of that side is edited.
PeakLabelAction PeakLabelMouseDown(PointerButton button, bool showPeak, bool streamEdited);

}  // namespace velmora::dsp
