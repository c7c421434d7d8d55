// Aims: the scaling arithmetic (see Scaling.h).
#include "velmora/app/Scaling.h"

#include <algorithm>
#include <cmath>

namespace velmora {

int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    const int64_t p = int64_t(value) * numerator;
    const int64_t d = denominator;
    // Half away from zero: add half the divisor in the direction of the result's sign.
    const bool negative = (p < 0) != (d < 0);
    const int64_t ap = p < 0 ? -p : p, ad = d < 0 ? -d : d;
    const int64_t q = (ap + ad / 2) / ad;
    const int64_t r = negative ? -q : q;
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return int(r);
}

int FitDPIToMonitor(QSize designOuterSize, int dpi, QSize monitorSize)
{
    const int w = designOuterSize.width(), h = designOuterSize.height();
    if (w <= 0 || h <= 0) return dpi;
    const int usableHeight = monitorSize.height() - TaskBarReserve;
    if (monitorSize.width() >= MulDiv(w, dpi, 96) && usableHeight >= MulDiv(h, dpi, 96)) return dpi;
    const int byWidth = int(std::trunc(double(monitorSize.width()) / w * 96.0));
    const int byHeight = int(std::trunc(double(usableHeight) / h * 96.0));
    return std::min(byWidth, byHeight);
}

} // namespace velmora
