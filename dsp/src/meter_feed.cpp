// Aims: level → meter position, and the decay of the meters' held marks.
#include "velmora/dsp/meter_feed.h"

#include <algorithm>
#include <cmath>

namespace velmora::dsp {

double MeterPosition(float level) {
    if (!(level > 0.0f)) return 0.0;
    const float decibels = 20.0f * std::log10(level);
    return (static_cast<double>(decibels) + 75.0) / 100.0;
}

void DecayMeterPeaks(std::span<double> peaks, double step) {
    for (double& peak : peaks) peak = std::max(0.0, peak - step);
}

void MeterPositions(std::span<const float> levels, std::span<double> positions) {
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = i < levels.size() ? MeterPosition(levels[i]) : 0.0;
}

}  // namespace velmora::dsp
