// Aims: what one read of a route's chain costs the thread that reads it, as the capture callback
// reads the "No output" mix: the chain of one 48 kHz stereo input routed to "No output" as the
// program builds it (push stream with its volume effect, input tap and its slaves, route
// splitter, output mixer with its volume effect, output tap and its slaves, pull mixer), fed and
// read in 20 ms blocks. The thread's CPU clock around the reads.
//   route_chain_read_us        microseconds per 20 ms read, caches warm (median of 5 runs)
//   route_chain_read_cold_us   the same with the caches flushed between reads by a walk over
//                              16 MiB, as the capture thread finds them after a 12-50 ms sleep
//                              on a busy machine (the walk is not counted)
//   route_chain_ns_per_frame   what a longer read adds per frame (50 ms reads against 20 ms)
// Usage: route_chain_bench
#include <time.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_tools.h"
#include "audiolib/audiolib.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr uint32_t kMixFlags = kDecodeFloat | BASS_MIXER_POSEX | BASS_MIXER_RESUME;
constexpr uint32_t kRouteSource = BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER;

double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void fadeIn(HSTREAM source)
{
    const BASS_MIXER_NODE nodes[2] = {{0, 0.0f}, {BASS_ChannelSeconds2Bytes(source, 1.0), 1.0f}};
    BASS_Mixer_ChannelSetEnvelope(source, BASS_MIXER_ENV_VOL, nodes, 2);
}

struct Chain {
    HSTREAM capture, inputTap, route, outMixer, outTap, pull;
    Chain()
    {
        const BASS_BFX_VOLUME unity{0, 1.0f};
        capture = BASS_StreamCreate(kRate, 2, kDecodeFloat, STREAMPROC_PUSH, nullptr);
        BASS_FXSetParameters(BASS_ChannelSetFX(capture, BASS_FX_BFX_VOLUME, 0), &unity);
        inputTap = BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE, nullptr);
        BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr); // waveform
        BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE | BASS_SPLIT_LIVE, nullptr); // monitor
        BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr); // recorder
        outMixer = BASS_Mixer_StreamCreate(kRate, 2, kMixFlags);
        outTap = BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE, nullptr);
        BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr); // recorder
        BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr); // waveform
        BASS_FXSetParameters(BASS_ChannelSetFX(outMixer, BASS_FX_BFX_VOLUME, 0), &unity);
        route = BASS_Split_StreamCreate(inputTap, BASS_STREAM_DECODE | BASS_SPLIT_LIVE, nullptr);
        BASS_Mixer_StreamAddChannel(outMixer, route, kRouteSource);
        fadeIn(route);
        pull = BASS_Mixer_StreamCreate(kRate, 2, kMixFlags);
        BASS_Mixer_StreamAddChannel(pull, outTap, kRouteSource);
    }
    ~Chain()
    {
        BASS_StreamFree(pull);
        BASS_StreamFree(outMixer);
        BASS_StreamFree(capture);
    }
};

// Feeds and reads `reads` blocks of `frames`; returns the thread CPU ns per read (the reads only).
double run(Chain &chain, uint32_t frames, int reads, std::vector<char> *flush)
{
    std::vector<float> block(size_t(frames) * 2), out(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        block[2 * i] = block[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / kRate));
    double spent = 0.0;
    unsigned sink = 0;
    for (int r = 0; r < reads; ++r) {
        if (flush) {
            for (size_t i = 0; i < flush->size(); i += 64)
                sink += unsigned(++(*flush)[i]);
        }
        BASS_StreamPutData(chain.capture, block.data(), frames * 8);
        const double t0 = threadNs();
        const uint32_t got = BASS_ChannelGetData(chain.pull, out.data(), frames * 8);
        spent += threadNs() - t0;
        if (got != frames * 8) {
            std::fprintf(stderr, "route_chain_bench: read %u of %u bytes\n", got, frames * 8);
            return NAN;
        }
    }
    if (sink == 1)
        std::fprintf(stderr, " ");
    return spent / reads;
}

void warmUp(Chain &chain, uint32_t frames, int reads)
{
    std::vector<float> block(size_t(frames) * 2, 0.25f), out(size_t(frames) * 2);
    for (int r = 0; r < reads; ++r) {
        BASS_StreamPutData(chain.capture, block.data(), frames * 8);
        BASS_ChannelGetData(chain.pull, out.data(), frames * 8);
    }
}

} // namespace

int main()
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    const uint32_t short20 = kRate / 50, long50 = kRate / 20;
    std::vector<double> warm, cold, perFrame;
    std::vector<char> flush(16 << 20);
    for (int i = 0; i < 5; ++i) {
        Chain chain;
        // Past the fade-in's start and the live settling (the route's first read starts at the
        // newest data and returns nothing).
        warmUp(chain, short20, 100);
        warm.push_back(run(chain, short20, 2000, nullptr));
        const double l = run(chain, long50, 2000, nullptr);
        perFrame.push_back((l - warm.back()) / double(long50 - short20));
        cold.push_back(run(chain, short20, 300, &flush));
    }
    std::printf("route_chain_read_us: %.2f\n", bench::median(warm) / 1e3);
    std::printf("route_chain_read_cold_us: %.2f\n", bench::median(cold) / 1e3);
    std::printf("route_chain_ns_per_frame: %.2f\n", bench::median(perFrame));
    BASS_Free();
    return 0;
}
