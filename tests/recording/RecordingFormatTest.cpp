// Aims: what each format hands its encoder (flag words, option strings, the external encoder's
// command line), the limits checked before a start, and the free names of recordings.
#include "velmora/recording/RecordingFileName.h"
#include "velmora/recording/RecordingFormat.h"

#include "encode/command_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::recording;

namespace {

// Checks the texts and numbers that each recording format produces, then how a recording gets its
// file name and folder. Tables of cases go through EncoderFlags, EncoderOptions and
// CheckFormatLimits, with settings() building the recordings for the last two and for the external
// encoder's command line. All comparisons are exact, so a changed flag bit, option order or
// message wording fails here. The file-name tests work on real files in a temporary folder,
// because the functions under test look at what exists on disk.
struct FlagCase {
    TEncodingPresetType type;
    TAudioBitDepth depth;
    uint32_t flags;
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(Flags, AreTheWordsTheEncodersExpect)
{
    EXPECT_EQ(EncoderFlags(GetParam().type, GetParam().depth), GetParam().flags);
}

// For WAV the depth changes only the low byte: C4, C6, C8 for 16, 24 and 32 bit, and C0 for float.
// The LAME, Vorbis and Opus rows use three different depths and still expect the same word.
INSTANTIATE_TEST_SUITE_P(
    Words, Flags,
    ::testing::Values(FlagCase{eptWAV, abd16bit, 0x800404C4}, FlagCase{eptWAV, abd24bit, 0x800404C6},
                      FlagCase{eptWAV, abd32bit, 0x800404C8}, FlagCase{eptWAV, abd32bitfloat, 0x800404C0},
                      FlagCase{eptFLAC, abd16bit, 0x80040484}, FlagCase{eptFLAC, abd24bit, 0x80040486},
                      FlagCase{eptAAC, abd32bitfloat, 0x80040480}, FlagCase{eptAACMP4, abd16bit, 0x80040405},
                      FlagCase{eptAACMP4, abd32bitfloat, 0x80040409}, FlagCase{eptLAME, abd16bit, 0x80040000},
                      FlagCase{eptOGGVorbis, abd24bit, 0x80040000}, FlagCase{eptOpusEnc, abd32bit, 0x80040000}));

// The defaults suit rows that test neither rate nor depth. Bit rate, channels and rate are all
// int, so swapped arguments still compile.
TAudioDeviceRecording settings(TEncodingPresetType type, int bitRate, int channels, int rate = 48000,
                               TAudioBitDepth depth = abd16bit)
{
    TAudioDeviceRecording r;
    r.EncodingPresetType = type;
    r.BitRate = bitRate;
    r.Channels = channels;
    r.SampleRate = rate;
    r.BitDepth = depth;
    return r;
}

struct OptionCase {
    TAudioDeviceRecording recording;
    const char *options;
};

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreTheCommandLineOptionsOfTheEncoders)
{
    // The date is passed in rather than read from the clock, which keeps the Opus row constant.
    // Month and day are padded to two digits, giving 2024.03.07.
    EXPECT_EQ(EncoderOptions(GetParam().recording, QDate(2024, 3, 7)), GetParam().options);
}

// LAME is capped, so 512 becomes 320. Vorbis scales with the channels, taking half the bit rate
// per channel in whole numbers: 320 / 2 * 6 = 960, and 257 / 2 * 5 = 128 * 5 = 640. A channel
// count of -1 gives the same result as stereo. AAC takes bits per second, hence 256000.
INSTANTIATE_TEST_SUITE_P(
    Strings, Options,
    ::testing::Values(OptionCase{settings(eptFLAC, 320, 2), "--best"},
                      OptionCase{settings(eptLAME, 512, 2), "-b 320"}, OptionCase{settings(eptLAME, 192, 2), "-b 192"},
                      OptionCase{settings(eptOGGVorbis, 320, 6), "--bitrate=960"},
                      OptionCase{settings(eptOGGVorbis, 320, 2), "--bitrate=320"},
                      OptionCase{settings(eptOGGVorbis, 320, -1), "--bitrate=320"},
                      OptionCase{settings(eptOGGVorbis, 257, 5), "--bitrate=640"},
                      OptionCase{settings(eptOpusEnc, 128, 2), "--bitrate 128 --date 2024.03.07"},
                      OptionCase{settings(eptAAC, 256, 2), "--vbr 0 --bitrate 256000"},
                      OptionCase{settings(eptWAV, 320, 2), ""}));

TEST(ExternalEncoder, CommandLineCarriesFormatAndQuotedPaths)
{
    // The channel count is -1 here, so the 6 expected after "-C" can only come from the last
    // argument of ExternalEncoderCommandLine.
    TAudioDeviceRecording r = settings(eptAACMP4, 256, -1, 48000, abd32bitfloat);
    // Blanks, quotes, '$', backquotes and backslashes in the paths stay inside their argument.
    r.FileNameActual = "/home/u/Music/a \"b\" $(rm -rf x) `id` \\ 'c'.mp4";
    // Splitting the line again undoes the quoting, so the test depends on the arguments that
    // arrive and not on the style of quotes used.
    const auto argv = audiolib::encode::splitCommandLine(ExternalEncoderCommandLine("/opt/vel mora/", r, 6));
    ASSERT_TRUE(argv);
    EXPECT_EQ(*argv, (std::vector<std::string>{"/opt/vel mora/Encoders/faac", "-b", "256", "--mpeg-vers", "2", "-P",
                                               "-X", "-B", "32", "-C", "6", "-R", "48000", "-", "-o",
                                               r.FileNameActual}));
    for (const auto &[depth, bits] : {std::pair{abd16bit, "16"}, std::pair{abd24bit, "24"}}) {
        r.BitDepth = depth;
        const auto other = audiolib::encode::splitCommandLine(ExternalEncoderCommandLine("/opt/velmora/", r, 2));
        ASSERT_TRUE(other);
        // The size is checked before indexing. Entry 8 is the value after "-B" and entry 10 the
        // value after "-C".
        ASSERT_EQ(other->size(), 16u);
        EXPECT_EQ((*other)[8], bits);
        EXPECT_EQ((*other)[10], "2");
    }
}

// An empty message means that the recording breaks no limit.
struct LimitCase {
    TAudioDeviceRecording recording;
    const char *message;
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, NameTheFirstLimitBroken)
{
    EXPECT_EQ(CheckFormatLimits(GetParam().recording), QString::fromUtf8(GetParam().message));
}

// Rows on both sides of a limit pin its edge: FLAC passes at 24 bit and fails at 32 bit, AAC/MP4
// passes at 96000 Hz and fails at 192000 Hz. MP3 with -1 channels passes, so the limit of 2 does
// not apply to that value. The MP3 rows mend one setting at a time to show the order rate,
// channels, bit rate.
INSTANTIATE_TEST_SUITE_P(
    Formats, Limits,
    ::testing::Values(
        LimitCase{settings(eptOpusEnc, 128, 2, 44100), "Recording to Opus format requires sample rate of 48000 Hz."},
        LimitCase{settings(eptOpusEnc, 128, 2, 48000), ""},
        LimitCase{settings(eptFLAC, 0, 2, 48000, abd32bitfloat),
                  "Recording to FLAC format supports maximal bit depth of 24 bit."},
        LimitCase{settings(eptFLAC, 0, 2, 48000, abd32bit), "Recording to FLAC format supports maximal bit depth of 24 bit."},
        LimitCase{settings(eptFLAC, 0, 2, 48000, abd24bit), ""},
        // rate first, even when channels and bit rate are too high as well
        LimitCase{settings(eptLAME, 1024, 6, 96000), "Recording to MP3 format supports maximal sample rate of 48000 Hz."},
        LimitCase{settings(eptLAME, 1024, 6, 48000), "Recording to MP3 format supports maximal channel count of 2."},
        LimitCase{settings(eptLAME, 1024, 2, 48000), "Recording to MP3 format supports maximal bit rate of 320 kbps."},
        LimitCase{settings(eptLAME, 320, -1, 44100), ""},
        LimitCase{settings(eptAACMP4, 256, 2, 192000),
                  "Recording to AAC/MP4 format supports maximal sample rate of 96000 Hz."},
        LimitCase{settings(eptAAC, 256, 2, 192000), "Recording to AAC/MP4 format supports maximal sample rate of 96000 Hz."},
        LimitCase{settings(eptAACMP4, 256, 2, 96000), ""},
        LimitCase{settings(eptWAV, 0, 8, 384000, abd32bitfloat), ""},
        LimitCase{settings(eptOGGVorbis, 1024, 8, 384000), ""}));

TEST(RecordingFileName, NeverReusesAnExistingFile)
{
    QTemporaryDir dir;
    const QDateTime at(QDate(2024, 3, 7), QTime(14, 5, 9));
    const std::string requested = dir.filePath("Recording.wav").toStdString();
    // While the requested name is free it comes back unchanged, without a time stamp.
    EXPECT_EQ(ActualRecordingFileName(requested, at), requested);

    // ASSERT_TRUE returns from the lambda only, so after a failed open the test itself goes on.
    auto touch = [](const std::string &path) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(requested);
    const std::string stamped = dir.filePath("Recording - 2024.03.07 - 14-05-09.wav").toStdString();
    EXPECT_EQ(ActualRecordingFileName(requested, at), stamped);
    touch(stamped);
    // The stamped name counts as the first one, so numbering starts at (2).
    EXPECT_EQ(ActualRecordingFileName(requested, at), dir.filePath("Recording - 2024.03.07 - 14-05-09 (2).wav").toStdString());
    touch(dir.filePath("Recording - 2024.03.07 - 14-05-09 (2).wav").toStdString());
    EXPECT_EQ(ActualRecordingFileName(requested, at), dir.filePath("Recording - 2024.03.07 - 14-05-09 (3).wav").toStdString());
}

TEST(RecordingFileName, CreatesEveryMissingFolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("2024/03/07/take.flac");
    EXPECT_TRUE(CreateRecordingFolder(file.toStdString()));
    EXPECT_TRUE(QDir(dir.filePath("2024/03/07")).exists());
    // Only the folders are made; the recording file itself must not appear yet.
    EXPECT_FALSE(QFile::exists(file));
    // below a regular file no folder can be made
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(CreateRecordingFolder(dir.filePath("plain/sub/x.wav").toStdString()));
}

} // namespace
