// Tests of the installed program itself, under the run's X server and audio servers: started
// through the prefix's bin/velmora with a throw-away home, it finds its program folder, records
// a tone from the loopback of a test sink to AAC through its AAC add-on (or to AAC in MP4 through
// its Encoders/faac when the add-on is not there; the encoder's command line then holds a
// program folder with a blank), writes its settings into the user's folders and nothing into the
// prefix. The recording is made through the window (a driver preloaded into the program clicks
// what a user would) and judged by ffprobe and ffmpeg.
#include "PackagingSupport.h"

#include "support/Decoded.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::packaging {
namespace {

struct TRecordingCase {
    const char *name;
    bool staged;           // /usr under a DESTDIR folder, else a prefix of its own with a blank in it
    bool withAddOn;        // false: the AAC add-on is removed from the installed copy
    const char *extension; // what the file gets
    const char *container; // ffprobe's format name
};
void PrintTo(const TRecordingCase &c, std::ostream *os) { *os << c.name; }

class InstalledProgram : public ::testing::TestWithParam<TRecordingCase> {
protected:
    QTemporaryDir Folder;
    QString Home;

    void SetUp() override
    {
        ASSERT_TRUE(DisplayPresent()) << "needs the X server of the test command";
        ASSERT_TRUE(AudioServersPresent()) << "needs the audio servers of scripts/audio-servers";
        Home = Folder.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(Home));
    }
};

TEST_P(InstalledProgram, RecordsAACFromTheInstalledCopyAndWritesOnlyToTheUsersFolders)
{
    const TRecordingCase &c = GetParam();
    const TInstall install = c.staged ? Install(QStringLiteral("/usr"), Folder.path() + QStringLiteral("/stage"))
                                      : Install(Folder.path() + QStringLiteral("/opt/Audio Programs/velmora"));
    ASSERT_TRUE(install.result.Ok()) << install.result.output.toStdString();
    const QString addOn = install.root + QStringLiteral("/lib/velmora/libaudiolib_enc_aac.so");
    if (!c.withAddOn) {
        ASSERT_TRUE(QFile::remove(addOn));
    }
    const auto before = Snapshot(install.root);

    // A tone on the test sink for longer than the whole run; its loopback is what is recorded.
    const QString tone = Folder.path() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(RunCommand(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                            QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone,
                                            QStringLiteral("synth"), QStringLiteral("120"), QStringLiteral("sine"),
                                            QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("0.5")})
                    .Ok());
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("velmora_test_a"), QStringLiteral("--latency-msec=100"), tone});
    ASSERT_TRUE(player.waitForStarted(30000));

    QProcessEnvironment env = ProgramEnvironment(Home);
    const QString take = Home + QStringLiteral("/Takes/take");
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_PACKAGING_DRIVER));
    env.insert(QStringLiteral("VELMORA_DRIVER_RECORD"), take);
    env.insert(QStringLiteral("VELMORA_DRIVER_INPUT"), QStringLiteral("TestSinkA (loopback)"));
    env.insert(QStringLiteral("VELMORA_DRIVER_SECONDS"), QStringLiteral("4"));
    // Started from another working folder, through the link, as a menu entry would.
    const TCommandResult run = RunCommand(install.root + QStringLiteral("/bin/velmora"), {}, env, 240000);
    player.kill();
    player.waitForFinished(10000);
    const std::string log = run.output.toStdString();
    ASSERT_TRUE(run.Ok()) << log;
    EXPECT_FALSE(run.output.contains("velmora-driver: failed")) << log;
    ASSERT_TRUE(run.output.contains("velmora-driver: recording stopped")) << log;

    const QString file = take + QLatin1String(c.extension);
    ASSERT_TRUE(QFileInfo(file).isFile()) << log;
    const TCommandResult format = RunCommand(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                                  QStringLiteral("format=format_name"), QStringLiteral("-of"),
                                                                  QStringLiteral("default=nw=1:nk=1"), file});
    ASSERT_TRUE(format.Ok()) << format.output.toStdString();
    EXPECT_TRUE(format.output.contains(c.container)) << format.output.toStdString();
    const testing::ProbeResult probe = testing::Probe(file);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.codec, QStringLiteral("aac"));
    EXPECT_GE(probe.duration, 2.0);
    const testing::DecodedAudio audio = testing::Decode(file, 48000);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    for (int ch = 0; ch < audio.channels; ++ch) {
        EXPECT_GT(audio.Level(ch, 1000), 0.2) << "channel " << ch;
        EXPECT_LT(audio.Level(ch, 3000), 0.02) << "channel " << ch;
    }

    // Settings and state went to the user's folders; the prefix is as it was installed.
    EXPECT_TRUE(QFileInfo(Home + QStringLiteral("/.local/share/Quorvane/Velmora/velmora.ini")).isFile());
    EXPECT_TRUE(QFileInfo(Home + QStringLiteral("/Music/Quorvane/Velmora/Equalizer presets")).isDir());
    const auto after = Snapshot(install.root);
    for (const auto &[path, what] : after)
        EXPECT_EQ(before.count(path) ? before.at(path) : QStringLiteral("<new>"), what) << path.toStdString();
    EXPECT_EQ(before.size(), after.size());
}

INSTANTIATE_TEST_SUITE_P(Installs, InstalledProgram,
                         ::testing::Values(TRecordingCase{"StagedUsrAddOn", true, true, ".aac", "aac"},
                                           TRecordingCase{"PrefixWithBlankFaac", false, false, ".mp4", "mp4"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::packaging
