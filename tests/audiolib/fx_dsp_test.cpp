// Aims: the volume and peaking-equalizer effects, DSP callbacks in priority order, and the
// order of effects and DSPs between each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {

constexpr uint32_t kRate = 48000;

HSTREAM toneStream(double hz, double amp, uint32_t frames, uint32_t chans = 2)
{
    const HSTREAM s = BASS_StreamCreate(kRate, chans, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    auto t = test::sine(frames, chans, hz, kRate, amp);
    BASS_StreamPutData(s, t.data(), uint32_t(t.size() * 4));
    return s;
}

// Gain in dB of a stream's processing at hz, measured after the filter has settled.
double gainAt(HSTREAM s, double hz, uint32_t chans = 2, uint32_t ch = 0)
{
    auto out = test::channelOf(test::readFloat(s, chans, kRate), chans, ch);
    std::vector<float> steady(out.begin() + kRate / 2, out.end());
    return test::dB(test::toneAmplitude(steady, hz, kRate) / 0.25);
}

} // namespace

TEST_F(AudioLib, VolumeEffectScalesEveryChannel)
{
    const HSTREAM s = toneStream(1000, 0.25, kRate);
    const HFX fx = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
    ASSERT_NE(fx, 0u);
    BASS_BFX_VOLUME v{0, 0.5f};
    ASSERT_TRUE(BASS_FXSetParameters(fx, &v));
    BASS_BFX_VOLUME back{};
    ASSERT_TRUE(BASS_FXGetParameters(fx, &back));
    EXPECT_EQ(back.fVolume, 0.5f);
    auto out = test::readFloat(s, 2, 4800);
    auto in = test::sine(4800, 2, 1000, kRate, 0.25);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], in[i] * 0.5f);
    // Mute through the same effect: silent once the 5 ms ramp has run, then remove it.
    v.fVolume = 0.0f;
    BASS_FXSetParameters(fx, &v);
    auto muted = test::readFloat(s, 2, 4800);
    EXPECT_EQ(test::peak(std::vector<float>(muted.begin() + 2 * 240, muted.end())), 0.0);
    ASSERT_TRUE(BASS_ChannelRemoveFX(s, fx));
    EXPECT_GT(test::peak(test::readFloat(s, 2, 4800)), 0.24);
    EXPECT_FALSE(BASS_FXSetParameters(fx, &v));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A gain step on a running signal moves linearly over 5 ms from the gain in use, also when it
// comes in the middle of a ramp; a steady gain is applied exactly.
TEST_F(AudioLib, VolumeEffectRampsEveryChange)
{
    const uint32_t ramp = kRate / 200; // 5 ms
    const HSTREAM s = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    std::vector<float> dc(size_t(kRate) * 2, 0.5f);
    BASS_StreamPutData(s, dc.data(), uint32_t(dc.size() * 4));
    const HFX fx = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
    BASS_BFX_VOLUME v{0, 1.0f};
    ASSERT_TRUE(BASS_FXSetParameters(fx, &v));
    auto before = test::readFloat(s, 2, 1000, 100);
    EXPECT_FLOAT_EQ(before.back(), 0.5f);

    v.fVolume = 0.25f;
    BASS_FXSetParameters(fx, &v);
    auto down = test::readFloat(s, 2, ramp / 2, ramp / 2); // half way, then a new target
    v.fVolume = 1.0f;
    BASS_FXSetParameters(fx, &v);
    auto up = test::readFloat(s, 2, 2 * ramp, 64);
    std::vector<float> all = before;
    all.insert(all.end(), down.begin(), down.end());
    all.insert(all.end(), up.begin(), up.end());
    auto left = test::channelOf(all, 2, 0);
    double maxJump = 0;
    for (size_t i = 1; i < left.size(); ++i)
        maxJump = std::max(maxJump, std::fabs(double(left[i]) - left[i - 1]));
    // 0.5 x 0.75 over 240 samples is the steepest step the ramps explain.
    EXPECT_LE(maxJump, 0.5 * 0.75 / ramp * 1.01);
    EXPECT_GT(maxJump, 0.5 * 0.75 / ramp * 0.99);
    // Half way down when the new target came, back at the full level one ramp later.
    EXPECT_NEAR(left[1000 + ramp / 2 - 1], 0.5 * (1.0 - 0.75 * 0.5), 0.01);
    EXPECT_FLOAT_EQ(left[1000 + ramp / 2 + ramp], 0.5f);
    EXPECT_FLOAT_EQ(left.back(), 0.5f);
}

struct EqCase {
    const char *name;
    double probeHz;
    double expectDb;
    double toleranceDb;
};

class PeakingBand : public AudioLib, public ::testing::WithParamInterface<EqCase> {};

TEST_P(PeakingBand, At1kHzPlus12dB)
{
    const auto &c = GetParam();
    const HSTREAM s = toneStream(c.probeHz, 0.25, kRate);
    const HFX eq = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, -1);
    ASSERT_NE(eq, 0u);
    BASS_BFX_PEAKEQ p{0, 1.0f, 0.0f, 1000.0f, 12.0f, BASS_BFX_CHANALL};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &p));
    EXPECT_NEAR(gainAt(s, c.probeHz), c.expectDb, c.toleranceDb);
}

INSTANTIATE_TEST_SUITE_P(Probes, PeakingBand,
                         ::testing::Values(EqCase{"centre", 1000, 12.0, 0.1}, EqCase{"far_below", 100, 0.0, 0.3},
                                           EqCase{"far_above", 10000, 0.0, 0.3},
                                           // one octave wide: the band edges sit at half the gain in dB
                                           EqCase{"half_octave_below", 707.1, 6.0, 0.8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AudioLib, EqualizerBandsAreCreatedOnFirstSetAndActPerChannel)
{
    const HSTREAM s = toneStream(1000, 0.25, kRate);
    const HFX eq = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, -1);
    BASS_BFX_PEAKEQ p{3, 2.5f, 0.0f, 1000.0f, 0.0f, BASS_BFX_CHANALL};
    // A band that was never set cannot be read, and the block stays as it was.
    EXPECT_FALSE(BASS_FXGetParameters(eq, &p));
    EXPECT_EQ(p.fBandwidth, 2.5f);
    ASSERT_TRUE(BASS_FXSetParameters(eq, &p));
    ASSERT_TRUE(BASS_FXGetParameters(eq, &p));
    // Band 5 cuts 6 dB on the second channel only; band 3 stays flat.
    BASS_BFX_PEAKEQ cut{5, 0.0f, 2.0f, 1000.0f, -6.0f, BASS_BFX_CHAN2};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &cut));
    auto out = test::readFloat(s, 2, kRate);
    std::vector<float> left = test::channelOf(out, 2, 0), right = test::channelOf(out, 2, 1);
    left.erase(left.begin(), left.begin() + kRate / 2);
    right.erase(right.begin(), right.begin() + kRate / 2);
    EXPECT_NEAR(test::dB(test::toneAmplitude(left, 1000, kRate) / 0.25), 0.0, 0.05);
    EXPECT_NEAR(test::dB(test::toneAmplitude(right, 1000, kRate) / 0.25), -6.0, 0.1);
    BASS_BFX_PEAKEQ bad{0, 1.0f, 0.0f, 30000.0f, 3.0f, BASS_BFX_CHANALL};
    EXPECT_FALSE(BASS_FXSetParameters(eq, &bad)) << "centre above the Nyquist frequency";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

namespace {

struct Trace {
    std::vector<std::string> order;
    std::vector<float> seenPeak;
};

struct Probe {
    Trace *trace;
    const char *name;
    float scale; // applied to the buffer after recording what it saw
};

void probeDsp(HDSP, uint32_t, void *buffer, uint32_t length, void *user)
{
    auto *p = static_cast<Probe *>(user);
    auto *f = static_cast<float *>(buffer);
    float pk = 0;
    for (uint32_t i = 0; i < length / 4; ++i)
        pk = std::max(pk, std::fabs(f[i]));
    p->trace->order.push_back(p->name);
    p->trace->seenPeak.push_back(pk);
    for (uint32_t i = 0; i < length / 4; ++i)
        f[i] *= p->scale;
}

void peak16Dsp(HDSP, uint32_t, void *buffer, uint32_t length, void *user)
{
    auto *out = static_cast<int *>(user);
    auto *s = static_cast<int16_t *>(buffer);
    for (uint32_t i = 0; i < length / 2; ++i)
        *out = std::max(*out, std::abs(int(s[i])));
}

} // namespace

TEST_F(AudioLib, DspsAndEffectsRunByPriorityAndTheLastSeesTheProcessedSignal)
{
    // The input chain of a device: volume (0), equalizer (-1), a plugin-like DSP (0) set after
    // the volume, and the peak meter at -100, set first.
    const HSTREAM s = toneStream(1000, 0.5, 4800);
    Trace trace;
    Probe meter{&trace, "meter", 1.0f}, plugin{&trace, "plugin", 0.5f}, early{&trace, "early", 1.0f};
    const HDSP meterDsp = BASS_ChannelSetDSP(s, probeDsp, &meter, -100);
    const HFX vol = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
    ASSERT_NE(BASS_ChannelSetDSP(s, probeDsp, &plugin, 0), 0u);
    ASSERT_NE(BASS_ChannelSetDSP(s, probeDsp, &early, 5), 0u);
    const HFX eq = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, -1);
    BASS_BFX_VOLUME v{0, 0.5f};
    BASS_FXSetParameters(vol, &v);
    BASS_BFX_PEAKEQ p{0, 1.0f, 0.0f, 1000.0f, 6.0206f, BASS_BFX_CHANALL}; // ×2 at 1 kHz
    BASS_FXSetParameters(eq, &p);
    std::vector<float> buf(480 * 2);
    ASSERT_EQ(BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4)), 480u * 8);
    ASSERT_EQ(trace.order.size(), 3u);
    EXPECT_EQ(trace.order[0], "early");
    EXPECT_EQ(trace.order[1], "plugin");
    EXPECT_EQ(trace.order[2], "meter");
    EXPECT_NEAR(trace.seenPeak[0], 0.5, 1e-3);     // before every effect
    EXPECT_NEAR(trace.seenPeak[1], 0.25, 1e-3);    // after the volume only
    EXPECT_NEAR(test::peak(buf), trace.seenPeak[2], 1e-6); // the meter sees what comes out
    ASSERT_TRUE(BASS_ChannelRemoveDSP(s, meterDsp));
    EXPECT_FALSE(BASS_ChannelRemoveDSP(s, meterDsp));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_ChannelRemoveDSP(s, vol)) << "an effect handle is no DSP";
    trace.order.clear();
    BASS_ChannelGetData(s, buf.data(), uint32_t(buf.size() * 4));
    EXPECT_EQ(trace.order.size(), 2u);
}

TEST_F(AudioLib, DspOnASixteenBitChannelSeesSixteenBitSamples)
{
    const HSTREAM s = BASS_StreamCreate(kRate, 1, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const int16_t in[4] = {100, -20000, 300, 5};
    BASS_StreamPutData(s, in, sizeof in);
    int peak = 0;
    ASSERT_NE(BASS_ChannelSetDSP(s, peak16Dsp, &peak, -100), 0u);
    int16_t out[4];
    EXPECT_EQ(BASS_ChannelGetData(s, out, sizeof out), 8u);
    EXPECT_EQ(peak, 20000);
}

TEST_F(AudioLib, EffectsOnAMixerSourceRunWhenTheMixerPullsIt)
{
    const HSTREAM s = toneStream(1000, 0.5, 4800);
    const HFX vol = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
    BASS_BFX_VOLUME v{BASS_BFX_CHANALL, 0.25f};
    BASS_FXSetParameters(vol, &v);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    BASS_Mixer_StreamAddChannel(mixer, s, 0);
    auto out = test::readFloat(mixer, 2, 4800);
    EXPECT_NEAR(test::peak(out), 0.125, 1e-3);
    // Freeing the channel frees its effects.
    BASS_StreamFree(s);
    EXPECT_FALSE(BASS_FXGetParameters(vol, &v));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

namespace {

// The largest bend of one channel's signal: the second difference between neighbouring
// samples. A tone bends smoothly; a step in level or slope (a click) shows as a spike.
double largestBend(const std::vector<float> &mono)
{
    double bend = 0;
    for (size_t i = 1; i + 1 < mono.size(); ++i)
        bend = std::max(bend, std::fabs(double(mono[i + 1]) - 2.0 * double(mono[i]) + double(mono[i - 1])));
    return bend;
}

struct GlideCase {
    const char *name;
    float fromDb; // NAN: the band does not exist before the change
    float toDb;
    bool removed = false; // the change is the effect's removal from the channel (toDb 0)
};

class EqualizerGlide : public AudioLib, public ::testing::WithParamInterface<GlideCase> {};

} // namespace

// A running tone through a band change: the output never bends more sharply than the louder of
// the two settled tones does by itself (a click would), and it never drops out.
TEST_P(EqualizerGlide, BandChangeOnARunningToneIsSmooth)
{
    const auto &c = GetParam();
    constexpr double hz = 250, amp = 0.25;
    const HSTREAM s = toneStream(hz, amp, kRate * 2, 1);
    const HFX eq = BASS_ChannelSetFX(s, BASS_FX_BFX_PEAKEQ, -1);
    ASSERT_NE(eq, 0u);
    // A second band keeps the effect busy on every path (also when the changed one is flat).
    BASS_BFX_PEAKEQ other{1, 2.0f, 0.0f, 4000.0f, 3.0f, BASS_BFX_CHANALL};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &other));
    BASS_BFX_PEAKEQ p{0, 2.0f, 0.0f, float(hz), c.fromDb, BASS_BFX_CHANALL};
    if (!std::isnan(c.fromDb)) {
        ASSERT_TRUE(BASS_FXSetParameters(eq, &p));
    }
    std::vector<float> out = test::readFloat(s, 1, kRate / 2);
    p.fGain = c.toDb;
    if (c.removed) {
        ASSERT_TRUE(BASS_ChannelRemoveFX(s, eq));
        EXPECT_FALSE(BASS_FXGetParameters(eq, &p)) << "the handle is gone at once";
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_FALSE(BASS_ChannelRemoveFX(s, eq));
    } else {
        ASSERT_TRUE(BASS_FXSetParameters(eq, &p));
    }
    // Small reads, as a device would pull, across the change.
    for (int i = 0; i < 40; ++i) {
        auto block = test::readFloat(s, 1, 120);
        out.insert(out.end(), block.begin(), block.end());
    }
    auto rest = test::readFloat(s, 1, kRate / 2);
    out.insert(out.end(), rest.begin(), rest.end());

    const double louderDb = std::max(std::isnan(c.fromDb) ? 0.0 : double(c.fromDb), double(c.toDb));
    const double louderAmp = amp * std::pow(10.0, louderDb / 20.0);
    const double quieterDb = std::min(std::isnan(c.fromDb) ? 0.0 : double(c.fromDb), double(c.toDb));
    const double quieterAmp = amp * std::pow(10.0, quieterDb / 20.0);
    const double slope = 2.0 * std::sin(M_PI * hz / kRate);
    const double naturalBend = louderAmp * slope * slope;
    const std::vector<float> around(out.begin() + kRate / 2 - 2000, out.begin() + kRate / 2 + 6800);
    EXPECT_LE(largestBend(around), naturalBend * 1.5) << "a bend sharper than the tone's own is a click";
    // No gap: every 2 ms window around the change still carries the tone.
    for (size_t w = 0; w + 96 <= around.size(); w += 96) {
        const std::vector<float> win(around.begin() + long(w), around.begin() + long(w) + 96);
        ASSERT_GT(test::peak(win), quieterAmp * 0.5) << "window " << w;
    }
    // And the change took effect.
    const std::vector<float> settled(out.end() - kRate / 4, out.end());
    EXPECT_NEAR(test::dB(test::toneAmplitude(settled, hz, kRate) / amp), c.toDb, 0.3);
    if (c.removed) {
        // Gone from the sound: the tone passes untouched, also after the chain changes again.
        const HFX later = BASS_ChannelSetFX(s, BASS_FX_BFX_VOLUME, 0);
        ASSERT_NE(later, 0u);
        const std::vector<float> after = test::readFloat(s, 1, kRate / 4);
        EXPECT_NEAR(test::toneAmplitude(after, hz, kRate), amp, amp * 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, EqualizerGlide,
                         ::testing::Values(GlideCase{"up_3_to_12", 3.0f, 12.0f}, GlideCase{"down_12_to_minus_12", 12.0f, -12.0f},
                                           GlideCase{"new_band_at_12", NAN, 12.0f}, GlideCase{"flat_to_15", 0.0f, 15.0f},
                                           GlideCase{"15_to_flat", 15.0f, 0.0f},
                                           GlideCase{"removed_at_15", 15.0f, 0.0f, true},
                                           GlideCase{"removed_at_minus_15", -15.0f, 0.0f, true}),
                         [](const auto &info) { return std::string(info.param.name); });
