// Aims: init and free, handles and per-thread errors, push streams, callback streams, reads
// and byte/second conversion.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "test_support.h"

using test::AudioLib;

// Known samples go into decoding channels, by push or from a callback, and the tests pull them out
// themselves with BASS_ChannelGetData, checking the byte count, the data and the error code after
// a failure. Tests on the AudioLib fixture start with the library running, while the lifetime test
// is a plain TEST because it calls BASS_Init and BASS_Free itself. The callbacks keep their state
// in a struct passed as the user pointer, which must outlive the reads. The last two tests add a
// second thread to show how locking and freeing wait for a pull or hold it back.
TEST_F(AudioLib, PushStreamReturnsWhatIsQueuedAndPositionZeroEmptiesIt)
{
    const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(s, 0u);
    auto tone = test::sine(4800, 2, 1000, 48000, 0.5);
    // The put returns the bytes now queued: 4800 frames of two 4-byte floats make 38400.
    EXPECT_EQ(BASS_StreamPutData(s, tone.data(), uint32_t(tone.size() * 4)), 4800u * 8);
    // A put of no bytes adds nothing and just reports the queue's level, so later checks use it as
    // a probe.
    EXPECT_EQ(BASS_StreamPutData(s, nullptr, 0), 4800u * 8);
    std::vector<float> buf(2 * 8000);
    // Asking for more than is queued returns what is queued, and never blocks.
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 4800u * 8);
    EXPECT_EQ(std::memcmp(buf.data(), tone.data(), tone.size() * 4), 0);
    // A drained push stream gives 0 rather than -1, because more data may still be put.
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 0u);
    BASS_StreamPutData(s, tone.data(), uint32_t(tone.size() * 4));
    EXPECT_TRUE(BASS_ChannelSetPosition(s, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_StreamPutData(s, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 0u);
}

TEST_F(AudioLib, SixteenBitPushStreamConvertsToFloatOnRequest)
{
    const HSTREAM s = BASS_StreamCreate(44100, 1, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(s, 0u);
    // Samples are scaled by 1/32768: 16384 becomes 0.5 and -32768 becomes exactly -1.0.
    const int16_t in[4] = {16384, -16384, 32767, -32768};
    EXPECT_EQ(BASS_StreamPutData(s, in, sizeof in), 8u);
    float out[4] = {};
    // With BASS_DATA_FLOAT the length counts output bytes, so 16 asks for four floats although
    // only 8 bytes were queued.
    EXPECT_EQ(BASS_ChannelGetData(s, out, 16 | BASS_DATA_FLOAT), 16u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(out[3], -1.0f);
    // Read back in the channel's own 16-bit format, exactly as put.
    BASS_StreamPutData(s, in, sizeof in);
    int16_t back[4] = {};
    EXPECT_EQ(BASS_ChannelGetData(s, back, sizeof back), 8u);
    EXPECT_EQ(std::memcmp(back, in, sizeof in), 0);
}

TEST_F(AudioLib, PushStreamKeepsAFrameSplitAcrossPuts)
{
    const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const float frames[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const auto *bytes = reinterpret_cast<const uint8_t *>(frames);
    // Five bytes are one float and a quarter of the next, less than the 8-byte frame. The next put
    // must join on at that byte, and its result of 16 counts both parts.
    EXPECT_EQ(BASS_StreamPutData(s, bytes, 5), 5u);
    EXPECT_EQ(BASS_StreamPutData(s, bytes + 5, 11), 16u);
    float out[4] = {};
    EXPECT_EQ(BASS_ChannelGetData(s, out, sizeof out), 16u);
    EXPECT_EQ(std::memcmp(out, frames, sizeof out), 0);
}

namespace {
// Shared by a test and rampProc through the user pointer; a limit of 0 makes the stream endless.
struct Counter {
    uint32_t calls = 0;
    uint32_t limit = 0; // frames before the end flag
    uint32_t made = 0;
};

// Each sample's value is its own frame number, so a dropped, repeated or reordered frame shows up
// as a wrong value.
uint32_t rampProc(HSTREAM, void *buffer, uint32_t length, void *user)
{
    auto *c = static_cast<Counter *>(user);
    ++c->calls;
    auto *f = static_cast<float *>(buffer);
    uint32_t frames = length / 4;
    uint32_t end = 0;
    // With 8000 made and a limit of 10000, a request for 3000 frames is cut to 2000 and flagged as
    // the end. Using >= sets the flag on the call that reaches the limit exactly, and made never
    // passes limit, so the subtraction cannot wrap.
    if (c->limit && c->made + frames >= c->limit) {
        frames = c->limit - c->made;
        end = BASS_STREAMPROC_END;
    }
    for (uint32_t i = 0; i < frames; ++i)
        f[i] = float(c->made + i);
    c->made += frames;
    // The byte count and the end flag share one return value, the flag sitting in a high bit that
    // the count does not reach.
    return frames * 4 | end;
}
} // namespace

TEST_F(AudioLib, CallbackStreamFillsLongReadsInOrderAndEnds)
{
    Counter c;
    c.limit = 10000;
    const HSTREAM s = BASS_StreamCreate(48000, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, rampProc, &c);
    ASSERT_NE(s, 0u);
    std::vector<float> out(12000);
    // A long read is served in several callback calls; the ramp shows nothing was dropped.
    EXPECT_EQ(BASS_ChannelGetData(s, out.data(), 8000 * 4), 8000u * 4);
    EXPECT_GT(c.calls, 1u);
    for (uint32_t i = 0; i < 8000; ++i)
        ASSERT_EQ(out[i], float(i));
    // Only 2000 of the 10000 frames remain, so the last read is short but still succeeds; the end
    // becomes an error on the read after it.
    EXPECT_EQ(BASS_ChannelGetData(s, out.data(), 8000 * 4), 2000u * 4);
    EXPECT_EQ(out[1999], 9999.0f);
    EXPECT_EQ(BASS_ChannelGetData(s, out.data(), 8000 * 4), uint32_t(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
}

TEST_F(AudioLib, InfoAndByteSecondConversionFollowTheFormat)
{
    struct Case {
        // frameBytes is channels times sample size: six floats make 24, one 16-bit sample makes 2.
        uint32_t freq, chans, flags, frameBytes;
    } cases[] = {{44100, 2, BASS_SAMPLE_FLOAT, 8}, {48000, 1, 0, 2}, {96000, 6, BASS_SAMPLE_FLOAT, 24}, {8000, 2, 0, 4}};
    for (const auto &c : cases) {
        const HSTREAM s = BASS_StreamCreate(c.freq, c.chans, c.flags | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        ASSERT_NE(s, 0u);
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.freq, c.freq);
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.flags & (BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE), c.flags | BASS_STREAM_DECODE);
        EXPECT_EQ(info.ctype, uint32_t(BASS_CTYPE_STREAM));
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 2.0), QWORD(2) * c.freq * c.frameBytes);
        // Two and a half frames of time round down to two whole frames, so a byte position never
        // splits a frame: 4 bytes for 48000 Hz mono 16-bit, not 5.
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 1.0 / c.freq * 2.5), QWORD(2) * c.frameBytes);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, QWORD(c.freq) * c.frameBytes / 2), 0.5);
        // A decoding channel counts as playing even with nothing queued.
        EXPECT_EQ(BASS_ChannelIsActive(s), uint32_t(BASS_ACTIVE_PLAYING));
    }
}

TEST_F(AudioLib, BadArgumentsFailWithTheirCodes)
{
    EXPECT_EQ(BASS_StreamCreate(0, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_EQ(BASS_StreamCreate(44100, 0, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    // The unknown handle is what gets reported, although the buffer is null as well.
    EXPECT_EQ(BASS_ChannelGetData(12345, nullptr, 0), uint32_t(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_StreamFree(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelIsActive(0), uint32_t(BASS_ACTIVE_STOPPED));
    Counter c;
    const HSTREAM proc = BASS_StreamCreate(44100, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, rampProc, &c);
    // A stream fed by a callback has no queue to put data into.
    EXPECT_EQ(BASS_StreamPutData(proc, &c, 4), uint32_t(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelSetFX(proc, 0x12345, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // A decoding channel is pulled by its reader and cannot be played.
    EXPECT_FALSE(BASS_ChannelPlay(proc, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

TEST_F(AudioLib, LastErrorIsKeptPerThread)
{
    EXPECT_EQ(BASS_ChannelGetData(999999, nullptr, 0), uint32_t(-1));
    // The start value -2 is neither of the expected codes, so it would show that the thread had
    // not stored its result.
    int otherBefore = -2, otherAfter = -2;
    std::thread t([&] {
        otherBefore = BASS_ErrorGetCode();
        // This failure sets a different code on the second thread; the main thread must still find
        // its own HANDLE error afterwards.
        BASS_StreamCreate(0, 1, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        otherAfter = BASS_ErrorGetCode();
    });
    t.join();
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherAfter, BASS_ERROR_FORMAT);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // A success clears the code.
    EXPECT_NE(BASS_GetVersion(), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), 0);
}

TEST(AudioLibLifetime, FreeReleasesEverythingAndLaterCallsFailUntilInit)
{
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const HSTREAM push = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    // The three channels are chained from push through split to mixer, so the free has to release
    // channels that depend on each other.
    const HSTREAM split = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE, nullptr);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, split, 0));
    ASSERT_TRUE(BASS_Free());
    for (uint32_t h : {push, split, mixer}) {
        EXPECT_EQ(BASS_ChannelGetData(h, nullptr, 0), uint32_t(-1));
        // While the library is stopped the answer is INIT, not HANDLE; the same read gives HANDLE
        // after the restart below.
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    }
    EXPECT_EQ(BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // After a new start the old handles stay gone.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ChannelGetData(push, nullptr, 0), uint32_t(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_NE(BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr), 0u);
    // Leaves the library stopped, since another BASS_Init in this process would otherwise fail
    // with ALREADY.
    BASS_Free();
}

TEST_F(AudioLib, ChannelLockHoldsPullsBackWithoutLosingData)
{
    const HSTREAM push = BASS_StreamCreate(48000, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    std::vector<float> data(480, 0.25f);
    BASS_StreamPutData(push, data.data(), 480 * 4);
    ASSERT_TRUE(BASS_ChannelLock(push, TRUE));
    ASSERT_TRUE(BASS_ChannelLock(push, TRUE)); // recursive for the holder
    std::atomic<uint32_t> got{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<float> buf(480);
        got = BASS_ChannelGetData(push, buf.data(), 480 * 4);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load()) << "a read through a locked channel must wait";
    // Two locks need two unlocks: the reader must still be waiting after this first one.
    EXPECT_TRUE(BASS_ChannelLock(push, FALSE));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(BASS_ChannelLock(push, FALSE));
    reader.join();
    // The delayed read returns all 480 frames, so waiting cost no data.
    EXPECT_EQ(got.load(), 480u * 4);
    // Unlocking a lock this thread does not hold fails.
    EXPECT_FALSE(BASS_ChannelLock(push, FALSE));
}

namespace {
// Lets the test see how far the callback has got: inside is set on entry, finished just before it
// returns.
struct SlowSource {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
};

uint32_t slowProc(HSTREAM, void *buffer, uint32_t length, void *user)
{
    auto *s = static_cast<SlowSource *>(user);
    s->inside = true;
    // Keeps the pull open long enough for the main thread to call BASS_StreamFree in the middle of
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::memset(buffer, 0, length);
    s->finished = true;
    return length;
}
} // namespace

TEST_F(AudioLib, FreeingAChannelWhileAnotherThreadPullsItWaitsForThatPull)
{
    SlowSource slow;
    const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, slowProc, &slow);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, s, 0));
    uint32_t first = 0, second = 0;
    int secondError = 0;
    // Holds back the device thread's second read until both channels are freed, so that read must
    // meet a dead handle.
    std::atomic<bool> freed{false};
    std::thread device([&] {
        std::vector<float> buf(960);
        first = BASS_ChannelGetData(mixer, buf.data(), 480 * 8);
        while (!freed)
            std::this_thread::yield();
        second = BASS_ChannelGetData(mixer, buf.data(), 480 * 8);
        // The code has to be fetched on this thread, because errors are kept per thread.
        secondError = BASS_ErrorGetCode();
    });
    while (!slow.inside)
        std::this_thread::yield();
    // Free the mixer and its source while the device thread is inside the source's callback.
    ASSERT_TRUE(BASS_StreamFree(s));
    // The flag must already be set here, which proves that the free waited for the callback.
    EXPECT_TRUE(slow.finished.load()) << "the free returned before the pull through it had ended";
    EXPECT_TRUE(BASS_StreamFree(mixer));
    freed = true;
    device.join();
    EXPECT_EQ(first, 480u * 8) << "the pull in progress finishes with its data";
    EXPECT_EQ(second, uint32_t(-1));
    EXPECT_EQ(secondError, BASS_ERROR_HANDLE);
}
