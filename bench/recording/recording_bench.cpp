// Figures of the recording path: the CPU time that Velmora spends to record 60 s of stereo
// 48 kHz audio in each format (push stream pulled in 64 KiB blocks → encoder), against the
// reference command-line encoder on the same input in the same run, median of 3 each; and
// what the push stream and its pulls cost alone (rec_pull_only_cpu_s).
//
// Each format is one row of kFormats: how Velmora starts its encoder on a channel and which
// command line is the reference. A recording mixer in front of the encoder comes with the
// recording engine; a row's `start` can build it and return the channel to pull.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "audiolib/audiolib.h"
#include "bench_tools.h"

using bench::cpuSeconds;

namespace {

constexpr uint32_t kRate = 48000, kChannels = 2;
constexpr double kSeconds = 60;

std::string programFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

std::string quote(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

// A signal with something for every codec to do, the same for both sides.
std::vector<float> makeInput()
{
    return bench::partialsSignal(kSeconds, kRate, kChannels, 7, {110, 220, 331, 440, 587, 880, 1320, 2637, 5274}, 0.7);
}

// The CPU time of a command line encoder run (user + system of the child), or NaN when it
// could not start or failed.
double runReference(const std::vector<std::string> &argv)
{
    const double cpu = bench::childCpuSeconds(argv);
    if (cpu < 0) {
        std::fprintf(stderr, "%s failed\n", argv.front().c_str());
        return NAN;
    }
    return cpu;
}

struct FormatBench {
    const char *name;
    const char *extension;
    // Starts Velmora's encoder on `channel` for `path`; 0 on failure.
    std::function<HENCODE(HSTREAM channel, const std::string &path)> start;
    // The reference encoder's command line for `in` (16-bit WAV) and `out`.
    std::function<std::vector<std::string>(const std::string &in, const std::string &out)> reference;
};

BASS_Encode_AAC_StartFile_t *aacStart()
{
    static void *lib = dlopen((programFolder() + "/libaudiolib_enc_aac.so").c_str(), RTLD_NOW);
    return lib ? reinterpret_cast<BASS_Encode_AAC_StartFile_t *>(dlsym(lib, "BASS_Encode_AAC_StartFile")) : nullptr;
}

// The flag words and option strings of the recording engine at 16 bit and 320 kbit/s (Opus
// 128, AAC 256) against the reference settings of the same quality.
const std::vector<FormatBench> kFormats = {
    {"wav", "wav",
     [](HSTREAM ch, const std::string &p) { return BASS_Encode_Start(ch, p.c_str(), 0x800404C4u, nullptr, nullptr); },
     [](const std::string &in, const std::string &out) { return std::vector<std::string>{"sox", in, "-b", "16", out}; }},
    {"flac", "flac",
     [](HSTREAM ch, const std::string &p) { return BASS_Encode_FLAC_StartFile(ch, "--best", 0x80040484u, p.c_str()); },
     [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"flac", "-8", "-s", "-f", "-o", out, in};
     }},
    {"mp3", "mp3",
     [](HSTREAM ch, const std::string &p) { return BASS_Encode_MP3_StartFile(ch, "-b 320", 0x80040000u, p.c_str()); },
     [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"lame", "--silent", "-b", "320", in, out};
     }},
    {"ogg", "ogg",
     [](HSTREAM ch, const std::string &p) {
         return BASS_Encode_OGG_StartFile(ch, "--bitrate=320", 0x80040000u, p.c_str());
     },
     [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"oggenc", "-Q", "-b", "320", "-o", out, in};
     }},
    {"opus", "opus",
     [](HSTREAM ch, const std::string &p) {
         return BASS_Encode_OPUS_StartFile(ch, "--bitrate 128 --date 2026.12.21", 0x80040000u, p.c_str());
     },
     [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"opusenc", "--quiet", "--bitrate", "128", in, out};
     }},
    {"aac", "aac",
     [](HSTREAM ch, const std::string &p) {
         auto start = aacStart();
         return start ? start(ch, "--vbr 0 --bitrate 256000", 0x80040484u, p.c_str()) : 0u;
     },
     [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "aac",
                                         "-b:a", "256k", out};
     }},
    {"mp4", "mp4",
     [](HSTREAM ch, const std::string &p) {
         const std::string line = programFolder() + "/Encoders/faac -b 256 --mpeg-vers 2 -P -X -B 16 -C 2 -R 48000 - -o " +
                                  quote(p);
         return BASS_Encode_Start(ch, line.c_str(), 0x80040405u, nullptr, nullptr);
     },
     [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "aac",
                                         "-b:a", "256k", out};
     }},
};

// One recording of the whole input; the CPU time of this process and of the encoder programs
// it started.
double recordOnce(const FormatBench &f, const std::vector<float> &input, const std::string &path)
{
    const HSTREAM stream =
        BASS_StreamCreate(kRate, kChannels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const double cpu0 = cpuSeconds(), child0 = cpuSeconds(RUSAGE_CHILDREN);
    const HENCODE enc = f.start(stream, path);
    if (!enc) {
        std::fprintf(stderr, "%s: the encoder did not start (error %d)\n", f.name, BASS_ErrorGetCode());
        BASS_StreamFree(stream);
        return NAN;
    }
    std::vector<uint8_t> block(65536);
    const size_t chunk = block.size() / sizeof(float);
    for (size_t off = 0; off < input.size(); off += chunk) {
        const size_t n = std::min(chunk, input.size() - off);
        BASS_StreamPutData(stream, input.data() + off, uint32_t(n * sizeof(float)));
        while (BASS_ChannelGetData(stream, block.data(), uint32_t(block.size())) + 1 > 1) {
        }
    }
    BASS_Encode_Stop(enc);
    BASS_StreamFree(stream);
    return (cpuSeconds() - cpu0) + (cpuSeconds(RUSAGE_CHILDREN) - child0);
}

// The same input through the push stream with no encoder: what the channel side costs.
double pullOnce(const std::vector<float> &input)
{
    const HSTREAM stream =
        BASS_StreamCreate(kRate, kChannels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const double cpu0 = cpuSeconds();
    std::vector<uint8_t> block(65536);
    const size_t chunk = block.size() / sizeof(float);
    for (size_t off = 0; off < input.size(); off += chunk) {
        BASS_StreamPutData(stream, input.data() + off, uint32_t(std::min(chunk, input.size() - off) * sizeof(float)));
        while (BASS_ChannelGetData(stream, block.data(), uint32_t(block.size())) + 1 > 1) {
        }
    }
    BASS_StreamFree(stream);
    return cpuSeconds() - cpu0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> only(argv + 1, argv + argc);
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    char dirName[] = "/tmp/velmora-bench-rec.XXXXXX";
    const std::string dir = mkdtemp(dirName);
    const auto input = makeInput();
    const std::string wav = dir + "/input.wav";
    if (!bench::writePcm16Wav(wav, input, kRate, kChannels)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }

    int rc = 0;
    if (only.empty()) {
        const double a = pullOnce(input), b = pullOnce(input), c = pullOnce(input);
        std::printf("rec_pull_only_cpu_s: %.3f\n", bench::median(std::vector{a, b, c}));
    }
    for (const auto &f : kFormats) {
        if (!only.empty() && std::find(only.begin(), only.end(), f.name) == only.end())
            continue;
        std::vector<double> ours, ref;
        for (int i = 0; i < 3; ++i) {
            const std::string out = dir + "/velmora." + f.extension, refOut = dir + "/reference." + f.extension;
            ours.push_back(recordOnce(f, input, out));
            ref.push_back(runReference(f.reference(wav, refOut)));
        }
        const double o = bench::median(ours), r = bench::median(ref);
        if (std::isnan(o) || std::isnan(r) || r <= 0)
            rc = 1;
        std::printf("rec_%s_cpu_s: %.3f\n", f.name, o);
        std::printf("rec_%s_cli_cpu_s: %.3f\n", f.name, r);
        std::printf("rec_%s_vs_cli: %.2f\n", f.name, o / r);
        std::fflush(stdout);
    }
    BASS_Free();
    std::filesystem::remove_all(dir);
    return rc;
}
