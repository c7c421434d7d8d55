// Aims: a live source (a route's live splitter) holds the latency it settled at, in simulated
// time. A mixer that stops pulling for a second while its input goes on finds the backlog
// dropped once it pulls again, counted, with the old audio crossfaded into the new (no jump a
// click would make); a source whose input merely arrives unevenly never loses a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kHz = 1025.0; // 10.25 periods a block
constexpr float kAmp = 0.5f;

struct BacklogRun {
    double queueBefore = 0;  // seconds, just before the stall
    double queueAfter = 0;   // seconds, at the end
    double dropped = 0;      // seconds
    float largestStep = 0;   // largest sample-to-sample change of what the mixer gave, left channel
    uint32_t shortPulls = 0; // pulls that came back short after the first second
};

// Pulls the mixer in 10 ms blocks for `seconds`; the input comes in `burst`-frame pieces, every
// `everyBlocks` blocks as much as those blocks take. From stallAt on the mixer is not pulled for
// stallSeconds, the input going on.
BacklogRun run(double seconds, uint32_t everyBlocks, double stallAt, double stallSeconds)
{
    const HSTREAM push = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HSTREAM split = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE | BASS_SPLIT_LIVE, nullptr);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(mixer, split, 0));
    const uint32_t block = kRate / 100;
    std::vector<float> out(size_t(block) * 2), in;
    uint64_t phase = 0;
    const auto feed = [&](uint32_t frames) {
        in.resize(size_t(frames) * 2);
        for (uint32_t f = 0; f < frames; ++f, ++phase)
            in[2 * f] = in[2 * f + 1] = kAmp * float(std::sin(2 * M_PI * kHz * double(phase) / kRate));
        BASS_StreamPutData(push, in.data(), uint32_t(in.size() * 4));
    };
    const auto queue = [&] { return double(BASS_ChannelGetData(split, nullptr, BASS_DATA_AVAILABLE)) / 8 / kRate; };
    BacklogRun r;
    const uint64_t dropped0 = AUDIOLIB_GetDroppedFrames();
    feed(block); // the first pull finds a block waiting, as after a device's first callback
    float last = 0;
    bool any = false;
    const uint64_t blocks = uint64_t(seconds * 100);
    const uint64_t stallFrom = uint64_t(stallAt * 100), stallTo = stallFrom + uint64_t(stallSeconds * 100);
    for (uint64_t b = 0; b < blocks; ++b) {
        if (b % everyBlocks == 0)
            feed(block * everyBlocks);
        if (b == stallFrom)
            r.queueBefore = queue();
        if (b >= stallFrom && b < stallTo)
            continue;
        const uint32_t got = BASS_ChannelGetData(mixer, out.data(), uint32_t(out.size() * 4)) / 8;
        if (b >= 100 && got < block)
            ++r.shortPulls;
        // Past the route's start; the steps of the tone itself are about 0.069.
        for (uint32_t f = 0; f < got && b >= 100; ++f) {
            if (any)
                r.largestStep = std::max(r.largestStep, std::fabs(out[2 * f] - last));
            last = out[2 * f];
            any = true;
        }
    }
    r.queueAfter = queue();
    r.dropped = double(AUDIOLIB_GetDroppedFrames() - dropped0) / kRate;
    BASS_StreamFree(mixer);
    BASS_StreamFree(push);
    return r;
}

} // namespace

TEST_F(AudioLib, ALiveSourceDropsTheBacklogOfAStallWithACrossfade)
{
    // 1.01 s of backlog: 1035.25 periods of the tone, so the audio jumps by a quarter period
    // (a block starts at a quarter period of its own, the jump is half the amplitude or more).
    const BacklogRun r = run(10.0, 1, 4.0, 1.01);
    EXPECT_NEAR(r.dropped, 1.01, 0.03);
    EXPECT_LT(r.queueAfter, r.queueBefore + 0.01);
    // A jump straight from the old audio to the new would be up to twice the amplitude; the
    // crossfade over 3 ms keeps every step within the tone's own and the fade's share.
    EXPECT_LT(r.largestStep, 0.069f + 2 * kAmp / 144 + 0.01f);
    EXPECT_EQ(r.shortPulls, 0u);
}

TEST_F(AudioLib, ALiveSourceWhoseInputArrivesUnevenlyDropsNothing)
{
    // 50 ms of input at once every fifth block: the queue swings by 40 ms all along.
    for (uint32_t every : {1u, 2u, 5u}) {
        SCOPED_TRACE(every);
        const BacklogRun r = run(30.0, every, 100.0, 0.0);
        EXPECT_EQ(r.dropped, 0.0);
        EXPECT_EQ(r.shortPulls, 0u);
        EXPECT_LT(r.largestStep, 0.075f);
    }
}
