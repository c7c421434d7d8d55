// The WAV writer: every sample format and layout as ffprobe reads it, the switch to RF64, the
// RIFF limit without it, and a header that is current while the recording runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audiolib/encoder.h"
#include "encode/wav_encoder.h"
#include "support.h"

using namespace audiolib::encode;
using enctest::TempDir;

namespace {

// One row of the format table: the source's channels and sample type and the encoder flags go in,
// and the codec and layout names that ffprobe should report come out.
struct WavCase {
    uint32_t flags;
    uint32_t channels;
    SampleType channelType;
    const char *codec;
    const char *layout; // expected channel layout, "" when not checked
};

class WavFormats : public testing::TestWithParam<WavCase> {};

// Each row writes 1.5 s through the encoder, then checks the file twice: the header as ffprobe
// describes it, and the samples as ffmpeg decodes them.
TEST_P(WavFormats, DecodeWithTheirFormatAndLayout)
{
    const auto &c = GetParam();
    TempDir tmp;
    const std::string path = tmp.path("rec.wav");
    const SourceFormat source{44100, c.channels, c.channelType};
    std::string error;
    auto enc = WavEncoder::create(source, c.flags, path, error);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(44100, c.channels, 1.5, {997});
    if (c.channelType == SampleType::S16) {
        auto ints = enctest::toInt16(samples);
        // With 3 channels a block is 26462 bytes, which is 4410 whole frames of 6 bytes plus one
        // sample. Block ends therefore drift through the frame, and the encoder has to join frames
        // split across calls.
        enctest::feed(*enc, ints.data(), ints.size() * 2, 4410 * 2 * c.channels + 2); // odd blocks
    } else {
        enctest::feed(*enc, samples.data(), samples.size() * 4);
    }
    ASSERT_TRUE(enc->finish()) << enc->failure();

    auto info = enctest::probe(path);
    EXPECT_EQ(info["errors"], "");
    EXPECT_EQ(info["codec_name"], c.codec);
    EXPECT_EQ(info["channels"], std::to_string(c.channels));
    EXPECT_EQ(info["sample_rate"], "44100");
    // 1.5 s is 66150 frames, and the tolerance of 0.001 s is about 44 of them. The decoded size
    // below is compared exactly.
    EXPECT_NEAR(std::stod(info["duration"]), 1.5, 0.001);
    if (*c.layout) {
        EXPECT_EQ(info["channel_layout"], c.layout);
    }
    uint32_t channels = 0;
    auto decoded = enctest::decode(path, channels);
    ASSERT_EQ(channels, c.channels);
    EXPECT_EQ(decoded.size(), samples.size());
    // The last channel is measured because an error in the sample width or channel order would
    // disturb it. 997 Hz fits a whole number of cycles into the one-second window of toneShare().
    EXPECT_GT(enctest::toneShare(decoded, channels, channels - 1, 44100, 997), 0.99);
}

constexpr uint32_t kWav = 0x800404C0u; // as the recording engine starts WAV files

// Without a depth flag the file keeps the source's sample type, so F32 gives pcm_f32le and S16
// gives pcm_s16le. A depth flag converts, even from S16 up to 24 bits. The last three rows use
// BASS_ENCODE_PCM in place of kWav.
INSTANTIATE_TEST_SUITE_P(
    FlagWords, WavFormats,
    testing::Values(WavCase{kWav | BASS_ENCODE_FP_16BIT, 2, SampleType::F32, "pcm_s16le", "stereo"},
                    WavCase{kWav | BASS_ENCODE_FP_24BIT, 2, SampleType::F32, "pcm_s24le", "stereo"},
                    WavCase{kWav | BASS_ENCODE_FP_32BIT, 2, SampleType::F32, "pcm_s32le", "stereo"},
                    WavCase{kWav, 2, SampleType::F32, "pcm_f32le", "stereo"},
                    WavCase{kWav | BASS_ENCODE_FP_24BIT, 6, SampleType::F32, "pcm_s24le", "5.1"},
                    WavCase{kWav | BASS_ENCODE_FP_16BIT, 1, SampleType::F32, "pcm_s16le", "mono"},
                    WavCase{kWav | BASS_ENCODE_FP_16BIT, 8, SampleType::F32, "pcm_s16le", "7.1"},
                    WavCase{kWav | BASS_ENCODE_FP_24BIT, 3, SampleType::S16, "pcm_s24le", ""}, // odd data size
                    WavCase{BASS_ENCODE_PCM | BASS_ENCODE_FP_8BIT, 1, SampleType::F32, "pcm_u8", ""},
                    WavCase{BASS_ENCODE_PCM, 2, SampleType::S16, "pcm_s16le", ""},
                    WavCase{BASS_ENCODE_PCM, 2, SampleType::F32, "pcm_f32le", ""}));

// Returns n characters even for a shorter file, whose missing bytes stay zero and so fail a
// comparison with a chunk name.
std::string fileStart(const std::string &path, size_t n)
{
    std::ifstream f(path, std::ios::binary);
    std::string s(n, '\0');
    f.read(s.data(), std::streamsize(n));
    return s;
}

TEST(WavWriter, BecomesRf64WhenItOutgrowsTheRiffSizes)
{
    TempDir tmp;
    const std::string path = tmp.path("long.wav");
    std::string error;
    // A RIFF limit of 100 kB stands in for 4 GiB: 1 s of 48 kHz stereo 16-bit is 192 kB.
    auto enc = WavEncoder::create({48000, 2, SampleType::F32}, kWav | BASS_ENCODE_FP_16BIT, path, error, 100000);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(48000, 2, 1.0, {997});
    // Each block is 4800 float frames, or 19200 bytes once stored as 16-bit. Five blocks make
    // 96000 bytes and six make 115200, so the limit is crossed in the middle of the feed.
    enctest::feed(*enc, samples.data(), samples.size() * 4, 4800 * 8);
    // Asked before finish(), so the switch must have happened while data was still arriving.
    EXPECT_TRUE(enc->writer().isRf64());
    ASSERT_TRUE(enc->finish()) << enc->failure();

    EXPECT_EQ(fileStart(path, 4), "RF64");
    // Bytes 12 to 15 name the first chunk after the 12-byte file header. RF64 requires ds64, which
    // holds the 64-bit sizes, to be there.
    EXPECT_EQ(fileStart(path, 16).substr(12, 4), "ds64");
    auto info = enctest::probe(path);
    EXPECT_EQ(info["errors"], "");
    EXPECT_NEAR(std::stod(info["duration"]), 1.0, 0.001);
    uint32_t channels = 0;
    auto decoded = enctest::decode(path, channels);
    EXPECT_EQ(decoded.size(), samples.size());
    EXPECT_GT(enctest::toneShare(decoded, 2, 1, 48000, 997), 0.99);
}

TEST(WavWriter, StaysRiffBelowTheLimit)
{
    TempDir tmp;
    const std::string path = tmp.path("short.wav");
    std::string error;
    // No limit is passed here, so the default applies, and 0.5 s is only 96000 bytes of samples.
    auto enc = WavEncoder::create({48000, 2, SampleType::F32}, kWav | BASS_ENCODE_FP_16BIT, path, error);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(48000, 2, 0.5, {997});
    enctest::feed(*enc, samples.data(), samples.size() * 4);
    ASSERT_TRUE(enc->finish());
    EXPECT_EQ(fileStart(path, 4), "RIFF");
    // JUNK sits at the same offset where the RF64 test finds ds64, so the header can be switched
    // in place without moving any audio.
    EXPECT_EQ(fileStart(path, 16).substr(12, 4), "JUNK"); // room kept for ds64
}

TEST(WavWriter, WithoutRf64StopsAtTheRiffLimitAndKeepsAValidFile)
{
    TempDir tmp;
    const std::string path = tmp.path("capped.wav");
    std::string error;
    // Clearing BASS_ENCODE_RF64 removes the way out at the limit, so the encoder has to stop there
    // instead.
    auto enc = WavEncoder::create({48000, 2, SampleType::F32}, (kWav & ~BASS_ENCODE_RF64) | BASS_ENCODE_FP_16BIT,
                                  path, error, 100000);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(48000, 2, 1.0, {997});
    // feed() does not look at the encoder's state and goes on delivering blocks after the stop, so
    // consume() must tolerate such calls.
    enctest::feed(*enc, samples.data(), samples.size() * 4, 4800 * 8);
    EXPECT_EQ(enc->state(), uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    EXPECT_NE(enc->failure().find(path), std::string::npos) << enc->failure();
    // The message names 4 GiB even though this test lowers the limit to 100000 bytes.
    EXPECT_NE(enc->failure().find("4 GiB limit"), std::string::npos) << enc->failure();
    EXPECT_FALSE(enc->finish());

    // The RIFF size field leaves out its own 4 bytes and the 4 of the chunk name, hence 100000 +
    // 8.
    EXPECT_LE(std::filesystem::file_size(path), 100008u);
    auto info = enctest::probe(path);
    EXPECT_EQ(info["errors"], "");
    uint32_t channels = 0;
    std::string decodeErrors;
    auto decoded = enctest::decode(path, channels, &decodeErrors);
    EXPECT_EQ(decodeErrors, "");
    EXPECT_GT(decoded.size(), 40000u); // about 0.5 s reached the file
    // An even count means that the cut fell between stereo frames and not inside one.
    EXPECT_EQ(decoded.size() % 2, 0u);
}

TEST(WavWriter, HeaderIsCurrentWhileRecording)
{
    TempDir tmp;
    const std::string path = tmp.path("live.wav");
    std::string error;
    auto enc = WavEncoder::create({48000, 2, SampleType::F32}, kWav | BASS_ENCODE_FP_16BIT, path, error);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(48000, 2, 0.2, {997});
    const size_t bytes = samples.size() * 4; // one block of 0.2 s per pull
    // Five pulls 300 ms apart spread the recording over about 1.5 s of real time.
    for (int i = 0; i < 5; ++i) {
        enctest::feed(*enc, samples.data(), bytes, bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The sixth block comes right before the copy, so a duration of 1.2 s (6 times 0.2) shows that
    // the header already counts the newest data.
    enctest::feed(*enc, samples.data(), bytes, bytes);
    // Not finished: what is on disk now is what a killed recording would leave.
    const std::string copy = tmp.path("copy.wav");
    // Probing a copy gives ffprobe a fixed state of the file while the encoder still holds the
    // original open.
    std::filesystem::copy_file(path, copy);
    auto info = enctest::probe(copy);
    EXPECT_NEAR(std::stod(info["duration"]), 1.2, 0.001);
    enc->finish();
}

TEST(WavWriter, FileDeletedWhileRecordingStopsTheEncoder)
{
    TempDir tmp;
    const std::string path = tmp.path("deleted.wav");
    std::string error;
    auto enc = WavEncoder::create({48000, 2, SampleType::F32}, kWav | BASS_ENCODE_FP_16BIT, path, error);
    ASSERT_TRUE(enc) << error;
    auto samples = enctest::tone(48000, 2, 0.1, {1000});
    const size_t bytes = samples.size() * 4;
    enctest::feed(*enc, samples.data(), bytes, bytes);
    // On Linux an open file stays writable after its name is removed, so writes do not fail by
    // themselves and the encoder has to notice the deletion.
    std::filesystem::remove(path);
    // The check runs with the once-a-second flush to disk; keep recording past it.
    for (int i = 0; i < 100 && enc->state() != BASS_ACTIVE_ENCODE_STOPPED; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        enctest::feed(*enc, samples.data(), bytes, bytes);
    }
    EXPECT_EQ(enc->state(), uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    EXPECT_EQ(enc->failure(), path + ": the file was deleted while it was being written");
}

// A failed create() returns an empty result and puts the path and the system's reason into error.
TEST(WavWriter, FileThatCannotBeCreatedIsReported)
{
    std::string error;
    auto enc = WavEncoder::create({48000, 2, SampleType::F32}, kWav, "/nonexistent-folder/x.wav", error);
    EXPECT_FALSE(enc);
    EXPECT_NE(error.find("/nonexistent-folder/x.wav: No such file or directory"), std::string::npos) << error;
}

} // namespace
