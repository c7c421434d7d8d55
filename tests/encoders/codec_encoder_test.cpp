// Every format with the option strings and flag words the recording engine passes, each file
// checked by independent decoders: ffprobe for codec, rate, channels and duration, ffmpeg's
// decoded samples for the tone in every channel (so channel order survives), flac -t, tags.
#include <gtest/gtest.h>

#include <filesystem>

#include "audiolib/encoder.h"
#include "encode/codec_encoder.h"
#include "recorder.h"
#include "support.h"

using namespace audiolib::encode;
using enctest::Format;

namespace {

// Distinct tones per channel; the fourth channel of 5.1 is the LFE, which codecs band-limit,
// so it carries a low tone.
const std::vector<double> kTones = {997, 1499, 2003, 90, 2503, 3001, 3499, 4001};

// One row describes a whole recording: the format with its options and flags, the source's layout
// and sample type, and what ffprobe must report. DecodeAsRecorded builds an encoder from it, feeds
// two seconds of tones, finishes the file, and then checks first the container's data and then the
// decoded sound.
struct CodecCase {
    Format format;
    uint32_t channels;
    uint32_t rate;
    SampleType channelType;
    const char *codec;
    const char *extension;
    int bitrateKbps; // expected stream bit rate (0: not checked)
};

// googletest finds this function by the argument's type, so it has to stay in the same namespace
// as CodecCase. The stream returns to decimal after the flags, or the channels and rate would
// print in hex.
void PrintTo(const CodecCase &c, std::ostream *os)
{
    *os << c.format.name << " \"" << c.format.options << "\" 0x" << std::hex << c.format.flags << std::dec << " "
        << c.channels << "ch " << c.rate;
}

class CodecFiles : public testing::TestWithParam<CodecCase> {};

TEST_P(CodecFiles, DecodeAsRecorded)
{
    const auto &c = GetParam();
    enctest::TempDir tmp;
    const std::string path = tmp.path(std::string("rec '$x' \"q\".") + c.extension);
    std::string error;
    int code = 0;
    auto enc = enctest::makeEncoder(c.format, {c.rate, c.channels, c.channelType}, path, error, code);
    ASSERT_TRUE(enc) << error << " (" << code << ")";
    const double seconds = 2.0;
    // Channel n carries the nth tone, so a case may have at most eight channels, the length of
    // kTones.
    auto samples = enctest::tone(c.rate, c.channels, seconds,
                                 std::vector<double>(kTones.begin(), kTones.begin() + c.channels));
    // The encoder was told its input type when it was made, so the data must match it: 2 bytes per
    // value for 16-bit input, 4 for float.
    if (c.channelType == SampleType::S16) {
        auto ints = enctest::toInt16(samples);
        enctest::feed(*enc, ints.data(), ints.size() * 2, 16384);
    } else {
        enctest::feed(*enc, samples.data(), samples.size() * 4, 65536);
    }
    // The file is complete only after finish, so nothing may probe it earlier.
    ASSERT_TRUE(enc->finish()) << enc->failure();

    auto info = enctest::probe(path);
    EXPECT_EQ(info["errors"], "");
    EXPECT_EQ(info["codec_name"], c.codec);
    EXPECT_EQ(info["channels"], std::to_string(c.channels));
    // Opus decodes at 48 kHz whatever the source rate was, so that is the rate reported; the
    // decoded length below is worked out with it too.
    EXPECT_EQ(info["sample_rate"], c.format.name == "opus" ? "48000" : std::to_string(c.rate));
    ASSERT_TRUE(info.count("duration")) << path;
    // The tolerance leaves room for the padding that lossy codecs add at the start and end.
    EXPECT_NEAR(std::stod(info["duration"]), seconds, 0.1);
    if (c.bitrateKbps) {
        // Ten percent either way: for 320 kbit/s anything from 288 to 352 passes.
        EXPECT_NEAR(std::stod(info["bit_rate"]) / 1000, c.bitrateKbps, c.bitrateKbps * 0.1);
    }
    if (c.format.name == "opus") {
        // The value comes from the --date option in kOpus, so the two have to change together.
        EXPECT_EQ(info["TAG:DATE"], "2026.12.21");
    }
    if (c.format.name == "flac") {
        auto t = enctest::run({"flac", "-t", "-s", path});
        EXPECT_EQ(t.status, 0) << t.err;
    }

    uint32_t channels = 0;
    std::string decodeErrors;
    auto decoded = enctest::decode(path, channels, &decodeErrors);
    EXPECT_EQ(decodeErrors, "");
    ASSERT_EQ(channels, c.channels);
    const uint32_t decodedRate = c.format.name == "opus" ? 48000 : c.rate;
    EXPECT_NEAR(double(decoded.size()) / channels / decodedRate, seconds, 0.1);
    // Two checks per channel: its own tone must be the strongest among those in use, which a
    // swapped pair would fail, and it must hold over 80 percent of the signal, which noise or
    // leakage from other channels would spoil.
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const std::vector<double> candidates(kTones.begin(), kTones.begin() + channels);
        EXPECT_EQ(enctest::dominantOf(decoded, channels, ch, decodedRate, candidates), kTones[ch]) << "channel " << ch;
        EXPECT_GT(enctest::toneShare(decoded, channels, ch, decodedRate, kTones[ch]), 0.8) << "channel " << ch;
    }
}

Format fmt(const std::string &name, const std::string &options, uint32_t flags) { return {name, options, flags}; }

// These are base words; each case adds the flag for the bit depth it wants, if any.
constexpr uint32_t kLossy = 0x80040000u; // MP3, Ogg Vorbis, Opus
constexpr uint32_t kFlacAac = 0x80040480u;
constexpr uint32_t kMp4 = 0x80040401u;
const std::string kOpus = "--bitrate 128 --date 2026.12.21";

// The bit depth, channel count and rate are spelled out in the options, so each case has to repeat
// the values it uses for its source and its bit-depth flag.
std::string faacOptions(int kbps, int bits, int channels, int rate)
{
    return "-b " + std::to_string(kbps) + " --mpeg-vers 2 -P -X -B " + std::to_string(bits) + " -C " +
           std::to_string(channels) + " -R " + std::to_string(rate);
}

// The rows vary layout, rate, input type and bit depth for each format; the six-channel ones
// exercise channel order including the LFE. For mp4 the third number's partner in faacOptions, 16,
// 24 or 32, agrees with the flag, and 16-bit input needs no such flag.
INSTANTIATE_TEST_SUITE_P(
    Formats, CodecFiles,
    testing::Values(
        CodecCase{fmt("flac", "--best", kFlacAac | BASS_ENCODE_FP_16BIT), 2, 44100, SampleType::F32, "flac", "flac", 0},
        CodecCase{fmt("flac", "--best", kFlacAac | BASS_ENCODE_FP_24BIT), 6, 96000, SampleType::F32, "flac", "flac", 0},
        CodecCase{fmt("flac", "--best", kFlacAac), 1, 48000, SampleType::S16, "flac", "flac", 0},
        CodecCase{fmt("mp3", "-b 320", kLossy), 2, 44100, SampleType::F32, "mp3", "mp3", 320},
        CodecCase{fmt("mp3", "-b 128", kLossy), 1, 48000, SampleType::F32, "mp3", "mp3", 128},
        CodecCase{fmt("mp3", "-b 320", kLossy), 2, 48000, SampleType::S16, "mp3", "mp3", 320},
        CodecCase{fmt("ogg", "--bitrate=320", kLossy), 2, 48000, SampleType::F32, "vorbis", "ogg", 0},
        CodecCase{fmt("ogg", "--bitrate=960", kLossy), 6, 48000, SampleType::F32, "vorbis", "ogg", 0},
        CodecCase{fmt("ogg", "--bitrate=320", kLossy), 1, 44100, SampleType::F32, "vorbis", "ogg", 0},
        CodecCase{fmt("opus", kOpus, kLossy), 2, 48000, SampleType::F32, "opus", "opus", 0},
        CodecCase{fmt("opus", kOpus, kLossy), 6, 48000, SampleType::F32, "opus", "opus", 0},
        CodecCase{fmt("opus", kOpus, kLossy), 1, 48000, SampleType::S16, "opus", "opus", 0},
        CodecCase{fmt("aac", "--vbr 0 --bitrate 256000", kFlacAac | BASS_ENCODE_FP_16BIT), 2, 48000, SampleType::F32,
                  "aac", "aac", 256},
        CodecCase{fmt("aac", "--vbr 0 --bitrate 384000", kFlacAac), 6, 48000, SampleType::F32, "aac", "aac", 0},
        CodecCase{fmt("aac", "--vbr 0 --bitrate 128000", kFlacAac | BASS_ENCODE_FP_16BIT), 1, 96000,
                  SampleType::F32, "aac", "aac", 0},
        CodecCase{fmt("mp4", faacOptions(256, 16, 2, 48000), kMp4 | BASS_ENCODE_FP_16BIT), 2, 48000,
                  SampleType::F32, "aac", "mp4", 256},
        CodecCase{fmt("mp4", faacOptions(256, 24, 2, 44100), kMp4 | BASS_ENCODE_FP_24BIT), 2, 44100,
                  SampleType::F32, "aac", "mp4", 0},
        CodecCase{fmt("mp4", faacOptions(256, 32, 2, 96000), kMp4 | BASS_ENCODE_FP_32BIT), 2, 96000,
                  SampleType::F32, "aac", "mp4", 0},
        CodecCase{fmt("mp4", faacOptions(320, 16, 6, 48000), kMp4 | BASS_ENCODE_FP_16BIT), 6, 48000,
                  SampleType::F32, "aac", "mp4", 0},
        CodecCase{fmt("mp4", faacOptions(128, 16, 1, 48000), kMp4), 1, 48000, SampleType::S16, "aac", "mp4", 0}));

TEST(CodecEncoders, FormatsACodecCannotTakeFailTheStartAndLeaveNoFile)
{
    enctest::TempDir tmp;
    // Each row breaks one limit of its codec: MP3 takes two channels, FLAC eight, and AAC rates up
    // to 96 kHz.
    struct Case {
        Format format;
        uint32_t channels;
        uint32_t rate;
    } cases[] = {{fmt("mp3", "-b 320", kLossy), 6, 48000},
                 {fmt("flac", "--best", kFlacAac), 9, 48000},
                 {fmt("aac", "--vbr 0 --bitrate 256000", kFlacAac), 2, 192000}};
    for (const auto &c : cases) {
        const std::string path = tmp.path("refused." + c.format.name);
        std::string error;
        int code = 0;
        auto enc = enctest::makeEncoder(c.format, {c.rate, c.channels, SampleType::F32}, path, error, code);
        EXPECT_FALSE(enc) << c.format.name << " " << c.channels << "ch " << c.rate;
        EXPECT_EQ(code, BASS_ERROR_FORMAT) << c.format.name;
        EXPECT_FALSE(error.empty());
        // A refused start must not leave an empty file behind that would look like a recording.
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

} // namespace
