// Command-line encoders: programs started without a shell, fed in the flag word's format,
// their failures reported with their own words, stopped in order or killed after the limit;
// and the faac program with the byte order and widths the recorder sends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "audiolib/encoder.h"
#include "encode/command_line.h"
#include "encode/process_encoder.h"
#include "support.h"

using namespace audiolib::encode;
using enctest::TempDir;

namespace {

// Starts real programs through ProcessEncoder and checks what reaches their standard input and how
// their end is reported. Each start that succeeds is followed by feeding float samples and by
// finish(), and the output file, collected bytes, exit status or failure text show the outcome. An
// optional callback receives what the program writes to its standard output. The faac tests pair
// its options with the flag word, then run it directly to read its error messages.
std::unique_ptr<ProcessEncoder> start(const std::vector<std::string> &argv, uint32_t flags, SourceFormat source,
                                      std::string &error, int &code, ENCODEPROC *proc = nullptr,
                                      void *user = nullptr)
{
    return ProcessEncoder::create(source, flags, argv, proc, user, error, code);
}

TEST(ProcessEncoder, ProgramThatCannotStartFailsTheStart)
{
    std::string error;
    int code = 0;
    // One program is given by path and the other by a bare name that has to be looked up. Both
    // must fail in create itself, with a null result and BASS_ERROR_FILEOPEN, and not later while
    // feeding.
    EXPECT_FALSE(start({"/nonexistent/Encoders/faac", "-o", "x.mp4"}, BASS_ENCODE_NOHEAD, {48000, 2, SampleType::F32},
                       error, code));
    EXPECT_EQ(code, BASS_ERROR_FILEOPEN);
    EXPECT_NE(error.find("/nonexistent/Encoders/faac"), std::string::npos) << error;
    EXPECT_FALSE(start({"no-such-encoder-program"}, 0, {48000, 2, SampleType::F32}, error, code));
    EXPECT_EQ(code, BASS_ERROR_FILEOPEN);
}

TEST(ProcessEncoder, WavHeaderOnStandardInputUnlessNoHead)
{
    TempDir tmp;
    const std::string out = tmp.path("from-stdin.flac");
    std::string error;
    int code = 0;
    // The command names no rate or channel count, and BASS_ENCODE_NOHEAD is absent from the flags,
    // so ffmpeg can learn the 44100 Hz checked below only from the WAV header it is sent.
    auto enc = start({"ffmpeg", "-v", "error", "-f", "wav", "-i", "-", "-y", out},
                     BASS_ENCODE_FP_24BIT, {44100, 2, SampleType::F32}, error, code);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(44100, 2, 1.0, {997});
    // The last argument is a length in bytes, hence four for each float.
    enctest::feed(*enc, samples.data(), samples.size() * 4);
    ASSERT_TRUE(enc->finish()) << enc->failure();
    EXPECT_EQ(enc->exitStatus(), 0);
    auto info = enctest::probe(out);
    EXPECT_EQ(info["sample_rate"], "44100");
    EXPECT_NEAR(std::stod(info["duration"]), 1.0, 0.01);
    uint32_t channels = 0;
    auto decoded = enctest::decode(out, channels);
    EXPECT_GT(enctest::toneShare(decoded, channels, 0, 44100, 997), 0.99);
}

// Gathers what the callback is given: bytes grow with each call, while handle and channel keep the
// values of the latest one. The encoder is handed only its address, so it must outlive the
// encoder.
struct Collected {
    std::vector<uint8_t> bytes;
    uint32_t handle = 0, channel = 0;
};

// Appends instead of replacing, because a program's output may arrive in several pieces. The user
// pointer is the Collected object that was passed to start().
void collect(HENCODE handle, uint32_t channel, const void *buffer, uint32_t length, void *user)
{
    auto *c = static_cast<Collected *>(user);
    c->handle = handle;
    c->channel = channel;
    const auto *p = static_cast<const uint8_t *>(buffer);
    c->bytes.insert(c->bytes.end(), p, p + length);
}

TEST(ProcessEncoder, FeedsTheFlagWordsFormatAndPassesTheProgramsOutputOn)
{
    struct Case {
        uint32_t flags;
        // 0.5 is 0x4000 in 16 bits, so the bytes are 00 40, or 40 00 with BASS_ENCODE_BIGEND; in
        // 24 bits it is 0x400000. With no width flag the float itself is sent, 0x3F000000, lowest
        // byte first.
        std::vector<uint8_t> firstSample; // of 0.5 on the first channel
        size_t headerBytes;
    } cases[] = {{BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT, {0x00, 0x40}, 0},
                 {BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT | BASS_ENCODE_BIGEND, {0x40, 0x00}, 0},
                 {BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_24BIT | BASS_ENCODE_BIGEND, {0x40, 0x00, 0x00}, 0},
                 {BASS_ENCODE_NOHEAD, {0x00, 0x00, 0x00, 0x3F}, 0},
                 {BASS_ENCODE_FP_16BIT, {0x00, 0x40}, 44}};
    for (const auto &c : cases) {
        Collected got;
        std::string error;
        int code = 0;
        // cat copies its input to its output, so the callback sees exactly the bytes the encoder
        // wrote to the program.
        auto enc = start({"cat"}, c.flags, {48000, 2, SampleType::F32}, error, code, &collect, &got);
        ASSERT_TRUE(enc) << error;
        enc->setCallbackIds(7, 9);
        std::vector<float> frames(2 * 1000, 0.5f);
        enctest::feed(*enc, frames.data(), frames.size() * 4);
        // The bytes may be counted only after finish(): it ends cat's input, and the whole output
        // is expected to have been delivered when it returns.
        ASSERT_TRUE(enc->finish()) << enc->failure();
        const size_t width = c.firstSample.size();
        // For the 16-bit case with a header this is 44 + 2000 * 2 = 4044 bytes; a lost or doubled
        // block would change the total.
        ASSERT_EQ(got.bytes.size(), c.headerBytes + frames.size() * width) << std::hex << c.flags;
        EXPECT_EQ(std::vector<uint8_t>(got.bytes.begin() + long(c.headerBytes),
                                       got.bytes.begin() + long(c.headerBytes + width)),
                  c.firstSample)
            << std::hex << c.flags;
        if (c.headerBytes) {
            EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.begin() + 4), "RIFF");
        }
        EXPECT_EQ(got.handle, 7u);
        EXPECT_EQ(got.channel, 9u);
    }
}

TEST(ProcessEncoder, ProgramThatEndsEarlyStopsTheEncoderWithItsReason)
{
    std::string error;
    int code = 0;
    // The script reads 1000 bytes and quits, while a single feed below offers half a second of
    // stereo floats, 192000 bytes. Its message goes to standard error, where the encoder has to
    // pick it up for failure().
    auto enc = start({"sh", "-c", "head -c 1000 >/dev/null; echo 'cannot open the output file' >&2; exit 4"}, BASS_ENCODE_NOHEAD,
                     {48000, 2, SampleType::F32}, error, code);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(48000, 2, 0.5, {997});
    // Keep feeding until the program is gone; the pipe takes some data before it notices.
    for (int i = 0; i < 200 && enc->state() != BASS_ACTIVE_ENCODE_STOPPED; ++i)
        enctest::feed(*enc, samples.data(), samples.size() * 4);
    // The loop stops after 200 feeds at the latest, so an encoder that never noticed the exit
    // would fail here instead of hanging the test.
    EXPECT_EQ(enc->state(), uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    EXPECT_NE(enc->failure().find("exited with status 4"), std::string::npos) << enc->failure();
    EXPECT_NE(enc->failure().find("cannot open the output file"), std::string::npos) << enc->failure();
    // The program is already gone by now, and finish() must still report the failure.
    EXPECT_FALSE(enc->finish());
}

TEST(ProcessEncoder, ProgramThatIgnoresTheEndOfItsInputIsKilledAfterTheLimit)
{
    std::string error;
    int code = 0;
    // An ignored signal stays ignored across exec, so sleep disregards SIGTERM as well. It never
    // reads its input either, so closing the pipe doesn't end it and only SIGKILL does.
    auto enc = start({"sh", "-c", "trap '' TERM; exec sleep 600"}, BASS_ENCODE_NOHEAD, {48000, 2, SampleType::F32},
                     error, code);
    ASSERT_TRUE(enc) << error;
    // Set before finish(), which does the waiting; the program would otherwise sleep for ten
    // minutes.
    enc->setStopTimeout(std::chrono::milliseconds(500));
    // 200 floats are 800 bytes, little enough to fit in a pipe that nobody reads.
    std::vector<float> frames(2 * 100, 0.1f);
    enctest::feed(*enc, frames.data(), frames.size() * 4);
    EXPECT_FALSE(enc->finish());
    // Death by a signal is reported as 128 plus the signal number, as shells do; 9 is SIGKILL.
    EXPECT_EQ(enc->exitStatus(), 128 + 9);
    EXPECT_NE(enc->failure().find("killed by signal 9"), std::string::npos) << enc->failure();
}

// The recorder sends little-endian samples (no BASS_ENCODE_BIGEND) and passes -X: faac reads
// -X as "little-endian input", so the pair agrees; without -X faac reads big-endian.
TEST(FaacProgram, ByteOrderOfRawInputFollowsX)
{
    TempDir tmp;
    struct Case {
        // True exactly in the rows without BASS_ENCODE_BIGEND. The bits column repeats the width
        // of the flag word for -B, so a new row has to keep all of these in step.
        bool x;
        uint32_t flags;
        int bits;
        bool floats;
    } cases[] = {{true, BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT, 16, false},
                 {false, BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT | BASS_ENCODE_BIGEND, 16, false},
                 {true, BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_24BIT, 24, false},
                 {false, BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_32BIT | BASS_ENCODE_BIGEND, 32, false},
                 {true, BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_32BIT, 32, false},
                 {true, BASS_ENCODE_NOHEAD, 32, true}}; // the channel's own float samples
    for (const auto &c : cases) {
        // Width, -X and --float all go into the name, because three rows share 32 bits:
        // order-32.mp4, order-32-x.mp4 and order-32-x-float.mp4.
        const std::string out = tmp.path("order-" + std::to_string(c.bits) + (c.x ? "-x" : "") +
                                          (c.floats ? "-float" : "") + ".mp4");
        std::vector<std::string> argv = {enctest::faacPath(), "-b", "192", "--mpeg-vers", "2", "-P"};
        if (c.x)
            argv.push_back("-X");
        // -B 32 alone can't tell integers from floats, and the last two rows differ only in this.
        if (c.floats)
            argv.push_back("--float");
        // The empty string marks the place of the width, so 16 bits gives "-B 16 -C 2 -R 48000 -
        // -o". The list must end with -o, since the output path is appended next.
        for (const char *a : {"-B", "", "-C", "2", "-R", "48000", "-", "-o"})
            argv.push_back(*a ? a : std::to_string(c.bits));
        argv.push_back(out);
        std::string error;
        int code = 0;
        auto enc = start(argv, c.flags, {48000, 2, SampleType::F32}, error, code);
        ASSERT_TRUE(enc) << error;
        auto samples = enctest::tone(48000, 2, 1.0, {997});
        enctest::feed(*enc, samples.data(), samples.size() * 4);
        ASSERT_TRUE(enc->finish()) << enc->failure();
        uint32_t channels = 0;
        auto decoded = enctest::decode(out, channels);
        ASSERT_EQ(channels, 2u);
        // A clean exit isn't enough, as samples read in the wrong byte order would still encode,
        // but as noise. The 997 Hz tone must dominate the decoded sound.
        EXPECT_GT(enctest::toneShare(decoded, 2, 0, 48000, 997), 0.9) << out;
    }
}

TEST(FaacProgram, RefusesBadCommandLinesWithAReason)
{
    TempDir tmp;
    // Each row breaks one rule, and reason is a part of the message to find, not its full text.
    // The fourth row leaves out -P, which the others have.
    struct Case {
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {{{"-P", "-B", "12", "-", "-o", tmp.path("a.mp4")}, "invalid value \"12\" for -B"},
                 {{"-P", "-C", "2", "-"}, "no output file"},
                 {{"-P", "-q", "-", "-o", tmp.path("a.mp4")}, "unknown option -q"},
                 {{"-B", "16", "-", "-o", tmp.path("a.mp4")}, "raw input"},
                 {{"-P", "-R", "192000", "-", "-o", tmp.path("a.mp4")}, "invalid value \"192000\" for -R"}};
    for (const auto &c : cases) {
        std::vector<std::string> argv = {enctest::faacPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = enctest::run(argv);
        EXPECT_EQ(r.status, 1) << c.reason;
        // Reasons are expected on standard error, the stream whose text failure() carried in the
        // early-exit test; the help text goes to standard output with status 0.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    auto help = enctest::run({enctest::faacPath(), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-X"), std::string::npos);
}

} // namespace
