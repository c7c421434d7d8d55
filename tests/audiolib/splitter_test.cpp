// Aims: splitters: shared source data, slaves that only return pulled data, hand-over of the
// pulling role, channel maps, reset, the two-second buffer and freeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <chrono>
#include <algorithm>

#include "test_support.h"

using test::AudioLib;

namespace {

constexpr uint32_t kRate = 48000;

// A stereo push stream whose frame i holds (i, -i): every frame is recognisable.
class Splitters : public AudioLib {
protected:
    void SetUp() override
    {
        AudioLib::SetUp();
        source = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        ASSERT_NE(source, 0u);
    }
    void put(uint32_t frames)
    {
        std::vector<float> f(size_t(frames) * 2);
        for (uint32_t i = 0; i < frames; ++i) {
            f[2 * i] = float(next + i);
            f[2 * i + 1] = -float(next + i);
        }
        next += frames;
        BASS_StreamPutData(source, f.data(), uint32_t(f.size() * 4));
    }
    // Frame numbers read from a stereo splitter (its left channel).
    std::vector<float> take(HSTREAM s, uint32_t frames)
    {
        return test::channelOf(test::readFloat(s, 2, frames), 2, 0);
    }
    HSTREAM source = 0;
    uint32_t next = 0;
};

std::vector<float> range(uint32_t from, uint32_t count)
{
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), float(from));
    return v;
}

} // namespace

TEST_F(Splitters, AllSplittersOfASourceSeeTheSameData)
{
    const HSTREAM a = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM b = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    put(1000);
    EXPECT_EQ(take(a, 600), range(0, 600));
    // b starts where a started: the data a pulled is there for b too.
    EXPECT_EQ(take(b, 1000), range(0, 1000));
    EXPECT_EQ(take(a, 1000), range(600, 400));
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(a, &info));
    EXPECT_EQ(info.ctype, uint32_t(BASS_CTYPE_STREAM_SPLIT));
    EXPECT_EQ(info.freq, kRate);
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT) << "a splitter has its source's sample format";
    EXPECT_EQ(BASS_Split_StreamGetSource(a), source);
}

TEST_F(Splitters, SlaveReturnsOnlyWhatOthersPulled)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(1000);
    EXPECT_TRUE(take(slave, 500).empty()) << "nothing was pulled yet";
    EXPECT_EQ(BASS_StreamPutData(source, nullptr, 0), 1000u * 8) << "a slave must not pull the source";
    EXPECT_EQ(take(puller, 300), range(0, 300));
    EXPECT_EQ(BASS_Split_StreamGetAvailable(slave), 300 * 8);
    EXPECT_EQ(take(slave, 500), range(0, 300));
    EXPECT_TRUE(take(slave, 500).empty());
}

TEST_F(Splitters, ClearingTheSlaveFlagHandsOverPulling)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(1000);
    EXPECT_EQ(take(puller, 200), range(0, 200));
    ASSERT_TRUE(BASS_StreamFree(puller));
    HSTREAM splits[4] = {};
    ASSERT_EQ(BASS_Split_StreamGetSplits(source, splits, 4), 1);
    EXPECT_EQ(splits[0], slave);
    EXPECT_TRUE(BASS_ChannelFlags(slave, 0, 0) & BASS_SPLIT_SLAVE);
    EXPECT_EQ(BASS_ChannelFlags(slave, 0, BASS_SPLIT_SLAVE) & BASS_SPLIT_SLAVE, 0u);
    // The former slave first reads what the freed puller had pulled, then pulls on its own.
    EXPECT_EQ(take(slave, 1000), range(0, 1000));
}

TEST_F(Splitters, ChannelMapPicksAndOrdersSourceChannels)
{
    const HSTREAM six = BASS_StreamCreate(kRate, 6, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    std::vector<float> f(6 * 10);
    for (uint32_t i = 0; i < 10; ++i)
        for (uint32_t c = 0; c < 6; ++c)
            f[i * 6 + c] = float(c * 100 + i);
    BASS_StreamPutData(six, f.data(), uint32_t(f.size() * 4));
    const int pair[] = {4, 1, -1};
    const int mono[] = {5, -1};
    const HSTREAM p = BASS_Split_StreamCreate(six, BASS_STREAM_DECODE, pair);
    const HSTREAM m = BASS_Split_StreamCreate(six, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, mono);
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(p, &info);
    EXPECT_EQ(info.chans, 2u);
    BASS_ChannelGetInfo(m, &info);
    EXPECT_EQ(info.chans, 1u);
    auto pf = test::readFloat(p, 2, 10);
    ASSERT_EQ(pf.size(), 20u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(pf[2 * i], float(400 + i));
        EXPECT_EQ(pf[2 * i + 1], float(100 + i));
    }
    EXPECT_EQ(test::readFloat(m, 1, 10), range(500, 10));
    const int bad[] = {6, -1};
    EXPECT_EQ(BASS_Split_StreamCreate(six, BASS_STREAM_DECODE, bad), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(Splitters, ResetMovesToTheNewestData)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(1000);
    take(puller, 800);
    EXPECT_TRUE(BASS_Split_StreamReset(slave));
    EXPECT_EQ(BASS_Split_StreamGetAvailable(slave), 0);
    take(puller, 100);
    EXPECT_EQ(take(slave, 1000), range(800, 100));
    // Position 0 on a splitter does the same.
    take(puller, 50);
    EXPECT_TRUE(BASS_ChannelSetPosition(slave, 0, BASS_POS_BYTE));
    EXPECT_TRUE(take(slave, 1000).empty());
}

// A recording's slave at Stop: what waits in the source, and in a splitter chain before it, is
// taken in for every reader, and no read position moves.
TEST_F(Splitters, CatchUpTakesInWhatWaitsWithoutMovingAnyReader)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    const HSTREAM downstream = BASS_Split_StreamCreate(puller, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(1000);
    take(puller, 400);
    EXPECT_EQ(AUDIOLIB_Split_StreamCatchUp(slave), 600);
    EXPECT_EQ(take(slave, 2000), range(0, 1000));
    EXPECT_EQ(take(puller, 2000), range(400, 600)) << "the puller still reads what it had not read";
    put(300);
    // Through the chain: the downstream slave's source is the puller, whose source has 300 new.
    EXPECT_EQ(AUDIOLIB_Split_StreamCatchUp(downstream), 300);
    EXPECT_EQ(take(downstream, 2000), range(1000, 300));
    EXPECT_EQ(AUDIOLIB_Split_StreamCatchUp(source), -1) << "only splitters catch up";
}

// A recording's slave at Start when its device delivers late: it starts past what waits now
// and past the given number of frames still to come, reads nothing while those arrive (also
// when they come in pieces), then every frame after them; the other readers are not moved.
TEST_F(Splitters, ResetPastSkipsFramesStillToComeThenReadsOn)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(1000);
    take(puller, 400);
    AUDIOLIB_Split_StreamCatchUp(slave);
    EXPECT_TRUE(AUDIOLIB_Split_StreamResetPast(slave, 250));
    EXPECT_EQ(BASS_Split_StreamGetAvailable(slave), 0);
    EXPECT_TRUE(take(slave, 100).empty());
    put(100);
    take(puller, 2000);
    EXPECT_EQ(BASS_Split_StreamGetAvailable(slave), 0);
    EXPECT_TRUE(take(slave, 100).empty()) << "frame 1100 lies within the skipped 250";
    put(300);
    EXPECT_EQ(take(puller, 2000), range(1100, 300));
    EXPECT_EQ(take(slave, 2000), range(1250, 150));
    EXPECT_TRUE(AUDIOLIB_Split_StreamResetPast(slave, 0));
    put(10);
    take(puller, 10);
    EXPECT_EQ(take(slave, 100), range(1400, 10)) << "no skip: the newest data on";
    EXPECT_FALSE(AUDIOLIB_Split_StreamResetPast(source, 10)) << "only splitters";
}

// A recording's slave at Start when its device delivers ahead of the clock: it starts the given
// number of frames back from the newest it holds; what it does not hold of them is silence that
// comes as the clock runs (never ahead of it), then the frames it holds and every frame after
// them; at a stop within that silence the rest of it is dropped.
TEST_F(Splitters, ResetBackStartsBeforeTheNewestWithSilenceForWhatItDoesNotHold)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(1000);
    take(puller, 2000);
    EXPECT_TRUE(AUDIOLIB_Split_StreamResetBack(slave, 300));
    EXPECT_EQ(take(slave, 2000), range(700, 300)) << "held: no silence";

    // 1000 frames held, 1000 + kRate / 4 asked: a quarter of a second of silence first.
    EXPECT_TRUE(AUDIOLIB_Split_StreamResetBack(slave, 1000 + kRate / 4));
    std::vector<float> got = take(slave, kRate);
    EXPECT_LT(got.size(), size_t(kRate / 4)) << "the silence comes no faster than the clock";
    EXPECT_EQ(std::count(got.begin(), got.end(), 0.0f), std::ptrdiff_t(got.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    put(10);
    take(puller, 10);
    const std::vector<float> rest = take(slave, kRate);
    got.insert(got.end(), rest.begin(), rest.end());
    std::vector<float> expected(kRate / 4, 0.0f);
    const std::vector<float> frames = range(0, 1010);
    expected.insert(expected.end(), frames.begin(), frames.end());
    EXPECT_EQ(got, expected);

    // A stop within the silence: what the clock released is read, then the frames on.
    EXPECT_TRUE(AUDIOLIB_Split_StreamResetBack(slave, 10 * kRate));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(AUDIOLIB_Split_StreamDropLeadSilence(slave));
    put(5);
    take(puller, 5);
    got = take(slave, 10 * kRate);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<float>(got.end() - 5, got.end()), range(1010, 5));
    EXPECT_LT(got.size(), size_t(kRate)) << "the silence ends at the stop";
    EXPECT_GE(got.size() - 5 - 1010, size_t(kRate / 50)) << "the silence released up to the stop stays";
    EXPECT_FALSE(AUDIOLIB_Split_StreamResetBack(source, 10)) << "only splitters";
}

TEST_F(Splitters, ASplitterThatFallsBehindKeepsTheLastTwoSeconds)
{
    const HSTREAM puller = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    put(3 * kRate);
    take(puller, 3 * kRate);
    EXPECT_EQ(BASS_Split_StreamGetAvailable(slave), int(2 * kRate * 8));
    auto got = take(slave, 3 * kRate);
    EXPECT_EQ(got, range(kRate, 2 * kRate));
}

TEST_F(Splitters, FreeingTheSourceFreesItsSplitters)
{
    const HSTREAM a = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM b = BASS_Split_StreamCreate(a, BASS_STREAM_DECODE, nullptr);
    EXPECT_EQ(BASS_Split_StreamGetSplits(source, nullptr, 0), 1);
    ASSERT_TRUE(BASS_StreamFree(source));
    for (HSTREAM h : {a, b}) {
        EXPECT_EQ(BASS_ChannelGetData(h, nullptr, 0), uint32_t(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ(BASS_ChannelIsActive(h), uint32_t(BASS_ACTIVE_STOPPED));
    }
    EXPECT_EQ(BASS_Split_StreamGetSplits(source, nullptr, 0), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Splitters, ASplitterOfASixteenBitSourceReadsSixteenBit)
{
    const HSTREAM s16 = BASS_StreamCreate(kRate, 1, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const int16_t in[3] = {1000, -2000, 3000};
    BASS_StreamPutData(s16, in, sizeof in);
    const HSTREAM sp = BASS_Split_StreamCreate(s16, BASS_STREAM_DECODE, nullptr);
    int16_t out[3] = {};
    EXPECT_EQ(BASS_ChannelGetData(sp, out, sizeof out), 6u);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[2], 3000);
    EXPECT_EQ(BASS_Split_StreamGetSource(s16), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Splitters, ResettingThePullingSplitterSkipsWhatPiledUpButSlavesKeepIt)
{
    // An input with no route: nobody pulls, its capture queue piles up. The new route resets
    // the input's splitter and must start with fresh data; the recorder (a slave of the
    // capture stream) still gets every frame.
    const HSTREAM recorder = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    const HSTREAM input = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    put(kRate);
    EXPECT_TRUE(BASS_ChannelSetPosition(input, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_StreamPutData(source, nullptr, 0), 0u);
    put(480);
    EXPECT_EQ(take(input, 4800), range(kRate, 480));
    EXPECT_EQ(take(recorder, 2 * kRate), range(0, kRate + 480));
}

TEST_F(Splitters, EveryFrameArrivesInOrderThroughTwoLevelsAcrossTheBuffersWrap)
{
    // The route's shape: a tap of the source with a slave beside it, and a splitter of the tap.
    // Odd block sizes over several buffer lengths, so that pulls straddle the buffers' wrap.
    const HSTREAM tap = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE, nullptr);
    const HSTREAM slave = BASS_Split_StreamCreate(source, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    const HSTREAM route = BASS_Split_StreamCreate(tap, BASS_STREAM_DECODE, nullptr);
    ASSERT_NE(route, 0u);
    std::vector<float> viaRoute, viaSlave;
    const uint32_t total = 5 * kRate + 12345;
    while (next < total) {
        put(std::min<uint32_t>(997, total - next));
        for (float f : take(route, 1331))
            viaRoute.push_back(f);
        for (float f : take(slave, 1500))
            viaSlave.push_back(f);
    }
    for (float f : take(route, 4000))
        viaRoute.push_back(f);
    for (float f : take(slave, 4000))
        viaSlave.push_back(f);
    EXPECT_EQ(viaRoute, range(0, total));
    EXPECT_EQ(viaSlave, range(0, total));
}
