// Sample conversions: rounding, clipping and byte order of every width the encoders write.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audiolib/core.h"
#include "audiolib/encoder.h"
#include "encode/sample_format.h"

using namespace audiolib::encode;

namespace {

// Converts known samples and compares the results with exact bytes or values. The table sends
// single floats through convertSamples into each integer width, the next test widens 16-bit
// integers to 32 bits, 24 bits and float, and the last one checks how a flag word and the
// channel's own type decide the output type. In the signed widths -1.0 is the lowest integer, but
// 1.0 lies one step above the highest and has to be clipped.
struct FloatCase {
    float in;
    SampleType type;
    bool bigEndian;
    std::vector<uint8_t> bytes;
};

class FloatToInteger : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatToInteger, RoundsClipsAndOrdersBytes)
{
    const auto &c = GetParam();
    // Sized to exactly one sample, three bytes for S24, so the comparison checks the width along
    // with the content.
    std::vector<uint8_t> out(bytesPerSample(c.type));
    convertSamples(&c.in, SampleType::F32, out.data(), c.type, 1, c.bigEndian);
    EXPECT_EQ(out, c.bytes) << "input " << c.in;
}

// -0.25 in 24 bits is -2097152, or 0xE00000, giving 00 00 E0 in little-endian order. 1/65536 times
// 32768 is 0.5, which becomes 1. U8 has its zero at 128, so 1.0 would be 256 and is clipped to
// 255. NaN must come out as silence.
INSTANTIATE_TEST_SUITE_P(
    Widths, FloatToInteger,
    testing::Values(FloatCase{0.5f, SampleType::S16, false, {0x00, 0x40}},
                    FloatCase{0.5f, SampleType::S16, true, {0x40, 0x00}},
                    FloatCase{-1.0f, SampleType::S16, false, {0x00, 0x80}},
                    FloatCase{1.0f, SampleType::S16, false, {0xFF, 0x7F}},   // clipped to 32767
                    FloatCase{7.5f, SampleType::S16, false, {0xFF, 0x7F}},   // far over full scale
                    FloatCase{-3.0f, SampleType::S16, false, {0x00, 0x80}},
                    FloatCase{NAN, SampleType::S16, false, {0x00, 0x00}},
                    FloatCase{1.0f / 65536, SampleType::S16, false, {0x01, 0x00}}, // half a step rounds up
                    FloatCase{-0.25f, SampleType::S24, false, {0x00, 0x00, 0xE0}},
                    FloatCase{-0.25f, SampleType::S24, true, {0xE0, 0x00, 0x00}},
                    FloatCase{1.0f, SampleType::S24, false, {0xFF, 0xFF, 0x7F}},
                    FloatCase{0.5f, SampleType::S32, false, {0x00, 0x00, 0x00, 0x40}},
                    FloatCase{1.0f, SampleType::S32, false, {0xFF, 0xFF, 0xFF, 0x7F}},
                    FloatCase{-1.0f, SampleType::S32, true, {0x80, 0x00, 0x00, 0x00}},
                    FloatCase{0.0f, SampleType::U8, false, {0x80}},
                    FloatCase{-1.0f, SampleType::U8, false, {0x00}},
                    FloatCase{1.0f, SampleType::U8, false, {0xFF}}));

TEST(SampleFormat, SixteenBitChannelsWidenExactly)
{
    // Both ends of the range and the neighbours of zero, where a wrong sign extension or shift
    // would show.
    const int16_t in[] = {-32768, -1, 0, 1, 32767};
    std::vector<int32_t> s32(5);
    convertSamples(in, SampleType::S16, s32.data(), SampleType::S32, 5);
    std::vector<uint8_t> s24(15);
    convertSamples(in, SampleType::S16, s24.data(), SampleType::S24, 5);
    std::vector<float> f(5);
    samplesToFloat(in, SampleType::S16, f.data(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s32[i], int32_t(in[i]) * 65536);
        // The three bytes are put in the top of a 32-bit word and shifted back down so that the
        // sign is extended. For -1 they are 00 FF FF, the word is 0xFFFF0000, and the shift by 8
        // gives -256.
        const int32_t v24 = int32_t(uint32_t(s24[3 * i]) << 8 | uint32_t(s24[3 * i + 1]) << 16 |
                                    uint32_t(s24[3 * i + 2]) << 24) >> 8;
        EXPECT_EQ(v24, int32_t(in[i]) * 256);
        // Exact equality holds because a float represents every 16-bit integer and dividing by a
        // power of two adds no rounding.
        EXPECT_EQ(f[i], in[i] / 32768.0f);
    }
}

TEST(SampleFormat, FlagWordChoosesTheWidthAndKeepsTheChannelsOwnWithoutOne)
{
    EXPECT_EQ(encodeSampleType(0x800404C0u | BASS_ENCODE_FP_16BIT, SampleType::F32), SampleType::S16);
    EXPECT_EQ(encodeSampleType(0x800404C0u | BASS_ENCODE_FP_24BIT, SampleType::F32), SampleType::S24);
    EXPECT_EQ(encodeSampleType(0x800404C0u | BASS_ENCODE_FP_32BIT, SampleType::F32), SampleType::S32);
    EXPECT_EQ(encodeSampleType(0x800404C1u | BASS_ENCODE_FP_8BIT, SampleType::F32), SampleType::U8);
    // Without a width flag the channel's type passes through, F32 here and S16 in the next line,
    // whatever the other bits of these words are.
    EXPECT_EQ(encodeSampleType(0x800404C0u, SampleType::F32), SampleType::F32);
    EXPECT_EQ(encodeSampleType(0x80040401u, SampleType::S16), SampleType::S16);
    EXPECT_EQ(channelSampleType(BASS_SAMPLE_FLOAT), SampleType::F32);
    EXPECT_EQ(channelSampleType(0), SampleType::S16);
}

} // namespace
