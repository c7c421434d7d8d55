// Aims: the program's rule for sizes computed at run time: size × DPI ÷ 96 with a 64-bit
// intermediate product, rounded to the nearest integer with halves away from zero.
#pragma once

#include <cstdint>

namespace velmora::widgets::detail {

inline int ScaleByDPI(int size, int dpi) {
    const std::int64_t product = static_cast<std::int64_t>(size) * dpi;
    const std::int64_t half = product >= 0 ? 48 : -48;
    return static_cast<int>((product + half) / 96);
}

}  // namespace velmora::widgets::detail
