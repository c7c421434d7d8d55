// Aims: the level meters' position scale and the fall of their held peak marks.
//
// A meter position is linear in decibels: −75 dBFS and below at the bottom (0.0), 0 dBFS at 0.75
// of the height, +25 dBFS at the top (1.0). The meter widget limits positions to 0.0–1.0.
// Every user-interface tick (50 per second) the held marks fall by 0.018, so a mark crosses the
// whole meter in about 1.1 s.
#pragma once

#include <span>

namespace velmora::dsp {

inline constexpr double kMeterPeakDecay = 0.018;
inline constexpr float kMeterLevelSeconds = 0.05f;  // level window asked of the audio layer

// Position of a linear level (1.0 = full scale): (20 × log10(level) + 75) ÷ 100, the logarithm in
// single precision; 0.0 for a level that is not above 0.
double MeterPosition(float level);

// Lowers every held mark by step, not below 0.0.
void DecayMeterPeaks(std::span<double> peaks, double step = kMeterPeakDecay);

// Positions for a set of channel levels; positions.size() channels are written, levels beyond
// levels.size() count as silence.
void MeterPositions(std::span<const float> levels, std::span<double> positions);

}  // namespace velmora::dsp
