// The program-wide WASAPI options. The settings dialog writes them when it loads or saves the
// settings; the input and output streams read them each time they open a WASAPI device, so a
// change reaches devices opened afterwards and devices already open keep theirs.
// User-interface thread only.
#pragma once

namespace velmora {

inline bool WASAPIEventDriven = true;
inline bool WASAPIExclusive = false;
// Whether the sound servers here offer exclusive use of a device: the PulseAudio protocol (also
// PipeWire's) has none, so "Exclusive mode" is shown but cannot be chosen, and WASAPIExclusive
// stays off whatever the settings file holds.
inline constexpr bool WASAPIExclusiveAvailable = false;
inline constexpr const char *WASAPIExclusiveUnavailableHint =
    "Not available here: PulseAudio and PipeWire share every device.";
inline int WASAPIBufferSizeMs = 150;

} // namespace velmora
