// Figures of Velmora's whole recording path: a device stream's recorder splitter → the
// recording mixer (the recording engine's own, with its conversion) → the encoder, pulled by the
// recording's worker thread, for 60 s of stereo 48 kHz audio in each format; its CPU time over
// the reference command-line encoder's on the same input in the same run, median of 3 each.
// Prints "rec_path_<format>_vs_cli: R" plus both CPU times. Goal: R at most 1.1.
#include "velmora/engine/EngineError.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/Recording.h"

#include <audiolib/audiolib.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_tools.h"

using namespace velmora;

namespace {

constexpr uint32_t Rate = 48000, Channels = 2;
constexpr double Seconds = 60;

// Partials with slowly moving levels over low noise, the same for both sides.
std::vector<float> makeInput()
{
    return bench::partialsSignal(Seconds, Rate, Channels, 11, {98, 196, 293, 440, 659, 988, 1480, 2960, 5920}, 0.5);
}

// The CPU time of a quiet command line encoder run, or NaN when it could not start or failed.
double runReference(const std::vector<std::string> &argv)
{
    const double cpu = bench::childCpuSeconds(argv, true);
    return cpu < 0 ? NAN : cpu;
}

// An input device stream without a device: a push stream holding the whole input, read through
// a recorder splitter as the capture side would deliver it.
class BenchInput : public TInputAudioDeviceStream {
public:
    explicit BenchInput(const std::vector<float> &samples)
    {
        Channels = int32_t(::Channels);
        SourceChannel = BASS_StreamCreate(Rate, ::Channels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        Channel = SourceChannel;
        RecorderSplitChannel = BASS_Split_StreamCreate(SourceChannel, BASS_STREAM_DECODE, nullptr);
        BASS_ChannelGetInfo(SourceChannel, &ChannelInfo);
        BASS_StreamPutData(SourceChannel, samples.data(), uint32_t(samples.size() * sizeof(float)));
    }
};

// CPU seconds of one recording of the input, or NaN when it fails.
double recordOnce(const std::vector<float> &input, TEncodingPresetType type, int bitRate, const std::string &file)
{
    std::filesystem::remove(file);
    BenchInput stream(input);
    TAudioDeviceRecording &r = stream.DeviceRecording;
    r.EncodingPresetType = type;
    r.SampleRate = int32_t(Rate);
    r.Channels = 2;
    r.BitDepth = abd16bit;
    r.BitRate = bitRate;
    r.FileName = file;
    const double before = bench::cpuSeconds() + bench::cpuSeconds(RUSAGE_CHILDREN);
    try {
        recording::StartRecording(stream);
    } catch (const EAudioEngineError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return NAN;
    }
    while (BASS_StreamPutData(stream.SourceChannel, nullptr, 0) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    recording::StopRecording(stream);
    return bench::cpuSeconds() + bench::cpuSeconds(RUSAGE_CHILDREN) - before;
}

struct Row {
    const char *name;
    TEncodingPresetType type;
    int bitRate;
    const char *extension;
    std::vector<std::string> (*reference)(const std::string &in, const std::string &out);
};

const Row Rows[] = {
    {"flac", eptFLAC, 320, ".flac", [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"flac", "-8", "-s", "-f", "-o", out, in};
     }},
    {"mp3", eptLAME, 320, ".mp3", [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"lame", "--quiet", "-b", "320", in, out};
     }},
    {"ogg", eptOGGVorbis, 320, ".ogg", [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"oggenc", "-Q", "-b", "320", "-o", out, in};
     }},
    {"opus", eptOpusEnc, 128, ".opus", [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"opusenc", "--quiet", "--bitrate", "128", in, out};
     }},
    {"aac", eptAAC, 256, ".aac", [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-i", in, "-c:a", "aac", "-b:a", "256k", out};
     }},
    {"mp4", eptAACMP4, 256, ".mp4", [](const std::string &in, const std::string &out) {
         return std::vector<std::string>{"ffmpeg", "-v", "error", "-y", "-i", in, "-c:a", "aac", "-b:a", "256k", out};
     }},
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BASS_Init(0, Rate, 0, nullptr, nullptr);
    recording::InstallRecordingHooks();
    recording::LoadAACAddOn();
    const std::vector<std::string> only(argv + 1, argv + argc);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmora-rec-path-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<float> input = makeInput();
    const std::string wav = (dir / "input.wav").string();
    if (!bench::writePcm16Wav(wav, input, Rate, Channels)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }
    for (const Row &row : Rows) {
        if (!only.empty() && std::find(only.begin(), only.end(), row.name) == only.end())
            continue;
        if (row.type == eptAAC && !recording::AACAddOnPresent())
            continue;
        std::vector<double> ours, theirs;
        for (int i = 0; i < 3; ++i) {
            ours.push_back(recordOnce(input, row.type, row.bitRate, (dir / (std::string("ours") + row.extension)).string()));
            theirs.push_back(runReference(row.reference(wav, (dir / (std::string("cli") + row.extension)).string())));
        }
        const double o = bench::median(ours), t = bench::median(theirs);
        std::printf("rec_path_%s_vs_cli: %.3f\n", row.name, o / t);
        std::printf("rec_path_%s_cpu_s: %.3f\n", row.name, o);
        std::printf("rec_path_%s_cli_cpu_s: %.3f\n", row.name, t);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    BASS_Free();
    return 0;
}
