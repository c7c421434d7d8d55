// Aims: concurrency. Device threads pull output chains, a worker pulls a recording mixer, a
// meter thread reads levels and spectra, capture threads push, while the test thread keeps
// building, rewiring and freeing routes and inputs, locking channels and changing effects.
// Run under ThreadSanitizer and AddressSanitizer in the test command; here it checks that the
// chains that are never freed keep answering and that everything ends cleanly.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "test_support.h"

using test::AudioLib;

namespace {

constexpr uint32_t kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr int kInputs = 3;
constexpr int kOutputs = 2;

// Leaves the samples alone and adds up bytes. Several threads may run it at once on the same
// counter; relaxed order is enough because only the total is read.
void countingDsp(HDSP, uint32_t, void *, uint32_t length, void *user)
{
    static_cast<std::atomic<uint64_t> *>(user)->fetch_add(length, std::memory_order_relaxed);
}

// The handles are atomic because the test thread replaces them while the capture and meter threads
// load them. The rate and the volume effect are used by the test thread alone and stay plain.
struct Input {
    std::atomic<uint32_t> push{0}, channel{0}, recorder{0}, route{0};
    uint32_t rate = 48000;
    HFX volume = 0;
};

} // namespace

TEST_F(AudioLib, GraphChangesWhileSeveralThreadsPull)
{
    std::array<Input, kInputs> inputs;
    std::array<uint32_t, kOutputs> outMixer{}, outSplit{}, device{};
    std::atomic<uint64_t> dspBytes{0};
    // Builds the part that stays for the whole test: output mixer, splitter, device mixer. Inputs
    // come and go only at the output mixer, so a device thread's handle stays valid.
    for (int o = 0; o < kOutputs; ++o) {
        outMixer[o] = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat | BASS_MIXER_POSEX | BASS_MIXER_RESUME);
        outSplit[o] = BASS_Split_StreamCreate(outMixer[o], BASS_STREAM_DECODE, nullptr);
        // BASS_MIXER_NONSTOP makes the device mixer deliver full blocks even while its source has
        // nothing, which the count of device failures relies on.
        device[o] = BASS_Mixer_StreamCreate(48000, 2, kDecodeFloat | BASS_MIXER_NONSTOP);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(device[o], outSplit[o], BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER));
        BASS_ChannelSetDSP(outMixer[o], countingDsp, &dspBytes, -100);
    }
    const uint32_t recMixer = BASS_Mixer_StreamCreate(44100, 2, kDecodeFloat);

    // One push stream feeds two splitters: one for the routes and a slave for the recording mixer,
    // which gets only what the first has pulled. The volume effect sits on the push stream, so
    // both see it. The handles are stored last, once the new chain stands.
    auto openInput = [&](Input &in, uint32_t rate) {
        in.rate = rate;
        const uint32_t p = BASS_StreamCreate(rate, 2, kDecodeFloat, STREAMPROC_PUSH, nullptr);
        const uint32_t ch = BASS_Split_StreamCreate(p, BASS_STREAM_DECODE, nullptr);
        const uint32_t rec = BASS_Split_StreamCreate(p, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        in.volume = BASS_ChannelSetFX(p, BASS_FX_BFX_VOLUME, 0);
        BASS_Mixer_StreamAddChannel(recMixer, rec, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_DOWNMIX);
        in.channel = ch;
        in.recorder = rec;
        in.push = p;
    };
    auto routeInput = [&](Input &in, int o) {
        const uint32_t ch = in.channel.load();
        // The first route of an input has to pull; one added beside another is a slave. A caller
        // that replaces a route must free the old one first, so that the count is 0 and the new
        // one pulls.
        const uint32_t flags = BASS_Split_StreamGetSplits(ch, nullptr, 0) > 0 ? BASS_STREAM_DECODE | BASS_SPLIT_SLAVE
                                                                              : BASS_STREAM_DECODE;
        const uint32_t r = BASS_Split_StreamCreate(ch, flags, nullptr);
        // Drops what piled up while no route pulled, so the new route starts with fresh data; the
        // recorder's slave still keeps those frames.
        BASS_ChannelSetPosition(ch, 0, 0);
        BASS_Mixer_StreamAddChannel(outMixer[o], r, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER);
        // Fades the route in from silence over one second. Node positions are bytes of the route:
        // 48000 frames of 8 bytes make 384000 at 48 kHz.
        const BASS_MIXER_NODE nodes[2] = {{0, 0.0f}, {BASS_ChannelSeconds2Bytes(r, 1.0), 1.0f}};
        BASS_Mixer_ChannelSetEnvelope(r, BASS_MIXER_ENV_VOL, nodes, 2);
        in.route = r;
    };
    for (int i = 0; i < kInputs; ++i) {
        openInput(inputs[i], i == 1 ? 44100 : 48000);
        routeInput(inputs[i], i % kOutputs);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> deviceFailures{0};
    std::atomic<uint64_t> devicePulls{0}, recorded{0}, readings{0};
    std::vector<std::thread> threads;
    // Capture: bursts of 10 ms into every open input, dropping the queue above two seconds.
    threads.emplace_back([&] {
        std::vector<float> burst(480 * 2, 0.25f);
        while (!stop) {
            for (auto &in : inputs) {
                // The handle is loaded once so that the query, the reset and the write go to the
                // same stream even if the input is reopened in between. Writing no data returns
                // the amount queued.
                const uint32_t p = in.push.load();
                if (BASS_StreamPutData(p, nullptr, 0) > BASS_ChannelSeconds2Bytes(p, 2.0))
                    BASS_ChannelSetPosition(p, 0, 0);
                BASS_StreamPutData(p, burst.data(), uint32_t(burst.size() * 4));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int o = 0; o < kOutputs; ++o) {
        // The output number is captured by value because the loop variable changes and ends while
        // the thread runs.
        threads.emplace_back([&, o] {
            std::vector<float> buf(480 * 2);
            while (!stop) {
                const uint32_t got = BASS_ChannelGetData(device[o], buf.data(), uint32_t(buf.size() * 4));
                if (got != buf.size() * 4)
                    ++deviceFailures;
                ++devicePulls;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    threads.emplace_back([&] {
        std::vector<float> buf(65536 / 4);
        while (!stop) {
            uint32_t got;
            while ((got = BASS_ChannelGetData(recMixer, buf.data(), 65536)) > 0 && got != uint32_t(-1))
                recorded += got;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    threads.emplace_back([&] {
        // An FFT of 4096 samples returns 2048 values, the size of this buffer.
        std::vector<float> mags(2048);
        float levels[2];
        while (!stop) {
            for (auto &in : inputs) {
                const uint32_t r = in.route.load();
                BASS_Mixer_ChannelGetLevelEx(r, levels, 0.05f, 0);
                BASS_ChannelSetAttribute(r, BASS_ATTRIB_MIXER_LATENCY, 0.02f);
                BASS_Mixer_ChannelGetData(r, mags.data(), BASS_DATA_FFT4096);
                BASS_ChannelGetData(in.recorder.load(), nullptr, 0);
                ++readings;
            }
            for (int o = 0; o < kOutputs; ++o)
                BASS_Mixer_ChannelGetData(outSplit[o], mags.data(), BASS_DATA_FFT4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The user-interface thread: rewires, frees and reopens for a few seconds.
    std::mt19937 rng(42);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int changes = 0;
    while (std::chrono::steady_clock::now() < until) {
        Input &in = inputs[rng() % kInputs];
        const int o = int(rng() % kOutputs);
        switch (rng() % 6) {
        case 0: { // move the route to an output under the locks: input first, then the outputs
            const uint32_t p = in.push.load();
            BASS_ChannelLock(p, TRUE);
            for (uint32_t m : outMixer)
                BASS_ChannelLock(m, TRUE);
            // Freed before the new route is made, so that routeInput finds no splitter left and
            // creates a pulling one. Both output mixers are locked, so neither mixes between the
            // two steps.
            BASS_StreamFree(in.route.load());
            routeInput(in, o);
            for (auto it = outMixer.rbegin(); it != outMixer.rend(); ++it)
                BASS_ChannelLock(*it, FALSE);
            BASS_ChannelLock(p, FALSE);
            break;
        }
        case 1: { // close the input entirely and open it again
            // Kept because openInput overwrites the handle. Freeing the old push stream last also
            // frees its splitters, the old route and recorder included, after the new handles are
            // in place.
            const uint32_t old = in.push.load();
            openInput(in, in.rate == 48000 ? 44100 : 48000);
            routeInput(in, o);
            BASS_StreamFree(old);
            break;
        }
        case 2: {
            BASS_BFX_VOLUME v{0, float(rng() % 100) / 100.0f};
            BASS_FXSetParameters(in.volume, &v);
            break;
        }
        case 3: {
            // The left channel passes unchanged and the right is switched on or off at random,
            // with a ramp of 0.05 seconds.
            const float m[4] = {1, 0, 0, float(rng() % 2)};
            BASS_Mixer_ChannelSetMatrixEx(in.route.load(), m, 0.05f);
            break;
        }
        case 4: {
            // The priority is -1, 0 or 1, so the DSP lands on either side of the volume effect or
            // level with it.
            const HDSP d = BASS_ChannelSetDSP(in.push.load(), countingDsp, &dspBytes, int(rng() % 3) - 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            BASS_ChannelRemoveDSP(in.push.load(), d);
            break;
        }
        case 5:
            BASS_Split_StreamReset(in.recorder.load());
            BASS_Mixer_ChannelRemove(in.recorder.load());
            BASS_Mixer_StreamAddChannel(recMixer, in.recorder.load(), BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_DOWNMIX);
            break;
        }
        ++changes;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The threads use this function's locals by reference, so they must be joined before it
    // returns; the counters are then final.
    stop = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(deviceFailures.load(), 0) << "the device mixers are never freed: each pull gives a full block";
    EXPECT_GT(devicePulls.load(), 10u);
    EXPECT_GT(recorded.load(), 0u);
    EXPECT_GT(readings.load(), 0u);
    EXPECT_GT(dspBytes.load(), 0u);
    EXPECT_GT(changes, 10) << "the graph must have changed while the threads pulled";
}
