// The peak-measuring DSP callbacks on float and 16-bit buffers, as the audio layer calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "velmora/dsp/peak_dsp.h"
#include "velmora/dsp/peak_readout.h"

using namespace velmora::dsp;

namespace {

// Runs a buffer through the callback chosen for the channel flags, as the audio layer would.
template <typename Sample>
float RunDSP(uint32_t flags, std::vector<Sample> samples, std::atomic<float>& peak) {
    // The callback gets a writable pointer, so a copy taken beforehand is what shows that it only
    // reads.
    const std::vector<Sample> before = samples;
    DSPPROC* proc = PeakDSPForFlags(flags);
    // No stream exists here: the handle and channel are just numbers, and the length is passed in
    // bytes, as the callback expects.
    proc(1, 2, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(Sample)), &peak);
    // Byte comparison, so that NaN samples compare equal to themselves.
    EXPECT_EQ(std::memcmp(samples.data(), before.data(), samples.size() * sizeof(Sample)), 0)
        << "the DSP must not change the buffer";
    return peak.load();
}

}  // namespace

// Each row goes through the callback and then through PeakReadoutFor, so the measured value and
// the text made from it are checked together.
TEST(PeakDSP, FloatBuffersGiveTheLargestMagnitudeAndItsReadout) {
    struct Case {
        std::vector<float> samples;
        float peak;
        const char* text;
        bool red;
    };
    // The texts are 20·log10 of the peak: 0.5 gives -6.02, 1.5 gives +3.52 and 4.0 gives +12.04.
    // Exactly 1.0 is the limit, shown without a sign and not red. In the fourth row -1.5 wins over
    // 1.2 because the sign is ignored.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f, "-inf", false},
        {{0.1f, -0.5f, 0.25f}, 0.5f, "-6.0", false},
        {{0.2f, 1.0f, -0.3f}, 1.0f, "0.0", false},
        {{0.2f, -1.5f, 1.2f}, 1.5f, "+3.5", true},
        {{4.0f, 0.0f}, 4.0f, "+12.0", true},
    };
    for (const auto& c : cases) {
        // A new peak for each row is needed because the callback only raises the value; a shared
        // one would carry the largest earlier row forward.
        std::atomic<float> peak{0.0f};
        EXPECT_FLOAT_EQ(RunDSP(BASS_SAMPLE_FLOAT, c.samples, peak), c.peak);
        EXPECT_EQ(PeakReadoutFor(peak.load()), (PeakReadout{c.text, c.red})) << c.text;
    }
}

TEST(PeakDSP, SixteenBitBuffersScaleTo32767) {
    struct Case {
        std::vector<int16_t> samples;
        float peak;
        const char* text;
        bool red;
    };
    // Dividing by 32767 makes the largest positive sample exactly 1.0, so -32768 lands just above
    // it and is red. Its magnitude does not fit into 16 bits and has to be formed in a wider type.
    // The sample -16384 gives about 0.50002, still "-6.0".
    const Case cases[] = {
        {{0, 0}, 0.0f, "-inf", false},
        {{100, -16384, 16000}, 16384.0f / 32767.0f, "-6.0", false},
        {{32767, 0}, 1.0f, "0.0", false},
        {{-32768, 12}, 32768.0f / 32767.0f, "+0.0", true},
    };
    for (const auto& c : cases) {
        std::atomic<float> peak{0.0f};
        EXPECT_FLOAT_EQ(RunDSP(0u, c.samples, peak), c.peak);
        EXPECT_EQ(PeakReadoutFor(peak.load()), (PeakReadout{c.text, c.red})) << c.text;
    }
}

TEST(PeakDSP, PeakOnlyRisesUntilReset) {
    std::atomic<float> peak{0.0f};
    RunDSP<float>(BASS_SAMPLE_FLOAT, {0.8f}, peak);
    // The second buffer peaks at 0.2, below the stored 0.8, and must leave it alone. After the
    // store of 0 the same buffer does set 0.2, so a reset needs nothing but that store.
    RunDSP<float>(BASS_SAMPLE_FLOAT, {0.1f, -0.2f}, peak);
    EXPECT_FLOAT_EQ(peak.load(), 0.8f);
    peak.store(0.0f);  // the readout's left click
    RunDSP<float>(BASS_SAMPLE_FLOAT, {0.1f, -0.2f}, peak);
    EXPECT_FLOAT_EQ(peak.load(), 0.2f);
}

TEST(PeakDSP, LengthIsInBytesAndPartialSamplesAreIgnored) {
    std::atomic<float> peak{0.0f};
    std::vector<float> samples{0.25f, 0.9f};
    // Six bytes hold one whole float sample; the second must not be read.
    PeakDSPFloat(0, 0, samples.data(), 6, &peak);
    // Six bytes divided by four is one whole sample, so the result is 0.25 and not the 0.9 that
    // follows.
    EXPECT_FLOAT_EQ(peak.load(), 0.25f);

    std::atomic<float> peak16{0.0f};
    std::vector<int16_t> samples16{8192, 32767};
    // Three bytes hold one whole 16-bit sample, so 8192 counts and 32767 does not.
    PeakDSP16Bit(0, 0, samples16.data(), 3, &peak16);
    EXPECT_FLOAT_EQ(peak16.load(), 8192.0f / 32767.0f);

    std::atomic<float> untouched{0.5f};
    // An empty buffer and a null pointer with a non-zero length both have to return without
    // touching the stored peak, here 0.5.
    PeakDSPFloat(0, 0, samples.data(), 0, &untouched);
    PeakDSPFloat(0, 0, nullptr, 8, &untouched);
    EXPECT_FLOAT_EQ(untouched.load(), 0.5f);
}

TEST(PeakDSP, NotANumberSamplesDoNotPoisonThePeak) {
    std::atomic<float> peak{0.0f};
    // NaN stands both first and last, so it may neither become the starting maximum nor replace
    // 0.3 later. Comparisons with NaN are false, which makes the order of operands in a maximum
    // matter.
    RunDSP<float>(BASS_SAMPLE_FLOAT, {std::nanf(""), 0.3f, std::nanf("")}, peak);
    EXPECT_FLOAT_EQ(peak.load(), 0.3f);
}

TEST(PeakDSP, ChoosesTheVariantByTheFloatFlag) {
    EXPECT_EQ(PeakDSPForFlags(BASS_SAMPLE_FLOAT), &PeakDSPFloat);
    // The extra bit 0x40000 must not affect the choice: the float flag has to be tested as a bit,
    // not by comparing the whole word.
    EXPECT_EQ(PeakDSPForFlags(BASS_SAMPLE_FLOAT | 0x40000u), &PeakDSPFloat);
    EXPECT_EQ(PeakDSPForFlags(0), &PeakDSP16Bit);
    EXPECT_EQ(PeakDSPForFlags(0x40000u), &PeakDSP16Bit);
}

// A plain load, compare and store could overwrite a larger value that another thread wrote in
// between. This test requires the update to be one atomic raise of the maximum.
TEST(PeakDSP, ConcurrentWritersKeepTheLargestValue) {
    // Several processing threads feed one stream's peak while the interface thread reads it.
    std::atomic<float> peak{0.0f};
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&peak, t] {
            std::vector<float> buffer(256);
            for (int round = 1; round <= 2000; ++round) {
                // The values rise with every round, so the newest sample is the largest in the
                // buffer even though older ones stay until the index wraps after 256 rounds. The
                // thread number t makes the values differ between threads.
                buffer[round % buffer.size()] = static_cast<float>(round * kThreads + t) / 1e4f;
                PeakDSPFloat(0, 0, buffer.data(), buffer.size() * sizeof(float), &peak);
            }
        });
    }
    float seen = 0.0f;
    for (int i = 0; i < 1000; ++i) {
        const float now = peak.load();
        // The reads run while the threads are writing. A single atomic never shows one reader an
        // older value after a newer one, so any fall would come from a writer lowering the peak.
        EXPECT_GE(now, seen);  // never falls without a reset
        seen = now;
    }
    // The threads hold a reference to peak, and the final value is settled only once all of them
    // have ended.
    for (auto& thread : threads) thread.join();
    // The largest sample comes from the last round of thread 3: (2000 · 4 + 3) / 10000 = 0.8003.
    EXPECT_FLOAT_EQ(peak.load(), static_cast<float>(2000 * kThreads + kThreads - 1) / 1e4f);
}
