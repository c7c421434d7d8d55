// Aims: the program's own icon (a rounded tile with level bars and a record dot), drawn in one
// place for the Qt resource PNG and for the desktop theme icons, so that every size and the
// scalable file show the same picture.
#pragma once

class QPainter;

namespace velmora::artwork {

// The icon's design square: drawings use coordinates 0..MainIconSize on both axes.
inline constexpr int MainIconSize = 256;

// Draws the icon into the design square of `painter` (scale the painter for other sizes).
void DrawMainIcon(QPainter &painter);

} // namespace velmora::artwork
