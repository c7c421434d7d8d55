// Recordings that never receive a sample (an idle input stopped again): the encoder starts and
// finishes cleanly, and the file is a complete, empty stream that the independent decoders
// accept. Memory from the allocator is filled with a non-zero pattern while these run, so that
// a writer or codec that reads a field it never set fails every time instead of by chance.
#include <gtest/gtest.h>

#include <filesystem>
#include <malloc.h>

#include "audiolib/encoder.h"
#include "recorder.h"
#include "support.h"

using namespace audiolib::encode;
using enctest::Format;

namespace {

struct EmptyCase {
    const char *label;
    Format format;
    uint32_t channels;
    uint32_t rate;
    const char *codec;
};

void PrintTo(const EmptyCase &c, std::ostream *os) { *os << c.label; }

class EmptyRecordings : public testing::TestWithParam<EmptyCase> {
protected:
    void SetUp() override { mallopt(M_PERTURB, 0xA5); }
    void TearDown() override { mallopt(M_PERTURB, 0); }
};

TEST_P(EmptyRecordings, FinishAsCompleteEmptyStreams)
{
    const auto &c = GetParam();
    enctest::TempDir tmp;
    const std::string path = tmp.path(std::string("empty.") + c.format.name);
    std::string error;
    int code = 0;
    auto enc = enctest::makeEncoder(c.format, {c.rate, c.channels, SampleType::F32}, path, error, code);
    ASSERT_TRUE(enc) << error << " (" << code << ")";
    enc->consume(nullptr, 0); // a pull that delivered nothing
    EXPECT_TRUE(enc->finish()) << enc->failure();
    EXPECT_EQ(enc->failure(), "");
    EXPECT_EQ(enc->state(), uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    ASSERT_TRUE(std::filesystem::exists(path));
    // Stopping again changes nothing.
    EXPECT_TRUE(enc->finish());

    auto info = enctest::probe(path);
    EXPECT_EQ(info["errors"], "");
    EXPECT_EQ(info["codec_name"], c.codec);
    EXPECT_EQ(info["channels"], std::to_string(c.channels));
    if (c.format.name == "opus") {
        EXPECT_EQ(info["TAG:DATE"], "2026.12.21");
    }
    uint32_t channels = 0;
    std::string decodeErrors;
    auto decoded = enctest::decode(path, channels, &decodeErrors);
    EXPECT_EQ(decodeErrors, "");
    // Nothing was recorded: at most a codec's padding frame of silence comes out.
    const uint32_t rate = c.format.name == "opus" ? 48000 : c.rate;
    EXPECT_LT(channels ? double(decoded.size()) / channels / rate : 0.0, 0.05);
    for (float s : decoded)
        ASSERT_LT(std::abs(s), 1e-3f);
}

constexpr uint32_t kLossy = 0x80040000u;
const std::string kOpus = "--bitrate 128 --date 2026.12.21";

INSTANTIATE_TEST_SUITE_P(
    Formats, EmptyRecordings,
    testing::Values(
        EmptyCase{"opus_stereo", {"opus", kOpus, kLossy}, 2, 48000, "opus"},
        EmptyCase{"opus_mono_2_5ms", {"opus", kOpus + " --framesize 2.5", kLossy}, 1, 48000, "opus"},
        EmptyCase{"opus_5_1_60ms", {"opus", kOpus + " --framesize 60", kLossy}, 6, 48000, "opus"},
        EmptyCase{"opus_resampled_44100", {"opus", kOpus, kLossy}, 2, 44100, "opus"},
        EmptyCase{"opus_hard_cbr", {"opus", kOpus + " --hard-cbr", kLossy}, 2, 48000, "opus"},
        EmptyCase{"wav", enctest::standardFormat("wav"), 2, 48000, "pcm_s16le"},
        EmptyCase{"flac", enctest::standardFormat("flac"), 2, 48000, "flac"},
        EmptyCase{"ogg", enctest::standardFormat("ogg"), 2, 48000, "vorbis"},
        EmptyCase{"mp3_stereo", enctest::standardFormat("mp3"), 2, 48000, "mp3"},
        EmptyCase{"mp3_mono", {"mp3", "-b 128", kLossy}, 1, 44100, "mp3"},
        EmptyCase{"aac", enctest::standardFormat("aac"), 2, 48000, "aac"},
        EmptyCase{"mp4", enctest::standardFormat("mp4"), 2, 48000, "aac"}),
    [](const auto &info) { return std::string(info.param.label); });

// The whole recording child: started, given no audio, stopped; it must exit normally.
TEST(EmptyRecordings, AChildThatRecordsNothingExitsCleanly)
{
    enctest::TempDir tmp;
    const std::string path = tmp.path("empty-child.opus");
    auto r = enctest::run({"/usr/bin/env", "MALLOC_PERTURB_=165", enctest::selfPath(), "--record", "opus", path, "0",
                           "0", "0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto info = enctest::probe(path);
    EXPECT_EQ(info["errors"], "");
    EXPECT_EQ(info["codec_name"], "opus");
}

} // namespace
