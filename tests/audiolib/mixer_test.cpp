// Aims: mixers: resampling quality, matrices and default matrices, fades, envelopes, how much
// a call returns, buffered sources (levels, data, latency), pausing, lifetimes, and the
// cushion that keeps a steadily pulled output from dropping out on bursty input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {

// A decode channel yields data only when it is read, so a test moves time on by the amount it
// reads. Float samples take 4 bytes, hence the factors 4 for a mono frame and 8 for a stereo frame
// in the byte counts below.
constexpr uint32_t kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// The stream has no data source of its own: it holds just what put() queues, so a reader that gets
// ahead of the queue comes back short or empty.
HSTREAM pushStream(uint32_t rate, uint32_t chans)
{
    return BASS_StreamCreate(rate, chans, kDecodeFloat, STREAMPROC_PUSH, nullptr);
}

// The length counts samples over all channels, so the vector must be interleaved for the channel
// count the stream was created with. A wrong count would shift channels rather than fail.
void put(HSTREAM s, const std::vector<float> &frames)
{
    BASS_StreamPutData(s, frames.data(), uint32_t(frames.size() * 4));
}

// Interleaved frames with a constant value per channel.
std::vector<float> dc(uint32_t frames, const std::vector<float> &values)
{
    std::vector<float> out;
    out.reserve(frames * values.size());
    for (uint32_t i = 0; i < frames; ++i)
        out.insert(out.end(), values.begin(), values.end());
    return out;
}

} // namespace

// Rate of the source stream and rate of the mixer that resamples it, both in Hz.
struct RatePair {
    uint32_t from, to;
};

class Resampling : public AudioLib, public ::testing::WithParamInterface<RatePair> {};

// Two seconds of a 1 kHz tone go through a mixer running at the target rate, and the test measures
// the tone's frequency and level in what comes out. When the rate goes down, a second tone lies
// halfway between the two Nyquist frequencies: for 48000 to 44100 that is (24000 + 22050) / 2 =
// 23025 Hz, which the source can carry and the target cannot.
TEST_P(Resampling, KeepsFrequencyAndLevelAndRemovesWhatCannotBeRepresented)
{
    const auto [from, to] = GetParam();
    const uint32_t seconds = 2;
    const HSTREAM src = pushStream(from, 2);
    auto signal = test::sine(from * seconds, 2, 1000.0, from, 0.5);
    // Content above the target's Nyquist frequency must not fold back into the audio band.
    const double above = (from / 2.0 + to / 2.0) / 2.0;
    const bool down = to < from;
    // At an equal or higher target rate the source has no content beyond the target's Nyquist
    // frequency, so there is nothing to filter out and the second tone is left out.
    if (down) {
        auto high = test::sine(from * seconds, 2, above, from, 0.5);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] += high[i];
    }
    put(src, signal);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(to, 2, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, 0));
    auto out = test::readFloat(mixer, 2, to * seconds);
    // The size counts both channels, so the bound is 3 * to samples, or 1.5 s of frames. That also
    // keeps the slice below, which ends at 1.25 s, inside the vector.
    ASSERT_GT(out.size(), size_t(to) * 2 * 3 / 2) << "most of the input comes out";
    // Skip the resampler's start, measure a steady second.
    std::vector<float> left = test::channelOf(out, 2, 0);
    // From 0.25 s to 1.25 s. A window of exactly one second holds a whole number of periods of the
    // 1000 Hz tone, so cutting it does not disturb the amplitude measured.
    std::vector<float> steady(left.begin() + to / 4, left.begin() + to / 4 + to);
    EXPECT_NEAR(test::zeroCrossingFrequency(steady, to), 1000.0, 0.2);
    // 0.05 dB is a deviation of about 0.6 % from the amplitude of 0.5 that went in.
    EXPECT_NEAR(test::dB(test::toneAmplitude(steady, 1000.0, to) / 0.5), 0.0, 0.05);
    if (down) {
        const double alias = double(from) - above;
        const double folded = std::fmod(alias, double(to));
        EXPECT_LT(test::dB(test::toneAmplitude(steady, std::min(folded, to - folded), to) + 1e-12), -90.0);
    }
}

// The pairs cover going up, going down and equal rates; the equal pair checks that a source
// needing no resampling passes the same limits.
INSTANTIATE_TEST_SUITE_P(RatePairs, Resampling,
                         ::testing::Values(RatePair{44100, 48000}, RatePair{192000, 44100}, RatePair{48000, 44100},
                                           RatePair{22050, 96000}, RatePair{96000, 48000}, RatePair{48000, 48000}),
                         [](const auto &info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names and needs them unique, so a pair added twice would clash.
                             return std::to_string(info.param.from) + "_to_" + std::to_string(info.param.to);
                         });

// Each source channel carries a tone of its own frequency, so the amplitudes at 440 and 1000 Hz in
// a mixer channel show separately how much of left and right reached it. Over the full second
// read, both tones complete whole periods and do not leak into each other's measurement.
TEST_F(AudioLib, MatrixRoutesSourceChannelsToMixerChannels)
{
    const HSTREAM src = pushStream(48000, 2);
    auto l = test::sine(48000, 1, 440, 48000, 0.8);
    auto r = test::sine(48000, 1, 1000, 48000, 0.4);
    std::vector<float> frames(48000 * 2);
    for (size_t i = 0; i < 48000; ++i) {
        frames[2 * i] = l[i];
        frames[2 * i + 1] = r[i];
    }
    put(src, frames);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 4, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_MATRIX));
    // rows = mixer channels, columns = source channels
    const float m[4][2] = {{0, 1}, {0, 0.5f}, {0, 0}, {1, 0}};
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrix(src, m));
    float back[4][2] = {};
    ASSERT_TRUE(BASS_Mixer_ChannelGetMatrix(src, back));
    // Comparing bytes demands the same row by row layout and unrounded gains, not merely close
    // ones.
    EXPECT_EQ(std::memcmp(back, m, sizeof m), 0);
    auto out = test::readFloat(mixer, 4, 48000);
    ASSERT_EQ(out.size(), 4u * 48000);
    // The matrix rows applied to the amplitudes: row 0 is the right channel at full gain (0.4 at
    // 1000 Hz), row 1 the same at half (0.2), row 2 silent, row 3 the left channel (0.8 at 440
    // Hz).
    const double expect[4][2] = {{0, 0.4}, {0, 0.2}, {0, 0}, {0.8, 0}};
    for (uint32_t c = 0; c < 4; ++c) {
        auto ch = test::channelOf(out, 4, c);
        EXPECT_NEAR(test::toneAmplitude(ch, 440, 48000), expect[c][0], 1e-3) << "mixer channel " << c;
        EXPECT_NEAR(test::toneAmplitude(ch, 1000, 48000), expect[c][1], 1e-3) << "mixer channel " << c;
    }
}

// One pair of channel counts with the gains expected when no matrix has been set. The matrix must
// hold mixer * source values; downmix adds the downmix flag when the source joins the mixer.
struct DefaultMatrixCase {
    const char *name;
    uint32_t source, mixer;
    bool downmix;
    std::vector<float> matrix; // mixer rows × source columns
};

class DefaultMatrix : public AudioLib, public ::testing::WithParamInterface<DefaultMatrixCase> {};

// No matrix is set here. The one the mixer chose is read back and compared with the table, then
// the output is compared with that table applied to known inputs, so a reported matrix that
// differs from the gains in use fails as well.
TEST_P(DefaultMatrix, IsTheUsualMappingAndIsWhatTheSignalGets)
{
    const auto &c = GetParam();
    const HSTREAM src = pushStream(48000, c.source);
    // Channel k carries the constant (k + 1) / 10, so each output value shows the gains used.
    std::vector<float> values(c.source);
    // For six channels the values run from 0.1 to 0.6, so swapping two channels of unequal gain
    // changes the sum.
    for (uint32_t k = 0; k < c.source; ++k)
        values[k] = float(k + 1) / 10.0f;
    put(src, dc(256, values));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, c.mixer, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_MATRIX | (c.downmix ? BASS_MIXER_CHAN_DOWNMIX : 0)));
    // The call below takes no size, so the buffer must have room for the full matrix before it is
    // passed.
    std::vector<float> got(size_t(c.source) * c.mixer);
    ASSERT_TRUE(BASS_Mixer_ChannelGetMatrix(src, got.data()));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], c.matrix[i], 1e-4) << "row " << i / c.source << " column " << i % c.source;
    auto out = test::readFloat(mixer, c.mixer, 256);
    ASSERT_EQ(out.size(), size_t(256) * c.mixer);
    // Worked for the left row of six to stereo with downmix: 0.4142 * 0.1 + 0.2929 * 0.3 + 0.2929
    // * 0.5 = 0.2757. The input is constant, so one frame in the middle stands for the whole
    // output.
    for (uint32_t o = 0; o < c.mixer; ++o) {
        double want = 0.0;
        for (uint32_t k = 0; k < c.source; ++k)
            want += c.matrix[size_t(o) * c.source + k] * values[k];
        EXPECT_NEAR(out[size_t(100) * c.mixer + o], want, 1e-5) << "mixer channel " << o;
    }
}

namespace {
// 5.1 (FL FR C LFE BL BR) and 7.1 (… SL SR) fold-down: front 1, centre and surrounds 0.7071,
// LFE left out, each row normalised to a sum of 1.
constexpr float k51 = 1.0f / (1.0f + 2 * 0.70710678f);
// A 7.1 row takes one front channel at 1 and three others (centre, one back, one side) at 0.7071,
// a sum of 3.1213, so the front gain becomes 0.3204. A 5.1 row has two such others, which gives
// 0.4142.
constexpr float k71 = 1.0f / (1.0f + 3 * 0.70710678f);
// Gain of the centre and surround channels after normalising, about 0.2929. With the front it
// makes 0.4142 + 2 * 0.2929 = 1, so full-scale input in every channel of a row does not exceed
// full scale.
const float c51 = 0.70710678f * k51;
const float c71 = 0.70710678f * k71;
} // namespace

// Without the downmix flag channels map one to one and surplus source channels are dropped, so
// stereo to mono keeps just the left; mono is the exception and feeds the first two mixer
// channels. With the flag, a mono output is the average of the two stereo rows: the front gains
// halve, while the centre, present in both rows, keeps c51. The flag changes nothing when there
// are more mixer channels than source channels.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DefaultMatrix,
    ::testing::Values(
        DefaultMatrixCase{"stereo_to_stereo", 2, 2, false, {1, 0, 0, 1}},
        DefaultMatrixCase{"mono_to_stereo", 1, 2, false, {1, 1}},
        DefaultMatrixCase{"mono_to_six", 1, 6, false, {1, 1, 0, 0, 0, 0}},
        DefaultMatrixCase{"mono_to_stereo_downmix", 1, 2, true, {1, 1}},
        DefaultMatrixCase{"six_to_stereo", 6, 2, false, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        DefaultMatrixCase{"six_to_stereo_downmix", 6, 2, true, {k51, 0, c51, 0, c51, 0, 0, k51, c51, 0, 0, c51}},
        DefaultMatrixCase{"six_to_mono_downmix", 6, 1, true, {k51 / 2, k51 / 2, c51, 0, c51 / 2, c51 / 2}},
        DefaultMatrixCase{"eight_to_stereo_downmix", 8, 2, true,
                          {k71, 0, c71, 0, c71, 0, c71, 0, 0, k71, c71, 0, 0, c71, 0, c71}},
        DefaultMatrixCase{"stereo_to_mono_downmix", 2, 1, true, {0.5f, 0.5f}},
        DefaultMatrixCase{"stereo_to_mono", 2, 1, false, {1, 0}},
        DefaultMatrixCase{"stereo_to_six", 2, 6, true, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AudioLib, SetMatrixExMovesLinearlyToTheNewGains)
{
    const HSTREAM src = pushStream(48000, 1);
    // One second of input outlasts the 43210 frames read below, so a wrong value comes from the
    // gain and not from a source that ran dry.
    put(src, dc(48000, {1.0f}));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_MATRIX));
    // With one source and one mixer channel the matrix is a single gain, so the address of one
    // float is enough.
    const float quarter = 0.25f;
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrixEx(src, &quarter, 0.5f));
    auto out = test::readFloat(mixer, 1, 36000);
    ASSERT_EQ(out.size(), 36000u);
    // From 1 to 0.25 over 24000 frames, then flat.
    for (uint32_t i : {0u, 6000u, 12000u, 18000u, 23999u})
        EXPECT_NEAR(out[i], 1.0 - 0.75 * i / 24000.0, 1e-4) << "frame " << i;
    // Once the fade ends the gain must be the target itself, without an error left over from
    // adding up steps, hence the tighter comparison.
    for (uint32_t i : {24000u, 30000u, 35999u})
        EXPECT_FLOAT_EQ(out[i], 0.25f);
    // A fade can be replaced mid-way; it starts from the gain reached.
    const float one = 1.0f, zero = 0.0f;
    // 0.1 s is 4800 frames, so after the 2400 read next the gain has gone halfway from 0.25 to 0,
    // to 0.125. The second fade starts there: halfway it stands at 0.125 + 0.875 / 2 = 0.5625, and
    // it reaches 1 after 4800 frames.
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrixEx(src, &zero, 0.1f));
    // Read only to move the fade on: its progress is counted in frames mixed, not in elapsed time.
    test::readFloat(mixer, 1, 2400);
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrixEx(src, &one, 0.1f));
    auto second = test::readFloat(mixer, 1, 4800);
    ASSERT_EQ(second.size(), 4800u);
    EXPECT_NEAR(second[0], 0.125, 1e-3);
    EXPECT_NEAR(second[2400], 0.5625, 1e-3);
    EXPECT_NEAR(second[4799], 1.0f, 1e-3);
    EXPECT_FLOAT_EQ(test::readFloat(mixer, 1, 10)[5], 1.0f);
}

TEST_F(AudioLib, VolumeEnvelopeInterpolatesBetweenNodesAtSourcePositions)
{
    // The route fade-in: 0 at byte 0, 1 at one second of source bytes. The source runs at
    // 44100 Hz into a 48000 Hz mixer: the positions count source bytes, not mixer bytes.
    const HSTREAM src = pushStream(44100, 2);
    put(src, dc(44100 * 2, {0.5f, 0.5f}));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER));
    // One second of the source is 44100 * 8 = 352800 bytes. Counted in mixer bytes the fade would
    // end after 44100 mixer frames, or 0.92 s, and at 0.5 s the output would be 0.272 instead of
    // 0.25, far outside the tolerance below.
    const BASS_MIXER_NODE nodes[2] = {{0, 0.0f}, {BASS_ChannelSeconds2Bytes(src, 1.0), 1.0f}};
    ASSERT_TRUE(BASS_Mixer_ChannelSetEnvelope(src, BASS_MIXER_ENV_VOL, nodes, 2));
    auto out = test::channelOf(test::readFloat(mixer, 2, 72000), 2, 0);
    // The resampler may hold back a few frames, so up to 200 may be missing. The highest index
    // read below, 71000, still lies within the 71800 guaranteed here.
    ASSERT_GE(out.size(), 72000u - 200);
    for (double t : {0.1, 0.25, 0.5, 0.75, 0.9})
        EXPECT_NEAR(out[size_t(t * 48000)], 0.5 * t, 0.004) << "at " << t << " s";
    EXPECT_NEAR(out[60000], 0.5, 1e-3);
    EXPECT_NEAR(out[71000], 0.5, 1e-3);
    // Node positions must not run backwards; such a list is refused with an error.
    const BASS_MIXER_NODE bad[2] = {{100, 0.0f}, {50, 1.0f}};
    EXPECT_FALSE(BASS_Mixer_ChannelSetEnvelope(src, BASS_MIXER_ENV_VOL, bad, 2));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(AudioLib, VolumeEnvelopeHoldsItsLastValueAfterTheLastNodeUnlessItLoops)
{
    // 0.5 DC through envelopes of 1000 frames, read well past their end.
    struct Case {
        float from, to;
        bool loop;
        float at2500; // gain at frame 2500 (looped: position 500)
    };
    // A falling, a rising, a looped and a flat envelope. At frame 2500 the looped one is at
    // position 2500 - 2 * 1000 = 500, halfway up, while the others have long been holding their
    // last value.
    for (const Case c : {Case{1.0f, 0.25f, false, 0.25f}, Case{0.0f, 1.0f, false, 1.0f}, Case{0.0f, 1.0f, true, 0.5f},
                         Case{0.5f, 0.5f, false, 0.5f}}) {
        const HSTREAM src = pushStream(48000, 2);
        put(src, dc(48000, {0.5f, 0.5f}));
        const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER));
        // Positions are in bytes, and a stereo float frame takes 8.
        const uint64_t end = 1000 * 8;
        const BASS_MIXER_NODE nodes[2] = {{0, c.from}, {end, c.to}};
        ASSERT_TRUE(BASS_Mixer_ChannelSetEnvelope(src, BASS_MIXER_ENV_VOL | (c.loop ? BASS_MIXER_ENV_LOOP : 0), nodes, 2));
        std::vector<float> out;
        // Six blocks of 480 give 2880 frames. The envelope's end at frame 1000 falls inside the
        // third block (960 to 1439), so the change from ramp to held value or new loop has to
        // happen within a block.
        for (int block = 0; block < 6; ++block) // in blocks, as a device reads
            for (float v : test::channelOf(test::readFloat(mixer, 2, 480), 2, 0))
                out.push_back(v);
        ASSERT_EQ(out.size(), 2880u);
        EXPECT_NEAR(out[500], 0.5 * (c.from + (c.to - c.from) * 0.5), 1e-3) << c.from << "->" << c.to;
        EXPECT_NEAR(out[2500], 0.5 * c.at2500, 1e-3) << c.from << "->" << c.to << (c.loop ? " looped" : "");
        // Frame 2879 is position 879 of the third loop, hence 0.879 of the way from the first gain
        // to the second.
        EXPECT_NEAR(out[2879], 0.5 * (c.loop ? c.from + (c.to - c.from) * 0.879 : c.to), 2e-3);
        BASS_StreamFree(mixer);
        BASS_StreamFree(src);
    }
}

// The length of a read is set by the source that has the most data, not the least: shorter sources
// simply stop adding to the mix, and an empty queue gives 0 bytes rather than an error or an end.
TEST_F(AudioLib, MixerReturnsAsFarAsTheFullestSourceReaches)
{
    const HSTREAM a = pushStream(48000, 1);
    const HSTREAM b = pushStream(48000, 1);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, kDecodeFloat | BASS_MIXER_RESUME | BASS_MIXER_POSEX);
    std::vector<float> buf(1000);
    // No source: stalled, 0 bytes, never -1.
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 4000), 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, a, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, b, 0));
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 4000), 0u);
    put(a, dc(300, {0.25f}));
    put(b, dc(700, {0.5f}));
    // The sum 0.25 + 0.5 lasts for the 300 frames of the first source; from frame 300 to 699 the
    // second one is alone. The 300 frames asked for beyond that are not padded with silence.
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 4000), 700u * 4);
    EXPECT_FLOAT_EQ(buf[0], 0.75f);
    EXPECT_FLOAT_EQ(buf[299], 0.75f);
    EXPECT_FLOAT_EQ(buf[300], 0.5f);
    EXPECT_FLOAT_EQ(buf[699], 0.5f);
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 4000), 0u);
    // Running out of data must not end the mixer, or a source that gets new data later would no
    // longer be heard.
    EXPECT_EQ(BASS_ChannelIsActive(mixer), uint32_t(BASS_ACTIVE_PLAYING));
    // Data again: mixed in that same call.
    put(a, dc(100, {0.25f}));
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 4000), 100u * 4);
    EXPECT_FLOAT_EQ(buf[50], 0.25f);
}

TEST_F(AudioLib, NonstopMixerReturnsSilenceWhenStalled)
{
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat | BASS_MIXER_NONSTOP);
    // Filled with ones so that a peak of zero proves the mixer wrote the silence itself.
    std::vector<float> buf(2000, 1.0f);
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 8000), 8000u);
    EXPECT_EQ(test::peak(buf), 0.0);
    const HSTREAM a = pushStream(48000, 2);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, a, 0));
    put(a, dc(100, {0.5f, 0.5f}));
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 8000), 8000u);
    // 100 stereo frames take up samples 0 to 199, so sample 200 is the first that must be silent.
    EXPECT_FLOAT_EQ(buf[199], 0.5f);
    EXPECT_FLOAT_EQ(buf[200], 0.0f);
}

// Without the float flag the mixer gives 2-byte samples. The two sources add up to 1.5, which must
// stop at 32767; a plain conversion would wrap round to a wrong value.
TEST_F(AudioLib, SixteenBitMixerWritesClippedSixteenBitSamples)
{
    const HSTREAM a = pushStream(48000, 1);
    const HSTREAM b = pushStream(48000, 1);
    put(a, dc(10, {0.75f}));
    put(b, dc(10, {0.75f}));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, BASS_STREAM_DECODE);
    BASS_Mixer_StreamAddChannel(mixer, a, 0);
    BASS_Mixer_StreamAddChannel(mixer, b, 0);
    int16_t out[10] = {};
    EXPECT_EQ(BASS_ChannelGetData(mixer, out, sizeof out), 20u);
    EXPECT_EQ(out[5], 32767);
}

TEST_F(AudioLib, BufferedSourceGivesLevelsAndRecentData)
{
    const HSTREAM src = pushStream(48000, 2);
    // Frame i: left = a sine of amplitude 0.5 (its peak is 0.5), right = i / 1e5.
    auto tone = test::sine(20000, 1, 1000, 48000, 0.5);
    std::vector<float> frames(40000);
    for (uint32_t i = 0; i < 20000; ++i) {
        frames[2 * i] = tone[i];
        frames[2 * i + 1] = float(i) / 1e5f;
    }
    put(src, frames);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(44100, 2, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, src, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER));
    // The 20000 source frames last 0.417 s, about 18375 mixer frames, so asking for a full second
    // drains the source and leaves frame 19999 as the newest in its buffer.
    test::readFloat(mixer, 2, 44100);
    float levels[2] = {};
    ASSERT_TRUE(BASS_Mixer_ChannelGetLevelEx(src, levels, 0.05f, 0));
    EXPECT_NEAR(levels[0], 0.5f, 1e-3);
    // The ramp peaks at its newest frame. Neighbouring frames differ by 1e-5, ten times the
    // tolerance, so a window ending even one frame early fails.
    EXPECT_NEAR(levels[1], 19999 / 1e5f, 1e-6);
    float mono = 0;
    ASSERT_TRUE(BASS_Mixer_ChannelGetLevelEx(src, &mono, 0.05f, BASS_LEVEL_MONO));
    // The mono level is that of the louder channel; averaging the two peaks would give 0.35.
    EXPECT_NEAR(mono, 0.5f, 1e-3);
    ASSERT_TRUE(BASS_Mixer_ChannelGetLevelEx(src, levels, 0.05f, BASS_LEVEL_RMS));
    EXPECT_NEAR(levels[0], 0.5 / std::sqrt(2.0), 5e-3);

    // The newest frames, in the source's format, without consuming anything.
    std::vector<float> recent(200);
    // 100 frames of 8 bytes, frames 19900 to 19999. Odd indices are the right channel, whose value
    // tells the frame number.
    EXPECT_EQ(BASS_Mixer_ChannelGetData(src, recent.data(), 100 * 8), 800u);
    EXPECT_FLOAT_EQ(recent[1], 19900 / 1e5f);
    EXPECT_FLOAT_EQ(recent[199], 19999 / 1e5f);
    // With a latency the data comes from that much further back.
    ASSERT_TRUE(BASS_ChannelSetAttribute(src, BASS_ATTRIB_MIXER_LATENCY, 0.01f));
    EXPECT_EQ(BASS_Mixer_ChannelGetData(src, recent.data(), 100 * 8), 800u);
    EXPECT_FLOAT_EQ(recent[199], (19999 - 480) / 1e5f);
    ASSERT_TRUE(BASS_ChannelSetAttribute(src, BASS_ATTRIB_MIXER_LATENCY, 0.0f));

    // Not buffered, not a source.
    const HSTREAM plain = pushStream(48000, 2);
    // Added without the buffer flag, the source keeps no history and the error is "not available".
    // The loose stream below never joined a mixer, so for it the handle itself is what gets
    // refused.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, plain, 0));
    EXPECT_FALSE(BASS_Mixer_ChannelGetLevelEx(plain, levels, 0.05f, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    const HSTREAM loose = pushStream(48000, 2);
    EXPECT_EQ(BASS_Mixer_ChannelGetData(loose, recent.data(), 800), uint32_t(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(AudioLib, PausedSourceIsNeitherPulledNorMixed)
{
    const HSTREAM a = pushStream(48000, 1);
    put(a, dc(1000, {0.5f}));
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, a, BASS_MIXER_CHAN_PAUSE));
    std::vector<float> buf(500);
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 2000), 0u);
    // Putting no data returns the bytes still queued: 1000 frames of 4 bytes, so the paused source
    // was not read at all.
    EXPECT_EQ(BASS_StreamPutData(a, nullptr, 0), 4000u);
    // The second argument gives the new values and the third which flags to change, so this clears
    // the pause flag and returns the flags that result.
    EXPECT_EQ(BASS_Mixer_ChannelFlags(a, 0, BASS_MIXER_CHAN_PAUSE) & BASS_MIXER_CHAN_PAUSE, 0u);
    EXPECT_EQ(BASS_ChannelGetData(mixer, buf.data(), 2000), 2000u);
}

TEST_F(AudioLib, SourceAndMixerLifetimes)
{
    const HSTREAM a = pushStream(48000, 2);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat);
    const HSTREAM other = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, a, 0));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(a), mixer);
    // A source belongs to one mixer at a time; the second mixer must not take it over.
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(other, a, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    // The arguments are swapped on purpose: a push stream given in the mixer's place is refused.
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(a, mixer, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Freeing a mixer leaves its sources alive and free to join another mixer.
    ASSERT_TRUE(BASS_StreamFree(mixer));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(a), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(a), uint32_t(BASS_ACTIVE_PLAYING));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(other, a, 0));
    // Freeing a source removes it from its mixer.
    ASSERT_TRUE(BASS_StreamFree(a));
    // The handle is dead by now. Whatever this call does, nothing of it may turn up in the mixer
    // the source was in, which is read next.
    put(a, dc(10, {1, 1}));
    std::vector<float> buf(20);
    EXPECT_EQ(BASS_ChannelGetData(other, buf.data(), 80), 0u);
    // Removing by hand.
    const HSTREAM b = pushStream(48000, 2);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(other, b, 0));
    ASSERT_TRUE(BASS_Mixer_ChannelRemove(b));
    EXPECT_FALSE(BASS_Mixer_ChannelRemove(b));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Created without the decode flag, this stream plays by itself, so a mixer may not pull from
    // it.
    const HSTREAM playing = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(other, playing, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
}

namespace {

// The route chain of a live input: capture push stream → input splitter → route splitter →
// output mixer (matrix, buffer, fade-in) → output splitter → device-side mixer.
struct RouteChain {
    HSTREAM capture, inputSplit, route, outMixer, outSplit, deviceMixer;
    // Built from the capture end, since each stage needs the handle of the one before. Data is
    // then pulled the other way: reading deviceMixer reaches back through both mixers and the
    // splitters to whatever has been pushed into capture. Where the rates differ, outMixer does
    // the resampling.
    explicit RouteChain(uint32_t inRate, uint32_t outRate)
    {
        capture = BASS_StreamCreate(inRate, 2, kDecodeFloat, STREAMPROC_PUSH, nullptr);
        inputSplit = BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE, nullptr);
        route = BASS_Split_StreamCreate(inputSplit, BASS_STREAM_DECODE, nullptr);
        const uint32_t mixFlags = kDecodeFloat | BASS_MIXER_POSEX | BASS_MIXER_RESUME;
        outMixer = BASS_Mixer_StreamCreate(outRate, 2, mixFlags);
        BASS_Mixer_StreamAddChannel(outMixer, route, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER);
        outSplit = BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE, nullptr);
        deviceMixer = BASS_Mixer_StreamCreate(outRate, 2, mixFlags);
        BASS_Mixer_StreamAddChannel(deviceMixer, outSplit, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER);
    }
};

} // namespace

struct BurstCase {
    uint32_t captureRate, outputRate;
};

class BurstyCapture : public AudioLib, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstyCapture, SteadyPullSettlesWithoutDropoutsAndWithAConstantDelay)
{
    // Simulated time in 1 ms steps: the capture side delivers 20 ms bursts whose arrival is
    // late by up to 15 ms, the output pulls 10 ms every 10 ms. After the first second no pull
    // may come back short when both run at the same rate; through a resampler, whose output
    // comes in steps of its own, a pull may still miss a few frames now and then, never more
    // than a millisecond. The delay stays small and does not grow.
    const auto [inRate, outRate] = GetParam();
    RouteChain chain(inRate, outRate);
    std::mt19937 rng(7);
    // Bursts are due every 20 ms and at most 15 ms late, so they stay in order and the gap between
    // two of them lies between 5 and 35 ms. The longest gap spans several 10 ms pulls, which is
    // what the cushion has to cover.
    std::uniform_int_distribution<int> late(0, 15);
    std::vector<int> arrivals;
    for (int t = 0; t < 30000; t += 20)
        arrivals.push_back(t + late(rng));
    std::sort(arrivals.begin(), arrivals.end());
    size_t nextArrival = 0;
    // 20 ms of input and 10 ms of output in frames: 960 and 480 at 48000 Hz, 882 and 441 at 44100
    // Hz. The divisions leave no remainder for the rates used, so both sides run at the same
    // average speed.
    const uint32_t burstFrames = inRate / 50, pullFrames = outRate / 100;
    std::vector<float> burst(size_t(burstFrames) * 2, 0.5f), out(size_t(pullFrames) * 2);
    int shortAfterWarmup = 0;
    uint32_t worstMiss = 0;
    uint64_t pushed = 0, pulled = 0;
    double maxDelayLate = 0, maxDelayMid = 0;
    for (int t = 0; t < 30000; ++t) {
        // Input due at this millisecond goes in before the pull of the same millisecond, so a
        // burst arriving just in time counts as there.
        while (nextArrival < arrivals.size() && arrivals[nextArrival] <= t) {
            BASS_StreamPutData(chain.capture, burst.data(), uint32_t(burst.size() * 4));
            pushed += burstFrames;
            ++nextArrival;
        }
        if (t % 10 != 9)
            continue;
        const uint32_t got = BASS_ChannelGetData(chain.deviceMixer, out.data(), uint32_t(out.size() * 4));
        // Has to come before the sum: an error value divided by 8 would add over 500 million
        // frames to the count.
        ASSERT_NE(got, uint32_t(-1));
        pulled += got / 8;
        if (t > 1000 && got < out.size() * 4) {
            ++shortAfterWarmup;
            worstMiss = std::max(worstMiss, pullFrames - got / 8);
        }
        // Each side is turned into milliseconds at its own rate, so the two can be compared
        // through a resampler. With five bursts in and nine full pulls out the delay is 100 - 90 =
        // 10 ms.
        const double delay = double(pushed) * 1000.0 / inRate - double(pulled) * 1000.0 / outRate;
        // The maxima of the second and the last ten seconds are kept apart. A delay that slowly
        // grew could stay below the absolute limit, but the later maximum would exceed the earlier
        // one.
        if (t > 10000 && t <= 20000)
            maxDelayMid = std::max(maxDelayMid, delay);
        if (t > 20000)
            maxDelayLate = std::max(maxDelayLate, delay);
    }
    if (inRate == outRate)
        EXPECT_EQ(shortAfterWarmup, 0);
    else
        EXPECT_LT(worstMiss, outRate / 1000) << shortAfterWarmup << " short pulls after the first second";
    EXPECT_LT(maxDelayLate, 80.0) << "ms between capture and output";
    EXPECT_LE(maxDelayLate, maxDelayMid + 1.0) << "the delay must not creep";
}

INSTANTIATE_TEST_SUITE_P(Rates, BurstyCapture,
                         ::testing::Values(BurstCase{48000, 48000}, BurstCase{44100, 44100}, BurstCase{44100, 48000},
                                           BurstCase{96000, 48000}),
                         [](const auto &info) {
                             return std::to_string(info.param.captureRate) + "_to_" +
                                    std::to_string(info.param.outputRate);
                         });

TEST_F(AudioLib, SourceVolumesScaleTheSourceInTheMixer)
{
    // The two volumes multiply: 0.5 * 0.5 on an input of 0.5 gives 0.125. A mixer that applied
    // just one of them would give 0.25.
    struct Case {
        float vol, mixerVol, expect;
    } cases[] = {{1.0f, 1.0f, 0.5f}, {0.5f, 1.0f, 0.25f}, {1.0f, 0.25f, 0.125f}, {0.5f, 0.5f, 0.125f}, {0.0f, 1.0f, 0.0f}};
    for (const auto &c : cases) {
        const HSTREAM src = pushStream(48000, 1);
        put(src, dc(100, {0.5f}));
        const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, kDecodeFloat);
        BASS_Mixer_StreamAddChannel(mixer, src, 0);
        ASSERT_TRUE(BASS_ChannelSetAttribute(src, BASS_ATTRIB_VOL, c.vol));
        ASSERT_TRUE(BASS_ChannelSetAttribute(src, BASS_ATTRIB_MIXER_VOL, c.mixerVol));
        auto out = test::readFloat(mixer, 1, 100);
        ASSERT_EQ(out.size(), 100u);
        EXPECT_FLOAT_EQ(out[50], c.expect) << c.vol << " × " << c.mixerVol;
    }
}

TEST_F(AudioLib, ALockedSourceIsSkippedByItsMixerAndLosesNothing)
{
    // A device thread pulling through a channel that the user interface holds locked gets no
    // data from it for that call instead of waiting; the data stays queued for later.
    const HSTREAM push = pushStream(48000, 1);
    const HSTREAM split = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE, nullptr);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 1, kDecodeFloat);
    BASS_Mixer_StreamAddChannel(mixer, split, 0);
    std::vector<float> ramp(2000);
    // Multiples of 1/4096 are exact in a float, so the whole ramp can be compared for equality at
    // the end.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 4096.0f;
    put(push, ramp);
    std::vector<float> got;
    auto pullOnce = [&](uint32_t frames) {
        uint32_t n = 0;
        // The pull runs on a thread of its own, because the test's thread is the one holding the
        // lock. Joining it before n and got are read keeps the two threads from touching them at
        // once.
        std::thread device([&] {
            std::vector<float> buf(frames);
            n = BASS_ChannelGetData(mixer, buf.data(), frames * 4);
            if (n != uint32_t(-1))
                got.insert(got.end(), buf.begin(), buf.begin() + n / 4);
        });
        device.join();
        return n;
    };
    EXPECT_EQ(pullOnce(500), 2000u);
    // The lock is on the push stream, one stage behind the splitter the mixer reads, so the skip
    // has to work through the chain and not just for a direct source.
    ASSERT_TRUE(BASS_ChannelLock(push, TRUE));
    EXPECT_EQ(pullOnce(500), 0u) << "the pull does not wait for the lock";
    ASSERT_TRUE(BASS_ChannelLock(push, FALSE));
    EXPECT_EQ(pullOnce(1500), 6000u);
    // Equality of the whole ramp rules out frames lost, repeated or replaced by silence around the
    // skipped pull.
    EXPECT_EQ(got, ramp);
}

TEST_F(AudioLib, RecordingMixerOverRecorderSplittersGivesExactlyWhatReachedThem)
{
    // Two inputs, each a capture stream with a pulling splitter (its route) and a slave
    // recorder splitter; a 4-channel recording mixer places input A on channels 0-1 and B on
    // 2-3, set up under the locks, and is drained in 64 KiB blocks.
    const HSTREAM a = pushStream(48000, 2), b = pushStream(48000, 2);
    const HSTREAM routeA = BASS_Split_StreamCreate(a, BASS_STREAM_DECODE, nullptr);
    const HSTREAM routeB = BASS_Split_StreamCreate(b, BASS_STREAM_DECODE, nullptr);
    const HSTREAM recA = BASS_Split_StreamCreate(a, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    const HSTREAM recB = BASS_Split_StreamCreate(b, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    const HSTREAM rec = BASS_Mixer_StreamCreate(48000, 4, kDecodeFloat);
    ASSERT_TRUE(BASS_ChannelLock(rec, TRUE));
    uint32_t offset = 0;
    for (HSTREAM s : {recA, recB}) {
        // Reset, joining and matrix happen under the lock, so no pull can see a recorder that
        // still has old data or is not yet on its own channels.
        BASS_ChannelLock(s, TRUE);
        ASSERT_TRUE(BASS_Split_StreamReset(s));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(rec, s, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_DOWNMIX));
        float m[4][2] = {};
        // Rows are recording channels, columns the input's left and right. With offset 0 the first
        // input fills rows 0 and 1, with offset 2 the second fills rows 2 and 3; the rows left at
        // zero keep it out of the other's channels.
        m[offset][0] = 1.0f;
        m[offset + 1][1] = 1.0f;
        ASSERT_TRUE(BASS_Mixer_ChannelSetMatrix(s, m));
        offset += 2;
        BASS_ChannelLock(s, FALSE);
    }
    ASSERT_TRUE(BASS_ChannelLock(rec, FALSE));
    std::vector<float> block(65536 / 4);
    EXPECT_EQ(BASS_ChannelGetData(rec, block.data(), 65536), 0u) << "nothing reached the recorders yet";
    put(a, dc(3000, {0.1f, 0.2f}));
    put(b, dc(3000, {0.3f, 0.4f}));
    // Reading the routes is what draws the data through the inputs; the slave recorders do not
    // pull it themselves. The audio returned here is not needed.
    test::readFloat(routeA, 2, 3000);
    test::readFloat(routeB, 2, 3000);
    std::vector<float> got;
    uint32_t n;
    // A block holds 4096 frames of four channels, more than the 3000 there are, so the first read
    // takes everything and the next returns 0. The error value ends the loop too, before it could
    // be used as a length.
    while ((n = BASS_ChannelGetData(rec, block.data(), 65536)) > 0 && n != uint32_t(-1))
        got.insert(got.end(), block.begin(), block.begin() + n / 4);
    ASSERT_EQ(got.size(), 3000u * 4);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(got[size_t(1500) * 4 + c], 0.1f * float(c + 1)) << "recording channel " << c;
    EXPECT_EQ(BASS_ChannelGetData(rec, block.data(), 65536), 0u);
}

// Each source adds to what earlier sources left and writes the frames beyond, so a call must
// return exact sums and silence whatever the caller's buffer held, in any order of sources and
// for unchanged sources (straight copies) as well as scaled or routed ones.
TEST_F(AudioLib, MixerWritesEveryFrameOfTheCallWhateverTheBufferHeld)
{
    struct Case {
        const char *name;
        bool shortFirst;
        float shortVolume;
    } cases[] = {{"unchanged short source first", true, 1.0f},
                 {"unchanged short source last", false, 1.0f},
                 {"scaled short source first", true, 0.5f},
                 {"scaled short source last", false, 0.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Nonstop makes each call return the full 1000 frames, so the part no source reaches has
        // to be written as silence.
        const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat | BASS_MIXER_NONSTOP);
        const HSTREAM shortSrc = pushStream(48000, 2);
        const HSTREAM swapped = pushStream(48000, 2);
        const float swap[4] = {0, 1, 1, 0};
        // The order of joining decides which source meets the untouched buffer first and which
        // adds to an earlier one's output.
        for (const HSTREAM s : c.shortFirst ? std::vector<HSTREAM>{shortSrc, swapped} : std::vector<HSTREAM>{swapped, shortSrc})
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, s, BASS_MIXER_CHAN_MATRIX));
        ASSERT_TRUE(BASS_Mixer_ChannelSetMatrix(swapped, swap));
        // With volume 1 and no matrix set, the stereo source passes unchanged; at 0.5 it has to be
        // scaled.
        ASSERT_TRUE(BASS_ChannelSetAttribute(shortSrc, BASS_ATTRIB_VOL, c.shortVolume));
        put(shortSrc, dc(300, {0.25f, 0.5f}));
        put(swapped, dc(600, {0.125f, 0.0625f}));
        // 9 is far above what the sources can add up to, so a frame that was added to instead of
        // written, or skipped, stands out.
        std::vector<float> buf(2000, 9.0f);
        ASSERT_EQ(BASS_ChannelGetData(mixer, buf.data(), 8000), 8000u);
        const float v = c.shortVolume;
        // The frames sit on both sides of each boundary: the short source ends after 299, the
        // swapped one after 599, and 999 is the last of the call. At volume 0.5 frame 0 is 0.125 +
        // 0.0625 = 0.1875 left and 0.25 + 0.125 = 0.375 right.
        for (const auto &[frame, left, right] : std::vector<std::tuple<size_t, float, float>>{
                 {0, 0.25f * v + 0.0625f, 0.5f * v + 0.125f},
                 {299, 0.25f * v + 0.0625f, 0.5f * v + 0.125f},
                 {300, 0.0625f, 0.125f},
                 {599, 0.0625f, 0.125f},
                 {600, 0.0f, 0.0f},
                 {999, 0.0f, 0.0f}}) {
            EXPECT_FLOAT_EQ(buf[2 * frame], left) << "frame " << frame;
            EXPECT_FLOAT_EQ(buf[2 * frame + 1], right) << "frame " << frame;
        }
        BASS_StreamFree(mixer);
        BASS_StreamFree(shortSrc);
        BASS_StreamFree(swapped);
    }
}
