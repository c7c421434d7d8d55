// Aims: what a channel's sinks receive, seen through the encoder that hands samples to a
// callback: every block after the channel's effects and DSPs, in the channel's format, and an
// auto-freeing encoder released with its channel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {

struct Received {
    std::vector<uint8_t> bytes;
};

// Appends each block as it comes, so the order of the calls is kept and the result can be compared
// with the pulled data in one step.
void collect(HENCODE, uint32_t, const void *buffer, uint32_t length, void *user)
{
    auto *r = static_cast<Received *>(user);
    const auto *b = static_cast<const uint8_t *>(buffer);
    r->bytes.insert(r->bytes.end(), b, b + length);
}

// The length is in bytes and the samples must be 32-bit floats, hence the division by 4.
void addTenth(HDSP, uint32_t, void *buffer, uint32_t length, void *)
{
    auto *f = static_cast<float *>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i)
        f[i] += 0.1f;
}

} // namespace

TEST_F(AudioLib, SinksGetEveryProcessedBlockAndLeaveWithTheirChannel)
{
    const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    auto tone = test::sine(3000, 2, 1000, 48000, 0.5);
    BASS_StreamPutData(s, tone.data(), uint32_t(tone.size() * 4));
    const HFX vol = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
    BASS_BFX_VOLUME v{0, 0.5f};
    BASS_FXSetParameters(vol, &v);
    // Higher priorities run first, so the volume effect at 0 comes before this DSP at -100: a
    // sample x becomes 0.5x + 0.1. The other order would give 0.5x + 0.05 and fail the check
    // below.
    ASSERT_NE(BASS_ChannelSetDSP(s, addTenth, nullptr, -100), 0u);
    Received got;
    // Without a header the callback gets sample data alone, which is what allows the byte-for-byte
    // comparison at the end.
    const HENCODE enc = BASS_Encode_Start(s, nullptr, BASS_ENCODE_NOHEAD | BASS_ENCODE_AUTOFREE, collect, &got);
    ASSERT_NE(enc, 0u) << "the callback encoder fails: error " << BASS_ErrorGetCode();
    std::vector<uint8_t> pulled;
    std::vector<uint8_t> buf(700 * 8);
    uint32_t n;
    // The 3000 frames are no multiple of the 700 asked for, so a short block of 200 is left at the
    // end. The error value -1 is a large number when unsigned and needs its own test.
    while ((n = BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size()))) > 0 && n != uint32_t(-1))
        pulled.insert(pulled.end(), buf.begin(), buf.begin() + n);
    ASSERT_EQ(pulled.size(), 3000u * 8);
    const auto *first = reinterpret_cast<const float *>(pulled.data());
    EXPECT_FLOAT_EQ(first[2], tone[2] * 0.5f + 0.1f);
    ASSERT_TRUE(BASS_StreamFree(s));
    EXPECT_EQ(got.bytes, pulled) << "the sink saw exactly the processed data, in order";
    EXPECT_EQ(BASS_Encode_IsActive(enc), uint32_t(BASS_ACTIVE_ENCODE_STOPPED)) << "freed with its channel";
}
