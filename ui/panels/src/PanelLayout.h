// Aims: the panels' size rule and their fixed design geometry. Sizes are given at 96 pixels per
// inch and scaled by dpi ÷ 96 (64-bit product, halves rounded away from zero).
#pragma once

#include <QRect>
#include <cstdint>

namespace velmora::panels::detail {

inline int Scaled(int size, int dpi) {
  const std::int64_t product = static_cast<std::int64_t>(size) * dpi;
  return static_cast<int>((product + (product >= 0 ? 48 : -48)) / 96);
}

inline QRect ScaledRect(int x, int y, int w, int h, int dpi) {
  return QRect(Scaled(x, dpi), Scaled(y, dpi), Scaled(w, dpi), Scaled(h, dpi));
}

// Design size of the client area of a device panel's group box.
inline constexpr int PanelDesignWidth = 780;
inline constexpr int PanelDesignHeight = 331;

} // namespace velmora::panels::detail
