// Aims: FFT data for all eight length flags, on decoding channels (consuming) and on buffered
// mixer sources (newest frames, not consuming).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {
// Feeds sines of known frequency and level into push streams and checks the magnitudes that the
// FFT flags return. The parameterized test runs once per length, first reading a decoding channel,
// where the frames are used up, then a buffered mixer source, where they stay. The final test
// covers a read with too little data and a flag out of range.
constexpr uint32_t kRate = 48000;
} // namespace

class FftFlag : public AudioLib, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FftFlag, ASineOnABinCentreReadsFullScaleInItsBin)
{
    const uint32_t index = GetParam();
    // The length flags are consecutive, so index 0 to 7 selects 256 to 32768 frames.
    const uint32_t flag = BASS_DATA_FFT256 + index;
    const uint32_t frames = 256u << index, bins = frames / 2;
    // For 256 frames there are 128 bins and the tone sits in bin 35, at 35 x 48000 / 256 = 6562.5
    // Hz.
    const uint32_t bin = bins / 4 + 3;
    const double hz = double(bin) * kRate / frames;
    const HSTREAM s = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    // The 100 extra frames must still be queued after the read, which shows that exactly one FFT
    // length was consumed.
    auto tone = test::sine(frames + 100, 2, hz, kRate, 1.0);
    BASS_StreamPutData(s, tone.data(), uint32_t(tone.size() * 4));
    // One slot more than needed, preset to -1, reveals a write past the last bin.
    std::vector<float> mags(bins + 1, -1.0f);
    // Reads and consumes 2N frames; returns the sample bytes consumed.
    EXPECT_EQ(BASS_ChannelGetData(s, mags.data(), flag), frames * 8);
    EXPECT_EQ(mags[bins], -1.0f) << "exactly N magnitudes are written";
    EXPECT_NEAR(mags[bin], 1.0, 0.01);
    EXPECT_NEAR(mags[bin - 1], 0.5, 0.01) << "Hann window: half in the neighbouring bins";
    EXPECT_LT(mags[bin + 3], 1e-3);
    EXPECT_LT(mags[bin / 2], 1e-4);
    EXPECT_EQ(BASS_StreamPutData(s, nullptr, 0), 100u * 8);

    // On a buffered mixer source: the newest 2N frames, nothing consumed.
    const HSTREAM src = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    auto half = test::sine(frames * 2, 1, hz, kRate, 0.5);
    BASS_StreamPutData(src, half.data(), uint32_t(half.size() * 4));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_BUFFER);
    test::readFloat(mixer, 2, frames / 2);
    EXPECT_LT(BASS_Mixer_ChannelGetData(src, mags.data(), flag), frames * 4) << "not enough buffered yet";
    test::readFloat(mixer, 2, frames * 2);
    EXPECT_EQ(BASS_Mixer_ChannelGetData(src, mags.data(), flag), frames * 4);
    EXPECT_NEAR(mags[bin], 0.5, 0.005);
    // Repeating the read gives the full count again, because nothing was consumed.
    EXPECT_EQ(BASS_Mixer_ChannelGetData(src, mags.data(), flag), frames * 4);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, FftFlag, ::testing::Range(0u, 8u),
                         [](const auto &info) { return "FFT" + std::to_string(256u << info.param); });

TEST_F(AudioLib, FftOfAShortReadIsZeroPaddedAndReportsTheBytesUsed)
{
    const HSTREAM s = BASS_StreamCreate(kRate, 1, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    // A constant signal puts its energy at bin 0. These 1000 samples fill 2000 bytes of the
    // 4096-frame window.
    std::vector<int16_t> some(1000, 1000);
    BASS_StreamPutData(s, some.data(), 2000);
    std::vector<float> mags(2048);
    EXPECT_EQ(BASS_ChannelGetData(s, mags.data(), BASS_DATA_FFT4096), 2000u);
    EXPECT_GT(mags[0], 0.0f);
    EXPECT_EQ(BASS_ChannelGetData(s, mags.data(), BASS_DATA_FFT4096), 0u);
    // One past the last of the eight length flags.
    EXPECT_EQ(BASS_ChannelGetData(s, mags.data(), 0x80000008u), uint32_t(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}
