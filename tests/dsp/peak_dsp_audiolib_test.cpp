// The peak DSPs installed on real audio-layer streams: they see the processed signal (after the
// volume effect), leave the audio untouched, and stop measuring once removed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include <audiolib/core.h>
#include <audiolib/fx.h>

#include "velmora/dsp/peak_dsp.h"
#include "velmora/dsp/peak_readout.h"

using namespace velmora::dsp;

namespace {

// The library is started once for the whole suite, and each test builds its own streams through
// PushStream, which remembers them for TearDown. Nothing plays these streams: samples run through
// the volume effect and the peak callback only while Process pulls them, so the peak can be read
// as soon as Process returns.
class AudioLayerPeakTest : public ::testing::Test {
protected:
    // Device 0 is the library's "no sound" device, so no audio hardware is needed. The result is
    // kept in a static because SetUp repeats the check and fails each test with the reason.
    static void SetUpTestSuite() { initialised = BASS_Init(0, 48000, 0, nullptr, nullptr) != 0; }
    static void TearDownTestSuite() {
        if (initialised) BASS_Free();
    }

    void SetUp() override {
        ASSERT_TRUE(initialised) << "the audio layer does not start (BASS_Init error " << BASS_ErrorGetCode() << ")";
    }

    // A decoding push stream of the given sample flags.
    uint32_t PushStream(uint32_t flags) {
        const uint32_t stream =
            BASS_StreamCreate(48000, 2, flags | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        if (stream == 0) ADD_FAILURE() << "BASS_StreamCreate error " << BASS_ErrorGetCode();
        // A failed creation is also stored, as 0, and ADD_FAILURE does not end the test, so
        // callers assert that the handle is not 0 before they use it.
        streams.push_back(stream);
        return stream;
    }

    // Pushes samples and pulls them through the stream's DSP chain; returns what came out.
    template <typename Sample>
    std::vector<Sample> Process(uint32_t stream, const std::vector<Sample>& samples) {
        const auto bytes = static_cast<uint32_t>(samples.size() * sizeof(Sample));
        EXPECT_NE(BASS_StreamPutData(stream, samples.data(), bytes), static_cast<uint32_t>(-1));
        std::vector<Sample> out(samples.size());
        uint32_t got = 0;
        // One pull may return less than was asked, so the rest is requested at the offset reached
        // so far. Both the error value and 0 end the loop, which would otherwise never finish; the
        // check after it then reports the shortfall.
        while (got < bytes) {
            const uint32_t n = BASS_ChannelGetData(
                stream, reinterpret_cast<char*>(out.data()) + got, bytes - got);
            if (n == static_cast<uint32_t>(-1) || n == 0) break;
            got += n;
        }
        EXPECT_EQ(got, bytes);
        return out;
    }

    void TearDown() override {
        for (uint32_t stream : streams) BASS_StreamFree(stream);
    }

    static inline bool initialised = false;
    std::vector<uint32_t> streams;
};

}  // namespace

TEST_F(AudioLayerPeakTest, FloatStreamPeakIsMeasuredAfterTheVolume) {
    const uint32_t stream = PushStream(BASS_SAMPLE_FLOAT);
    ASSERT_NE(stream, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));

    const uint32_t volume = BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0);
    ASSERT_NE(volume, 0u) << "the volume effect is missing, error " << BASS_ErrorGetCode();
    BASS_BFX_VOLUME half{0, 0.5f};
    ASSERT_TRUE(BASS_FXSetParameters(volume, &half));

    std::atomic<float> peak{0.0f};
    // The volume effect was set with priority 0, and higher priorities are called first. The
    // expected 0.8 therefore depends on kPeakDSPPriority placing this callback after the effect.
    // The callback writes through the raw pointer to peak, so peak has to live as long as the
    // stream is pulled.
    const uint32_t dsp = BASS_ChannelSetDSP(stream, PeakDSPForFlags(info.flags), &peak,
                                            kPeakDSPPriority);
    ASSERT_NE(dsp, 0u) << BASS_ErrorGetCode();

    std::vector<float> tone(4800);
    // Every hundredth sample, starting at index 50, is -1.6. Halved it is -0.8, whose magnitude
    // 0.8 gives 20·log10(0.8) = -1.94 dB, hence the text "-1.9". A float stream carries the -1.6
    // without clipping.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 100 == 50) ? -1.6f : 0.2f;
    const auto out = Process(stream, tone);
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out[50], -0.8f, 1e-5f);         // the volume halves the signal …
    EXPECT_NEAR(peak.load(), 0.8f, 1e-5f);      // … and the peak is that of the halved signal
    EXPECT_EQ(PeakReadoutFor(peak.load()).text, "-1.9");

    ASSERT_TRUE(BASS_ChannelRemoveDSP(stream, dsp));
    peak.store(0.0f);
    // The same tone would bring the peak back to 0.8 if the callback were still in the chain, so a
    // peak that stays at 0 proves the removal.
    Process(stream, tone);
    EXPECT_EQ(peak.load(), 0.0f);
}

TEST_F(AudioLayerPeakTest, SixteenBitStreamReadsFullNegativeScaleAsAboveZero) {
    const uint32_t stream = PushStream(0);
    ASSERT_NE(stream, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    // Without the float flag the stream is 16-bit, and PeakDSPForFlags has to pick the matching
    // variant from these same flags.
    ASSERT_EQ(info.flags & BASS_SAMPLE_FLOAT, 0u);

    std::atomic<float> peak{0.0f};
    const uint32_t dsp = BASS_ChannelSetDSP(stream, PeakDSPForFlags(info.flags), &peak,
                                            kPeakDSPPriority);
    ASSERT_NE(dsp, 0u) << BASS_ErrorGetCode();

    std::vector<int16_t> samples(960, 1000);
    // The magnitude is 32768 / 32767, or about 1.00003. That is only 0.0003 dB above full scale,
    // so the text rounds to "+0.0" while the readout still turns red.
    samples[301] = -32768;
    const auto out = Process(stream, samples);
    EXPECT_EQ(out, samples);  // measured, not changed
    EXPECT_EQ(PeakReadoutFor(peak.load()), (PeakReadout{"+0.0", true}));
}

TEST_F(AudioLayerPeakTest, InstallingOnAClosedStreamFails) {
    // A stream that is gone yields no handle, which the panel keeps as "no DSP".
    const uint32_t stream = PushStream(BASS_SAMPLE_FLOAT);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_StreamFree(stream));
    // The handle was freed just above, so it is dropped here to keep TearDown from freeing it a
    // second time.
    streams.clear();
    std::atomic<float> peak{0.0f};
    EXPECT_EQ(BASS_ChannelSetDSP(stream, &PeakDSPFloat, &peak, kPeakDSPPriority), 0u);
}
