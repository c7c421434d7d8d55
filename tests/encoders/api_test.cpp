// The encoder functions of the library on real channels: push streams pulled with
// BASS_ChannelGetData, as a recording's worker pulls its mixer. Flag words and option strings
// as the recording engine passes them, handles, error codes, AUTOFREE, BASS_Free, and the
// failure text of an encoder that stopped on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <dlfcn.h>
#include <sys/resource.h>

#include "audiolib/audiolib.h"
#include "encode/command_line.h"
#include "support.h"

namespace {

// Each test starts the library afresh with one stereo float push stream, and encoders attached to
// a channel see samples only while that channel is pulled. The usual path is to start an encoder,
// pump a tone through, stop it by one of several routes, and then examine the finished file with
// outside tools.
class EncoderApi : public testing::Test {
protected:
    void SetUp() override
    {
        // The result is not checked here; a failed start shows up in the stream assertion below.
        // Device 0 needs no sound hardware, and its 44100 Hz does not bind the streams, which
        // carry their own rate.
        BASS_Init(0, 44100, 0, nullptr, nullptr);
        stream_ = makeStream(48000, 2);
        ASSERT_NE(stream_, 0u) << "the core's push streams fail (error " << BASS_ErrorGetCode() << ")";
    }
    // Freeing the library also frees the streams a test leaves behind, so tests need not release
    // stream_ themselves.
    void TearDown() override { BASS_Free(); }

    static HSTREAM makeStream(uint32_t rate, uint32_t channels)
    {
        return BASS_StreamCreate(rate, channels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    }

    // Pumps `seconds` of stereo 48 kHz through stream_ while files may not grow past `bytes`: a
    // file-size limit for the length of the pull stands in for a full disk.
    void pumpIntoAFullDisk(rlim_t bytes, double seconds)
    {
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the
        // encoder can report. The signal has to be ignored before the limit drops and restored
        // only after the limit is back.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; keeping the old hard limit is what allows raising it
        // again. The limit holds for the whole process, so nothing else should write large files
        // meanwhile.
        rlimit lim{bytes, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lim);
        pump(stream_, 48000, 2, seconds);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }

    // Puts `seconds` of tone into the stream and pulls it through, 64 KiB at a time.
    static void pump(HSTREAM stream, uint32_t rate, uint32_t channels, double seconds)
    {
        auto samples = enctest::tone(rate, channels, seconds, {997});
        // The chunk counts float values: 16384 · 4 bytes = 65536, exactly the size of the pull
        // buffer.
        const size_t chunk = 16384;
        std::vector<uint8_t> buf(65536);
        for (size_t off = 0; off < samples.size(); off += chunk) {
            const size_t n = std::min(chunk, samples.size() - off);
            BASS_StreamPutData(stream, samples.data() + off, uint32_t(n * 4));
            while (BASS_ChannelGetData(stream, buf.data(), uint32_t(buf.size())) > 0 &&
                   BASS_ChannelGetData(stream, buf.data(), 0) > 0) {
            }
        }
        // The error value is the largest 32-bit number, so adding 1 wraps it to 0, and an empty
        // pull gives 1. Both end the loop, while any real byte count continues it.
        while (BASS_ChannelGetData(stream, buf.data(), uint32_t(buf.size())) + 1 > 1) {
        }
    }

    HSTREAM stream_ = 0;
    enctest::TempDir tmp_;
};

using StartFn = HENCODE (*)(uint32_t, const char *, uint32_t, const char *);

BASS_Encode_AAC_StartFile_t *aacAddOn()
{
    // The add-on is loaded at run time, once, and never closed, so the returned function pointer
    // stays valid. A missing library or symbol gives null, which the test reports through dlerror.
    static void *lib = dlopen(AAC_ADDON_PATH, RTLD_NOW);
    return lib ? reinterpret_cast<BASS_Encode_AAC_StartFile_t *>(dlsym(lib, "BASS_Encode_AAC_StartFile")) : nullptr;
}

TEST_F(EncoderApi, EveryFormatWithTheRecordersFlagWords)
{
    ASSERT_TRUE(aacAddOn()) << dlerror();
    struct Case {
        const char *name;
        StartFn start; // null: BASS_Encode_Start
        const char *options;
        uint32_t flags;
        const char *codec;
    } cases[] = {{"wav", nullptr, "", 0x800404C0u | BASS_ENCODE_FP_24BIT, "pcm_s24le"},
                 {"flac", &BASS_Encode_FLAC_StartFile, "--best", 0x80040480u | BASS_ENCODE_FP_16BIT, "flac"},
                 {"mp3", &BASS_Encode_MP3_StartFile, "-b 320", 0x80040000u, "mp3"},
                 {"ogg", &BASS_Encode_OGG_StartFile, "--bitrate=320", 0x80040000u, "vorbis"},
                 {"opus", &BASS_Encode_OPUS_StartFile, "--bitrate 128 --date 2026.12.21", 0x80040000u, "opus"},
                 {"aac", aacAddOn(), "--vbr 0 --bitrate 256000", 0x80040480u | BASS_ENCODE_FP_16BIT, "aac"},
                 {"mp4", nullptr, "", 0x80040401u | BASS_ENCODE_FP_16BIT, "aac"}};
    for (const auto &c : cases) {
        // Every format gets its own channel, so one encoder's data and errors cannot mix with
        // another's.
        const HSTREAM stream = makeStream(48000, 2);
        // The space, quotes and dollar sign would break the name if it ever reached a shell
        // unquoted.
        const std::string path = tmp_.path(std::string("api \"$HOME\".") + c.name);
        // There are three ways to start. The StartFile functions take the path as a separate
        // argument. For WAV the whole command line is the file name and is passed bare. For faac
        // the path is one word of a command, so it has to go through quoteWord.
        HENCODE enc;
        if (c.start)
            enc = c.start(stream, c.options, c.flags, path.c_str());
        else if (std::string(c.name) == "wav")
            enc = BASS_Encode_Start(stream, path.c_str(), c.flags, nullptr, nullptr);
        else
            enc = BASS_Encode_Start(stream,
                                    (enctest::faacPath() + " -b 256 --mpeg-vers 2 -P -X -B 16 -C 2 -R 48000 - -o " +
                                     audiolib::encode::quoteWord(path))
                                        .c_str(),
                                    c.flags, nullptr, nullptr);
        ASSERT_NE(enc, 0u) << c.name << ": error " << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_Encode_IsActive(enc), uint32_t(BASS_ACTIVE_ENCODE_PLAYING));
        pump(stream, 48000, 2, 1.5);
        EXPECT_TRUE(BASS_Encode_Stop(enc));
        // After the stop the handle no longer exists, which is why 0 comes with a handle error.
        // The error code belongs to the latest call, so it is read right away.
        EXPECT_EQ(BASS_Encode_IsActive(enc), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        BASS_StreamFree(stream);

        auto info = enctest::probe(path);
        EXPECT_EQ(info["codec_name"], c.codec) << c.name;
        // An absent duration becomes "0", so the check fails with the format's name instead of
        // std::stod throwing.
        EXPECT_NEAR(std::stod(info["duration"].empty() ? "0" : info["duration"]), 1.5, 0.1) << c.name;
        uint32_t channels = 0;
        auto decoded = enctest::decode(path, channels);
        // 997 Hz is the tone pump generates; most of the first channel's energy has to be there,
        // which a file of the right length but wrong content would miss.
        EXPECT_GT(enctest::toneShare(decoded, channels, 0, 48000, 997), 0.8) << c.name;
    }
}

// Each refusal is a zero handle followed at once by its code, since the next library call may
// replace it. A refused start leaves stream_ usable for the next attempt.
TEST_F(EncoderApi, RefusalsCarryClearCodes)
{
    const std::string path = tmp_.path("refused.mp3");
    // 512 kbit/s is beyond MP3's highest rate of 320, and "high" below is not a number; both count
    // as bad parameters.
    EXPECT_EQ(BASS_Encode_MP3_StartFile(stream_, "-b 512", 0x80040000u, path.c_str()), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_Encode_OGG_StartFile(stream_, "--quality=high", 0x80040000u, path.c_str()), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_Encode_FLAC_StartFile(0xBADu, "--best", 0, path.c_str()), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // The flags decide how the text is read: here it is a command whose program is missing, giving
    // FILEOPEN. With BASS_ENCODE_PCM, below, it is a file to be made, giving CREATE.
    EXPECT_EQ(BASS_Encode_Start(stream_, "/nonexistent/Encoders/faac -o x.mp4", BASS_ENCODE_NOHEAD, nullptr, nullptr),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_Encode_Start(stream_, "/nonexistent-folder/x.wav", BASS_ENCODE_PCM, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CREATE);
    // MP3 holds at most two channels, so six are a format error and not a parameter error. The
    // unnamed stream is freed with the library in TearDown.
    EXPECT_EQ(BASS_Encode_MP3_StartFile(makeStream(48000, 6), "-b 320", 0x80040000u, path.c_str()), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_FALSE(BASS_Encode_Stop(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(EncoderApi, AutofreeCompletesTheFileWhenTheChannelGoes)
{
    const std::string path = tmp_.path("autofree.flac");
    const HENCODE enc = BASS_Encode_FLAC_StartFile(stream_, "--best", 0x80040480u | BASS_ENCODE_FP_16BIT, path.c_str());
    ASSERT_NE(enc, 0u);
    EXPECT_EQ(BASS_Encode_IsActive(stream_), uint32_t(BASS_ACTIVE_ENCODE_PLAYING)); // by channel
    pump(stream_, 48000, 2, 1.0);
    // No stop call is made: freeing the channel alone has to finish the file and retire the
    // encoder's handle.
    BASS_StreamFree(stream_);
    EXPECT_EQ(BASS_Encode_IsActive(enc), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // flac -t decodes the whole file and compares it with the stored MD5, so an unfinished header
    // or a lost last block would show.
    auto t = enctest::run({"flac", "-t", "-s", path});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NEAR(std::stod(enctest::probe(path)["duration"]), 1.0, 0.01);
}

TEST_F(EncoderApi, FreeingTheLibraryClosesOpenEncoders)
{
    const std::string wav = tmp_.path("open.wav"), ogg = tmp_.path("open.ogg");
    ASSERT_NE(BASS_Encode_Start(stream_, wav.c_str(), 0x800404C0u | BASS_ENCODE_FP_16BIT, nullptr, nullptr), 0u);
    ASSERT_NE(BASS_Encode_OGG_StartFile(stream_, "--bitrate=320", 0x80040000u, ogg.c_str()), 0u);
    pump(stream_, 48000, 2, 1.0);
    // Both encoders are still running here, and their files have to be complete when this call
    // returns. TearDown calls it again, which then merely reports that the library is not started.
    BASS_Free();
    EXPECT_NEAR(std::stod(enctest::probe(wav)["duration"]), 1.0, 0.001);
    uint32_t channels = 0;
    std::string errors;
    auto decoded = enctest::decode(ogg, channels, &errors);
    EXPECT_EQ(errors, "");
    // The decoded values are interleaved, so dividing by 2 channels and 48000 Hz gives seconds.
    EXPECT_NEAR(double(decoded.size()) / 2 / 48000, 1.0, 0.01);
}

TEST_F(EncoderApi, FailedWriteStopsTheEncoderWithTheFileAndTheReason)
{
    const std::string path = tmp_.path("limited.wav");
    const HENCODE enc = BASS_Encode_Start(stream_, path.c_str(), 0x800404C0u | BASS_ENCODE_FP_16BIT, nullptr, nullptr);
    ASSERT_NE(enc, 0u);
    // A null buffer of size 0 just asks for the length of the text, which is 0 while nothing has
    // failed.
    EXPECT_EQ(AUDIOLIB_Encode_GetErrorText(enc, nullptr, 0), 0u);
    // Two seconds of 16-bit stereo at 48 kHz need 2 · 48000 · 4 = 384000 bytes, so the limit of
    // 100000 is met after roughly half a second.
    pumpIntoAFullDisk(100000, 2.0);

    // An encoder that failed is "stopped" but not gone: its handle stays valid until
    // BASS_Encode_Stop, so the reason can still be read.
    EXPECT_EQ(BASS_Encode_IsActive(enc), uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    char text[512];
    const uint32_t n = AUDIOLIB_Encode_GetErrorText(enc, text, sizeof text);
    // The returned length does not count the terminating zero.
    EXPECT_EQ(std::string(text).size(), n);
    EXPECT_EQ(std::string(text), path + ": File too large");
    EXPECT_TRUE(BASS_Encode_Stop(enc));
    uint32_t channels = 0;
    std::string errors;
    auto decoded = enctest::decode(path, channels, &errors);
    EXPECT_EQ(errors, "");
    // 100000 bytes hold close to 50000 16-bit values; more than 40000 must survive, so only the
    // end may be lost.
    EXPECT_GT(decoded.size(), 40000u);
}

TEST_F(EncoderApi, FLACCutByAFullDiskKnowsItsLengthAndMD5)
{
    const std::string path = tmp_.path("limited.flac");
    const HENCODE enc = BASS_Encode_FLAC_StartFile(stream_, "--best", 0x80040480u | BASS_ENCODE_FP_16BIT, path.c_str());
    ASSERT_NE(enc, 0u);
    pumpIntoAFullDisk(12000, 3.0);
    EXPECT_EQ(BASS_Encode_IsActive(enc), uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    EXPECT_TRUE(BASS_Encode_Stop(enc));

    // STREAMINFO holds the samples of the frames that reached the file, and their MD5, which
    // the reference decoder checks.
    const std::string info = enctest::run({"metaflac", "--show-total-samples", "--show-md5sum", path}).out;
    // metaflac prints the sample total on the first line and the MD5 on the next, so the number
    // ends at the line break.
    const uint64_t total = std::stoull(info.substr(0, info.find('\n')));
    EXPECT_GT(total, 1000u);
    EXPECT_EQ(info.find("00000000000000000000000000000000"), std::string::npos) << info;
    uint32_t channels = 0;
    std::string errors;
    auto decoded = enctest::decode(path, channels, &errors);
    // The total counts samples per channel, while the decoded vector holds both channels, hence
    // the factor 2.
    EXPECT_EQ(decoded.size(), total * 2);
    const enctest::RunResult test = enctest::run({"flac", "-t", "-s", path});
    EXPECT_EQ(test.status, 0) << "the MD5 does not match the samples: " << test.err;
}

// The user pointer is a pair that receives the handle of the latest call and all bytes in order.
// The bytes are copied because the buffer belongs to the caller. The pair must outlive its
// encoder.
void collectBytes(HENCODE handle, uint32_t, const void *buffer, uint32_t length, void *user)
{
    auto *got = static_cast<std::pair<HENCODE, std::string> *>(user);
    got->first = handle;
    got->second.append(static_cast<const char *>(buffer), length);
}

TEST_F(EncoderApi, WithoutACommandLineTheSamplesGoToTheCallback)
{
    std::pair<HENCODE, std::string> raw, wav;
    // Null and an empty string both mean that there is no command. One encoder asks for bare
    // samples and the other keeps the header, so the two results can be compared from the same
    // pull.
    const HENCODE a =
        BASS_Encode_Start(stream_, nullptr, BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT, &collectBytes, &raw);
    const HENCODE b = BASS_Encode_Start(stream_, "", BASS_ENCODE_FP_24BIT, &collectBytes, &wav);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    pump(stream_, 48000, 2, 0.5);
    EXPECT_TRUE(BASS_Encode_Stop(stream_)); // both, by their channel
    EXPECT_EQ(raw.first, a);
    EXPECT_EQ(wav.first, b);
    // Half a second is 24000 frames; with 2 channels of 2 bytes that makes 96000 bytes. The 24-bit
    // run below has 44 + 144000 = 144044.
    EXPECT_EQ(raw.second.size(), 24000u * 2 * 2);
    EXPECT_EQ(wav.second.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.second.size(), 44 + 24000u * 2 * 3); // the plain 44-byte PCM header, then 24-bit samples
    // With neither a command nor a callback the data would have nowhere to go, so the start is
    // refused.
    EXPECT_EQ(BASS_Encode_Start(stream_, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(EncoderApi, StoppingWhileAWorkerPullsCompletesTheFile)
{
    // As a recording runs: a worker pulls the channel while the user-interface thread watches
    // the encoder and then stops it; the stop waits for the block in progress.
    const std::string path = tmp_.path("worker.flac");
    const HENCODE enc = BASS_Encode_FLAC_StartFile(stream_, "--best", 0x80040480u | BASS_ENCODE_FP_24BIT, path.c_str());
    ASSERT_NE(enc, 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread worker([&] {
        // One block is 0.05 s, or 2400 frames of 8 bytes = 19200 bytes, which fits into the pull
        // buffer in one go.
        const auto samples = enctest::tone(48000, 2, 0.05, {1000});
        std::vector<uint8_t> buf(65536);
        while (!stop) {
            BASS_StreamPutData(stream_, samples.data(), uint32_t(samples.size() * 4));
            while (BASS_ChannelGetData(stream_, buf.data(), uint32_t(buf.size())) + 1 > 1)
                ++blocks;
        }
    });
    // Forty pulls of up to 0.05 s give about 2 s of sound, which leaves room above the 1.0 s
    // demanded of the file at the end.
    while (blocks < 40)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(BASS_Encode_IsActive(enc), uint32_t(BASS_ACTIVE_ENCODE_PLAYING));
    EXPECT_EQ(AUDIOLIB_Encode_GetErrorText(enc, nullptr, 0), 0u);
    EXPECT_TRUE(BASS_Encode_Stop(enc));
    // The count is taken after the stop returns, so the 20 further pulls prove that the worker was
    // not left blocked by it.
    const int atStop = blocks;
    while (blocks < atStop + 20) // the channel goes on without its encoder
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The worker uses stream_ and the two atomics by reference, so it has to be told to end and be
    // joined before they go away.
    stop = true;
    worker.join();
    auto t = enctest::run({"flac", "-t", "-s", path});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_GT(std::stod(enctest::probe(path)["duration"]), 1.0);
}

} // namespace
