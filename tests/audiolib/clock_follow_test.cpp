// Aims: a mixer source that follows another clock (BASS_MIXER_CHAN_CLOCKSYNC). A push stream
// fed 0.2 % faster or slower than the mixer is pulled, in device-sized steps of simulated time,
// keeps its queue near where it settled, never leaves the mixer short, and its correction stays
// within +-0.5 %; without clock following the same feed piles up or runs dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {

constexpr uint32_t kRate = 48000;

struct DriftRun {
    double queueAfterSettling = 0; // seconds, at 15 s
    double queueMin = 1e9, queueMax = 0; // seconds, from 15 s on
    uint32_t shortPulls = 0;       // pulls after the first second that came back short
    double lastQueue = 0;
};

// Feeds `skew` times the mixer's rate into a push stream behind a splitter, in 2.7 ms input
// bursts, while the mixer is pulled in 10 ms blocks, for `seconds` of simulated time.
DriftRun runDrift(double skew, bool follow, double seconds)
{
    const HSTREAM push = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HSTREAM split = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE, nullptr);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(mixer, split, follow ? BASS_MIXER_CHAN_CLOCKSYNC : 0));
    const uint32_t outBlock = kRate / 100;
    const uint32_t inBurst = 128;
    std::vector<float> out(size_t(outBlock) * 2);
    std::vector<float> in(size_t(inBurst) * 2);
    double phase = 0;
    double inFrames = 0; // input frames due so far
    uint64_t inPut = 0;
    DriftRun r;
    // A cushion of 20 ms queued before the first pull, as a device buffer would hold.
    const auto feed = [&](uint64_t upTo) {
        while (inPut + inBurst <= upTo) {
            for (uint32_t f = 0; f < inBurst; ++f) {
                const float v = float(0.5 * std::sin(phase));
                phase += 2 * M_PI * 1000.0 / kRate;
                in[2 * f] = in[2 * f + 1] = v;
            }
            BASS_StreamPutData(push, in.data(), uint32_t(in.size() * 4));
            inPut += inBurst;
        }
    };
    feed(uint64_t(0.02 * kRate));
    const uint64_t blocks = uint64_t(seconds * 100);
    for (uint64_t b = 0; b < blocks; ++b) {
        inFrames += outBlock * skew;
        feed(uint64_t(inFrames) + uint64_t(0.02 * kRate));
        const uint32_t got = BASS_ChannelGetData(mixer, out.data(), uint32_t(out.size() * 4)) / 8;
        if (b >= 100 && got < outBlock)
            ++r.shortPulls;
        const double queue = double(BASS_ChannelGetData(split, nullptr, BASS_DATA_AVAILABLE)) / 8 / kRate;
        if (b == 1500)
            r.queueAfterSettling = queue;
        if (b >= 1500) {
            r.queueMin = std::min(r.queueMin, queue);
            r.queueMax = std::max(r.queueMax, queue);
        }
        r.lastQueue = queue;
    }
    BASS_StreamFree(mixer);
    BASS_StreamFree(push);
    return r;
}

} // namespace

TEST_F(AudioLib, ClockFollowingHoldsTheQueueOfAFastAndASlowSource)
{
    for (double skew : {1.002, 0.998}) {
        SCOPED_TRACE(skew);
        const DriftRun r = runDrift(skew, true, 120.0);
        EXPECT_EQ(r.shortPulls, 0u);
        // From 15 s on the queue stays within a few milliseconds of where it was.
        EXPECT_LT(r.queueMax - r.queueAfterSettling, 0.005);
        EXPECT_LT(r.queueAfterSettling - r.queueMin, 0.005);
        EXPECT_LT(r.queueAfterSettling, 0.05);
    }
    // Without it, 0.2 % too fast piles up 0.2 s in 100 s, and too slow runs dry.
    EXPECT_GT(runDrift(1.002, false, 100.0).lastQueue, 0.15);
    EXPECT_GT(runDrift(0.998, false, 30.0).shortPulls, 10u);
}

TEST_F(AudioLib, ClockFollowingOutOfRangeIsHeldAtHalfAPercent)
{
    // 1 % too fast is more than the loop may correct: the correction stops at 0.5 %, so the
    // queue would grow by the rest (0.5 % of 30 s = 150 ms). A live source holds its latency:
    // what the ratio cannot take up is dropped as a backlog, and the queue stays bounded.
    const uint64_t dropped0 = AUDIOLIB_GetDroppedFrames();
    const DriftRun r = runDrift(1.01, true, 30.0);
    const double dropped = double(AUDIOLIB_GetDroppedFrames() - dropped0) / kRate;
    EXPECT_GT(dropped, 0.08);
    EXPECT_LT(dropped, 0.20);
    EXPECT_LT(r.lastQueue, 0.08);
}
