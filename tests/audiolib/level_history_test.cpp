// Aims: the level history of the WASAPI slot's devices: what it gives back (the newest frames in
// order, peaks and RMS over the newest frames) after blocks that wrap around its ring, whatever
// the block sizes and channel counts, checked against every frame pushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "wasapi_pulse/level_history.h"

using audiolib::wasapi::LevelHistory;

namespace {

struct HistoryCase {
    uint32_t channels;
    uint32_t capacity;            // frames
    std::vector<uint32_t> blocks; // frames per push
};

} // namespace

TEST(LevelHistory, GivesBackTheNewestFramesAndTheirLevelsAcrossTheRingsEnd)
{
    const HistoryCase cases[] = {
        {1, 8, {3, 3, 3, 3}},        // blocks that straddle the end
        {2, 8, {8, 8, 5}},           // whole rings, then part of one
        {2, 10, {13}},               // one block longer than the ring
        {3, 7, {1, 6, 2, 9, 4}},     // odd channel count and sizes
        {2, 4800, {1024, 960, 4000, 512, 3000}},
    };
    for (const HistoryCase &c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.channels) + ", ring " + std::to_string(c.capacity));
        LevelHistory history(c.channels, c.capacity);
        std::vector<float> all; // every sample pushed, in order
        for (uint32_t frames : c.blocks) {
            std::vector<float> block(size_t(frames) * c.channels);
            for (size_t i = 0; i < block.size(); ++i) {
                const size_t n = all.size() + i;
                block[i] = float((n * 37) % 101) / 100.0f * ((n % 3) ? 1.0f : -1.0f);
            }
            all.insert(all.end(), block.begin(), block.end());
            history.push(block.data(), frames);
        }
        const uint64_t written = all.size() / c.channels;
        ASSERT_EQ(history.framesWritten(), written);

        for (uint32_t asked : {1u, c.capacity / 2, c.capacity, c.capacity + 5}) {
            SCOPED_TRACE("asked " + std::to_string(asked));
            const uint32_t expect = uint32_t(std::min<uint64_t>({asked, c.capacity, written}));
            std::vector<float> out(size_t(asked) * c.channels, 99.0f);
            ASSERT_EQ(history.copyLatest(out.data(), asked), expect);
            const std::vector<float> newest(all.end() - ptrdiff_t(expect) * c.channels, all.end());
            EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + ptrdiff_t(newest.size())), newest);

            std::vector<float> peak(c.channels), rms(c.channels);
            history.levels(asked, false, peak.data());
            history.levels(asked, true, rms.data());
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                float p = 0.0f;
                double sum = 0.0;
                for (size_t f = 0; f < expect; ++f) {
                    const float v = newest[f * c.channels + ch];
                    p = std::max(p, std::fabs(v));
                    sum += double(v) * v;
                }
                EXPECT_FLOAT_EQ(peak[ch], p) << "channel " << ch;
                EXPECT_NEAR(rms[ch], std::sqrt(sum / double(expect)), 1e-5) << "channel " << ch;
            }
        }
    }
}
