// The program-wide WASAPI options. The settings dialog writes them when it loads or saves the
// settings; the input and output streams read them each time they open a WASAPI device, so a
// change reaches devices opened afterwards and devices already open keep theirs.
// User-interface thread only.
#pragma once

namespace velmora {

inline bool WASAPIEventDriven = true;
inline bool WASAPIExclusive = false;
inline int WASAPIBufferSizeMs = 150;

} // namespace velmora
