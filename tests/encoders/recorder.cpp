// Encoders by format name, and the recording child process.
#include "recorder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

#include "aac_codec.h"
#include "audiolib/encoder.h"
#include "encode/codec_encoder.h"
#include "encode/codecs.h"
#include "encode/command_line.h"
#include "encode/process_encoder.h"
#include "encode/wav_encoder.h"
#include "support.h"

using namespace audiolib::encode;

namespace enctest {

// Builds encoders from a format name and drives one in a child process. standardFormat supplies
// the option string and flag word, makeEncoder turns them into a WAV writer, a faac process or a
// codec encoder, and recordChild feeds the result blocks of a tone until they run out or the
// encoder stops. An unknown name gets the mp4 settings from standardFormat, whereas makeEncoder
// answers one with null and BASS_ERROR_ILLPARAM.
Format standardFormat(const std::string &name, uint32_t channels, uint32_t rate)
{
    const uint32_t base = 0x80040000u, fp16 = BASS_ENCODE_FP_16BIT;
    if (name == "wav")
        return {name, "", 0x800404C0u | fp16};
    if (name == "flac")
        return {name, "--best", 0x80040480u | fp16};
    if (name == "mp3")
        return {name, "-b 320", base};
    if (name == "ogg")
        return {name, "--bitrate=320", base};
    if (name == "opus")
        return {name, "--bitrate 128 --date 2026.12.21", base};
    if (name == "aac")
        return {name, "--vbr 0 --bitrate 256000", 0x80040480u | fp16};
    return {"mp4",
            "-b 320 --mpeg-vers 2 -P -X -B 16 -C " + std::to_string(channels) + " -R " + std::to_string(rate),
            0x80040401u | fp16};
}

std::shared_ptr<Encoder> makeEncoder(const Format &format, const SourceFormat &source, const std::string &path,
                                     std::string &error, int &code)
{
    code = 0;
    if (format.name == "wav") {
        // WavEncoder::create reports no code, so the one for a failure is set beforehand. It stays
        // set on success too, which means callers must go by the pointer and not by the code.
        code = BASS_ERROR_CREATE;
        return WavEncoder::create(source, format.flags, path, error);
    }
    if (format.name == "mp4") {
        // Program and output path are quoted so that blanks in them survive the split; the options
        // stay bare because they have to fall apart into separate words.
        const std::string line = quoteWord(faacPath()) + " " + format.options + " - -o " + quoteWord(path);
        auto argv = splitCommandLine(line);
        return ProcessEncoder::create(source, format.flags, *argv, nullptr, nullptr, error, code);
    }
    std::unique_ptr<CodecFactory> factory;
    if (format.name == "flac")
        factory = makeFlacFactory(format.options, error);
    else if (format.name == "mp3")
        factory = makeMp3Factory(format.options, error);
    else if (format.name == "ogg")
        factory = makeVorbisFactory(format.options, error);
    else if (format.name == "opus")
        factory = makeOpusFactory(format.options, error);
    else if (format.name == "aac")
        factory = makeAacFactory(format.options, error);
    // Null here means that no name matched or that the chosen factory function gave none.
    if (!factory) {
        code = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    return CodecEncoder::create(source, format.flags, path, *factory, error, code);
}

int recordChild(const std::string &formatName, const std::string &path, double seconds, long fileSizeLimit,
                bool realtime)
{
    if (fileSizeLimit > 0) {
        // A full disk, as a file-size limit: writes past it fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ has to be ignored before this, since its default action would end the process
        // before a write could return an error.
        rlimit lim{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    const SourceFormat source{48000, 2, SampleType::F32};
    std::string error;
    int code = 0;
    auto encoder = makeEncoder(standardFormat(formatName), source, path, error, code);
    if (!encoder) {
        std::printf("START FAILED %d: %s\n", code, error.c_str());
        return 2;
    }
    std::printf("STARTED\n");
    // Output to a pipe is held in a buffer, so without the flush a parent waiting for this line
    // wouldn't see it, and a killed child would lose it.
    std::fflush(stdout);
    const auto samples = tone(48000, 2, seconds, {997});
    const size_t block = 4800 * 2; // 0.1 s
    const auto start = std::chrono::steady_clock::now();
    // Only whole blocks are fed: 0.25 s gives two blocks of 0.1 s and the rest is dropped. With 0
    // seconds the loop doesn't run, which makes an empty recording.
    for (size_t i = 0; (i + 1) * block <= samples.size(); ++i) {
        encoder->consume(samples.data() + i * block, uint32_t(block * sizeof(float)));
        if (encoder->state() == BASS_ACTIVE_ENCODE_STOPPED)
            break;
        // Each deadline counts from the common start, so time spent in consume doesn't add up; the
        // third block waits until 300 ms.
        if (realtime)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * long(i + 1)));
    }
    // Read before finish(), so that status 3 stands for a stop during the recording and not for
    // something finish() itself ran into.
    const std::string failure = encoder->failure();
    encoder->finish();
    if (!failure.empty()) {
        std::printf("FAILED: %s\n", failure.c_str());
        return 3;
    }
    return 0;
}

} // namespace enctest
