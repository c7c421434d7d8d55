// Aims: the multichannel bar meter drawn on a TImage32: one column per channel with a colour
// gradient (red at the top through yellow and green to dark green at the bottom), black division
// lines every twentieth of the height, and one black cover layer per column at alpha 210 that
// darkens the column above the channel's level.
//
// The widget only draws. Its caller measures levels, turns them into positions (0.0 bottom,
// 1.0 top), lowers the held values in ChannelsPeak between calls, and calls SetChannel every
// user-interface tick. A position only raises a column; only the caller's decay lowers it.
// Everything here runs on the user-interface thread.
#pragma once

#include <vector>

namespace velmora::visual {

class TImage32;

class TGR32VU {
public:
    // Stores the surface (not owned) and builds a two-channel meter on it.
    explicit TGR32VU(TImage32* image);

    // Stores the channel count and rebuilds the meter; all held levels return to 0.0.
    void SetNoOfChannels(int channelCount);
    // Rebuilds the scale and the cover layers at the surface's current size.
    void Initialize();
    // Shows a new level (0.0 … 1.0; outside values are limited) for one zero-based column.
    // Channels at or beyond the column count are ignored.
    void SetChannel(int channel, double position);

    // Width of one column and height of the bar area, in pixels.
    int BarWidth = 0;
    int BarHeight = 0;
    TImage32* Image = nullptr;
    // Number of columns; 0 or less becomes 2 at the next rebuild.
    int Channels = 2;
    // The displayed level of each column; the caller lowers these between calls.
    std::vector<double> ChannelsPeak;

    // Master alpha of the cover layers.
    static constexpr int kCoverAlpha = 210;

private:
    void DrawScale();
    void MoveCover(int channel);
};

}  // namespace velmora::visual
