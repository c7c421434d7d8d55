// Aims: init and free, handles and per-thread errors, push streams, callback streams, reads
// and byte/second conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "test_support.h"

using test::AudioLib;

TEST_F(AudioLib, PushStreamReturnsWhatIsQueuedAndPositionZeroEmptiesIt)
{
    const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(s, 0u);
    auto tone = test::sine(4800, 2, 1000, 48000, 0.5);
    EXPECT_EQ(BASS_StreamPutData(s, tone.data(), uint32_t(tone.size() * 4)), 4800u * 8);
    EXPECT_EQ(BASS_StreamPutData(s, nullptr, 0), 4800u * 8);
    std::vector<float> buf(2 * 8000);
    // Asking for more than is queued returns what is queued, and never blocks.
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 4800u * 8);
    EXPECT_EQ(std::memcmp(buf.data(), tone.data(), tone.size() * 4), 0);
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 0u);
    BASS_StreamPutData(s, tone.data(), uint32_t(tone.size() * 4));
    EXPECT_TRUE(BASS_ChannelSetPosition(s, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_StreamPutData(s, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 0u);
}
