// Option strings as the recording engine writes them, and the ones the encoders must refuse.
#include <gtest/gtest.h>

#include "encode/options.h"

using namespace audiolib::encode;

namespace {

// Parses option strings for FLAC, MP3, Vorbis, Opus and AAC and checks the settings that come out.
// A parser returns a variant that holds either its settings struct or a std::string with the
// error, so std::get on the settings type is also a check for success: on a refused string it
// throws and the test fails. The table at the end holds strings that must produce the error
// alternative.
TEST(EncoderOptions, FlacLevels)
{
    struct Case {
        const char *options;
        int level;
    } cases[] = {{"--best", 8}, {"", 5}, {"-0", 0}, {"-8", 8}, {"--fast", 0}, {"--compression-level=3", 3},
                 {"-l 6 -V", 6}};
    for (const auto &c : cases) {
        auto r = parseFlacOptions(c.options);
        // The streamed std::get<std::string> runs only when the assertion fails, which is when the
        // variant holds the error text. Evaluated on a success it would throw.
        ASSERT_TRUE(std::holds_alternative<FlacSettings>(r)) << c.options << ": " << std::get<std::string>(r);
        EXPECT_EQ(std::get<FlacSettings>(r).level, c.level) << c.options;
    }
    // The inner quotes keep the blanks in one word and are dropped from the value, which is all
    // the text after the equals sign.
    auto tagged = std::get<FlacSettings>(parseFlacOptions("--best -T \"TITLE=Live at the Hall\""));
    ASSERT_EQ(tagged.tags.size(), 1u);
    EXPECT_EQ(tagged.tags[0].second, "Live at the Hall");
}

TEST(EncoderOptions, Mp3Modes)
{
    auto cbr = std::get<Mp3Settings>(parseMp3Options("-b 320"));
    EXPECT_EQ(cbr.mode, Mp3Settings::Mode::Cbr);
    EXPECT_EQ(cbr.bitrate, 320);
    auto attached = std::get<Mp3Settings>(parseMp3Options("-b128"));
    EXPECT_EQ(attached.bitrate, 128);
    // After -V the -b and -B values no longer select a constant rate; they land in bitrate and
    // maxBitrate while the mode stays Vbr.
    auto vbr = std::get<Mp3Settings>(parseMp3Options("-V 2 -b 96 -B 256"));
    EXPECT_EQ(vbr.mode, Mp3Settings::Mode::Vbr);
    EXPECT_EQ(vbr.vbrQuality, 2);
    EXPECT_EQ(vbr.bitrate, 96);
    EXPECT_EQ(vbr.maxBitrate, 256);
    auto abr = std::get<Mp3Settings>(parseMp3Options("--abr 192 -q 2 -m j"));
    EXPECT_EQ(abr.mode, Mp3Settings::Mode::Abr);
    EXPECT_EQ(abr.quality, 2);
    EXPECT_EQ(abr.channelMode, 'j');
}

TEST(EncoderOptions, VorbisBitRatesAndQuality)
{
    for (auto [options, kbps] : {std::pair{"--bitrate=320", 320}, {"--bitrate=960", 960}, {"-b 128", 128},
                                 {"--bitrate 64", 64}}) {
        auto s = std::get<VorbisSettings>(parseVorbisOptions(options));
        ASSERT_TRUE(s.bitrate) << options;
        EXPECT_EQ(*s.bitrate, kbps) << options;
        // Bit rate and quality are separate optionals, so giving one must leave the other empty
        // rather than filled with a default.
        EXPECT_FALSE(s.quality);
    }
    auto q = std::get<VorbisSettings>(parseVorbisOptions("-q 6.5 --managed -c ARTIST=Me"));
    EXPECT_EQ(*q.quality, 6.5);
    EXPECT_TRUE(q.managed);
    EXPECT_EQ(q.comments.at(0), (Tag{"ARTIST", "Me"}));
}

TEST(EncoderOptions, OpusBitRateAndDate)
{
    auto s = std::get<OpusSettings>(parseOpusOptions("--bitrate 128 --date 2026.12.21"));
    EXPECT_EQ(*s.bitrate, 128);
    ASSERT_EQ(s.comments.size(), 1u);
    EXPECT_EQ(s.comments[0], (Tag{"DATE", "2026.12.21"}));
    // Fractions must survive parsing. 96.5 and 2.5 are exact in binary, so comparing them with
    // equality is sound.
    auto cbr = std::get<OpusSettings>(parseOpusOptions("--bitrate 96.5 --hard-cbr --comp 5 --framesize 2.5"));
    EXPECT_EQ(*cbr.bitrate, 96.5);
    EXPECT_EQ(cbr.mode, OpusSettings::Mode::HardCbr);
    EXPECT_EQ(cbr.frameMs, 2.5);
}

TEST(EncoderOptions, AacBitRateInBitsPerSecond)
{
    // This number is kept as written, in bits per second. A kbit/s figure such as 256 is in the
    // refusal table below, so the two units can't be mixed up silently.
    auto s = std::get<AacSettings>(parseAacOptions("--vbr 0 --bitrate 256000"));
    EXPECT_EQ(s.vbr, 0);
    EXPECT_EQ(s.bitrate, 256000);
    EXPECT_EQ(std::get<AacSettings>(parseAacOptions("--vbr 4")).vbr, 4);
}

struct Refused {
    const char *format;
    const char *options;
};

class RefusedOptions : public testing::TestWithParam<Refused> {};

TEST_P(RefusedOptions, AreErrorsNotGuesses)
{
    const auto &c = GetParam();
    const std::string f = c.format;
    // A format name that matches none of the four tests goes to the AAC parser, so a new format
    // needs its own branch here before rows are added for it.
    bool refused = f == "flac" ? std::holds_alternative<std::string>(parseFlacOptions(c.options))
                 : f == "mp3"  ? std::holds_alternative<std::string>(parseMp3Options(c.options))
                 : f == "ogg"  ? std::holds_alternative<std::string>(parseVorbisOptions(c.options))
                 : f == "opus" ? std::holds_alternative<std::string>(parseOpusOptions(c.options))
                               : std::holds_alternative<std::string>(parseAacOptions(c.options));
    EXPECT_TRUE(refused) << c.format << " \"" << c.options << "\"";
}

// The rows cover unknown options, values out of range, missing values, stray words and an unclosed
// quote. "32O" ends in the letter O, so reading only the leading digits and accepting 32 would
// fail the test.
INSTANTIATE_TEST_SUITE_P(
    Strings, RefusedOptions,
    testing::Values(Refused{"flac", "--bestest"}, Refused{"flac", "-9"}, Refused{"flac", "best"},
                    Refused{"flac", "--compression-level=12"}, Refused{"mp3", "-b 512"}, Refused{"mp3", "-b"},
                    Refused{"mp3", "-b 32O"}, Refused{"mp3", "--preset insane"}, Refused{"mp3", "-m x"},
                    Refused{"ogg", "--bitrate=abc"}, Refused{"ogg", "--bitrate=320 extra"},
                    Refused{"ogg", "-q 11"}, Refused{"opus", "--bitrate"}, Refused{"opus", "--bitrate 128 --date"},
                    Refused{"opus", "--framesize 15"}, Refused{"opus", "--vbr=1"}, Refused{"aac", "--vbr 9"},
                    Refused{"aac", "--bitrate 256"}, Refused{"aac", "--bitrate \"256000"}));

} // namespace
