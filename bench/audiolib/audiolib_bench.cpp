// Aims: the audio layer's figures.
//   chain_vs_sox   CPU time of 60 s of 44100 Hz stereo float through the route chain the
//                  program builds, pulled at 48000 Hz, over the CPU time of sox converting the
//                  same 60 s from a WAV file with its high-quality rate effect (medians of 5).
//   mixer16_xrt    real-time factor of one mixer with 16 stereo sources at mixed rates.
//   fft4096_us     microseconds per BASS_ChannelGetData with BASS_DATA_FFT4096 (stereo float).
//   pull_allocs    heap allocations during 10 s of steady pulling through the chain.
// Usage: audiolib_bench [sox executable]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_tools.h"
#include "audiolib/audiolib.h"


namespace {

constexpr uint32_t kInRate = 44100;
constexpr uint32_t kOutRate = 48000;
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

using bench::cpuSeconds;
using bench::median;
using bench::writeFloatWav;

std::vector<float> testSignal(uint32_t frames, uint32_t rate)
{
    // Two tones and a little noise-like detail, so that nothing is trivially compressible.
    std::vector<float> s(size_t(frames) * 2);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float n = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23) * 0.01f;
        s[2 * i] = float(0.4 * std::sin(2 * M_PI * 1000.0 * i / rate)) + n;
        s[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 440.0 * i / rate)) - n;
    }
    return s;
}

// CPU seconds of one sox run (the child's user + system time), or a negative value.
double soxRun(const std::string &sox, const std::string &wav)
{
    return bench::childCpuSeconds({sox, "-q", wav, "-n", "rate", "-h", std::to_string(kOutRate)});
}

// The route chain of one input on one output, as the program builds it.
struct Chain {
    HSTREAM capture, inputChannel, waveform, recorder, route, monitor, outMixer, outChannel, outRecorder, outWaveform,
        device;
    Chain()
    {
        capture = BASS_StreamCreate(kInRate, 2, kDecodeFloat, STREAMPROC_PUSH, nullptr);
        HFX vol = BASS_ChannelSetFX(capture, BASS_FX_BFX_VOLUME, 0);
        BASS_BFX_VOLUME v{0, 1.0f};
        BASS_FXSetParameters(vol, &v);
        inputChannel = BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE, nullptr);
        waveform = BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        recorder = BASS_Split_StreamCreate(capture, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        route = BASS_Split_StreamCreate(inputChannel, BASS_STREAM_DECODE, nullptr);
        monitor = BASS_Split_StreamCreate(inputChannel, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        const uint32_t mixFlags = kDecodeFloat | BASS_MIXER_POSEX | BASS_MIXER_RESUME;
        outMixer = BASS_Mixer_StreamCreate(kOutRate, 2, mixFlags);
        BASS_Mixer_StreamAddChannel(outMixer, route, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER);
        const float identity[4] = {1, 0, 0, 1};
        BASS_Mixer_ChannelSetMatrix(route, identity);
        const BASS_MIXER_NODE nodes[2] = {{0, 0.0f}, {BASS_ChannelSeconds2Bytes(route, 1.0), 1.0f}};
        BASS_Mixer_ChannelSetEnvelope(route, BASS_MIXER_ENV_VOL, nodes, 2);
        HFX outVol = BASS_ChannelSetFX(outMixer, BASS_FX_BFX_VOLUME, 0);
        BASS_FXSetParameters(outVol, &v);
        outChannel = BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE, nullptr);
        outRecorder = BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        outWaveform = BASS_Split_StreamCreate(outMixer, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
        device = BASS_Mixer_StreamCreate(kOutRate, 2, mixFlags);
        BASS_Mixer_StreamAddChannel(device, outChannel, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_BUFFER);
    }
    ~Chain()
    {
        BASS_StreamFree(device);
        BASS_StreamFree(outMixer);
        BASS_StreamFree(capture);
    }

    // Feeds `input` in 10 ms capture blocks and pulls 10 ms device blocks until `outFrames`
    // have come out. Returns the frames pulled.
    uint64_t run(const std::vector<float> &input, uint64_t outFrames, std::vector<float> &block)
    {
        const uint32_t inBlock = kInRate / 100, outBlock = kOutRate / 100;
        uint64_t inPos = 0, pulled = 0;
        const uint64_t inFrames = input.size() / 2;
        while (pulled < outFrames) {
            const uint32_t n = uint32_t(std::min<uint64_t>(inBlock, inFrames - inPos % inFrames));
            BASS_StreamPutData(capture, input.data() + (inPos % inFrames) * 2, n * 8);
            inPos += n;
            const uint32_t got = BASS_ChannelGetData(device, block.data(), outBlock * 8);
            if (got == uint32_t(-1))
                break;
            pulled += got / 8;
        }
        return pulled;
    }
};

struct Table {
    std::vector<float> frames;
    size_t pos = 0;
};

uint32_t tableProc(HSTREAM, void *buffer, uint32_t length, void *user)
{
    auto *t = static_cast<Table *>(user);
    auto *out = static_cast<float *>(buffer);
    const size_t samples = length / 4;
    for (size_t done = 0; done < samples;) {
        const size_t n = std::min(samples - done, t->frames.size() - t->pos);
        std::memcpy(out + done, t->frames.data() + t->pos, n * 4);
        done += n;
        t->pos = (t->pos + n) % t->frames.size();
    }
    return length;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string sox = argc > 1 ? argv[1] : "/usr/bin/sox";
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    const std::vector<float> input = testSignal(kInRate * kSeconds, kInRate);
    std::vector<float> block(size_t(kOutRate) * 2);

    // Route chain against sox.
    std::vector<double> chainTimes, soxTimes;
    const std::string wav = "/tmp/velmora-bench-" + std::to_string(getpid()) + ".wav";
    if (!writeFloatWav(wav, input, kInRate)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        Chain chain;
        const double t0 = cpuSeconds(RUSAGE_SELF);
        chain.run(input, uint64_t(kOutRate) * kSeconds, block);
        chainTimes.push_back(cpuSeconds(RUSAGE_SELF) - t0);
        const double s = soxRun(sox, wav);
        if (s < 0) {
            std::fprintf(stderr, "sox failed: %s\n", sox.c_str());
            std::remove(wav.c_str());
            return 1;
        }
        soxTimes.push_back(s);
    }
    std::remove(wav.c_str());

    // Allocations during 10 s of steady pulling after a warm-up.
    uint64_t allocs;
    {
        Chain chain;
        chain.run(input, kOutRate * 2, block);
        bench::startCountingAllocations();
        chain.run(input, kOutRate * 10, block);
        allocs = bench::stopCountingAllocations();
    }

    // One mixer, 16 stereo sources at mixed rates.
    double xrt;
    {
        const uint32_t rates[] = {44100, 48000, 96000, 32000, 22050, 88200, 192000, 16000};
        std::vector<Table> tables(16);
        const HSTREAM mixer = BASS_Mixer_StreamCreate(kOutRate, 2, kDecodeFloat);
        for (int i = 0; i < 16; ++i) {
            const uint32_t rate = rates[i % 8];
            tables[size_t(i)].frames = testSignal(rate / 10, rate);
            const HSTREAM s = BASS_StreamCreate(rate, 2, kDecodeFloat, tableProc, &tables[size_t(i)]);
            BASS_Mixer_StreamAddChannel(mixer, s, BASS_MIXER_CHAN_MATRIX);
        }
        const uint32_t seconds = 20;
        const double t0 = cpuSeconds(RUSAGE_SELF);
        for (uint32_t done = 0; done < kOutRate * seconds;) {
            const uint32_t got = BASS_ChannelGetData(mixer, block.data(), 1024 * 8);
            if (got == 0 || got == uint32_t(-1))
                break;
            done += got / 8;
        }
        xrt = seconds / (cpuSeconds(RUSAGE_SELF) - t0);
        BASS_StreamFree(mixer);
    }

    // FFT reads on a stereo float channel.
    double fftUs;
    {
        Table t;
        t.frames = testSignal(kOutRate, kOutRate);
        const HSTREAM s = BASS_StreamCreate(kOutRate, 2, kDecodeFloat, tableProc, &t);
        std::vector<float> mags(2048);
        for (int i = 0; i < 200; ++i)
            BASS_ChannelGetData(s, mags.data(), BASS_DATA_FFT4096);
        const int calls = 5000;
        const bench::Stopwatch watch;
        for (int i = 0; i < calls; ++i)
            BASS_ChannelGetData(s, mags.data(), BASS_DATA_FFT4096);
        fftUs = watch.us() / calls;
    }
    BASS_Free();

    const double chain = median(chainTimes), soxT = median(soxTimes);
    std::printf("chain_cpu_s: %.3f\n", chain);
    std::printf("sox_cpu_s: %.3f\n", soxT);
    std::printf("mixer16_xrt: %.0f\n", xrt);
    std::printf("fft4096_us: %.1f\n", fftUs);
    std::printf("pull_allocs: %llu\n", static_cast<unsigned long long>(allocs));
    std::printf("chain_vs_sox: %.2f\n", chain / soxT);
    return 0;
}
