// Tests of the program as a whole: it starts with a throw-away home, and the session's end
// (SIGTERM, SIGINT) closes it the way the close box does, writing its settings; a second
// termination request ends it at once.
#include "TempHome.h"
#include "test_command.h"
#include "velmora/app/IniFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <sys/types.h>

using velmora::TIniFile;

namespace {

struct Program : ::testing::Test {
    TempHome home;
    QProcess process;
    QString SettingsFile() const { return home.DataFolder() + "velmora.ini"; }

    // This environment with `extra`, the throw-away home and the platform, the program told to
    // say when its window is shown.
    QProcessEnvironment ProgramEnvironment(const QString &platform, const QProcessEnvironment &extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("HOME", home.home);
        env.insert("XDG_DATA_HOME", home.home + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home.home + "/.config");
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("VELMORA_ANNOUNCE_SHOWN", "1");
        return env;
    }
    void Launch(const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(VELMORA_PROGRAM));
        process.start();
        ASSERT_TRUE(process.waitForStarted(30000));
    }
    void StartAndWaitUntilShown(const QString &platform = "offscreen", const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = ProgramEnvironment(platform, extra);
        env.remove("XDG_MUSIC_DIR");
        ASSERT_NO_FATAL_FAILURE(Launch(env));
        const QByteArray out = ReadUntilShown();
        ASSERT_TRUE(out.contains("velmora: shown")) << process.readAllStandardError().toStdString();
        shownLine = out;
    }
    QByteArray shownLine;
    // Standard output until the program says it is shown (generous: CI machines are slow).
    QByteArray ReadUntilShown() { return ReadUntil("velmora: shown"); }
    QByteArray ReadUntil(const QByteArray &what, QByteArray out = {})
    {
        QDeadlineTimer deadline(120000);
        while (!out.contains(what) && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        return out;
    }
    int WaitForExit()
    {
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }
};

TEST_F(Program, SigtermClosesLikeTheCloseBoxAndWritesTheSettings)
{
    TempHome::WriteFile(SettingsFile(), "[Global]\nVisualization types=2\nPrevent system going to sleep when recording=1\n");
    StartAndWaitUntilShown();
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    TIniFile ini(SettingsFile());
    // The shut-down keys are written from what the run held.
    EXPECT_EQ(ini.ReadString("Global", "Visualization types", "<missing>"), "2");
    EXPECT_EQ(ini.ReadString("Global", "Prevent system going to sleep when recording", "<missing>"), "1");
    EXPECT_EQ(ini.ReadString("Global", "Prevent system screensaver when recording", "<missing>"), "0");
    EXPECT_EQ(ini.ReadString("Global", "Show peak input device", "<missing>"), "1");
    // The first start also made the music data folder's preset folders.
    EXPECT_TRUE(QFileInfo(home.MusicFolder() + "Equalizer presets").isDir());
    EXPECT_TRUE(QFileInfo(home.MusicFolder() + "Matrix mixing presets").isDir());
}

TEST_F(Program, SigintDoesTheSame)
{
    StartAndWaitUntilShown();
    ::kill(pid_t(process.processId()), SIGINT);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(QFileInfo::exists(SettingsFile()));
}

TEST_F(Program, ASecondTerminationRequestEndsAtOnce)
{
    StartAndWaitUntilShown();
    const pid_t pid = pid_t(process.processId());
    // Stopped, the program receives both requests before it can act on the first.
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    const int rc = WaitForExit();
    EXPECT_TRUE(rc == 128 + SIGINT || rc == 128 + SIGTERM) << rc;
    // Ended before the shut-down: nothing was written.
    EXPECT_FALSE(QFileInfo::exists(SettingsFile()));
}

// A desktop without any sound server, or a JACK server that is not running: the trees show
// what there is and the program runs and closes normally.
TEST_F(Program, StartsAndClosesWithoutAnyAudioServer)
{
    QProcessEnvironment none;
    none.insert("PULSE_SERVER", "unix:" + home.home + "/no-pulse-server");
    none.insert("JACK_NO_START_SERVER", "1");
    none.insert("JACK_DEFAULT_SERVER", "velmora_absent_default");
    none.insert("AUDIOLIB_JACK_SERVERS", "velmora_absent_a,velmora_absent_b");
    StartAndWaitUntilShown("offscreen", none);
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(SettingsFile()));
}

TEST_F(Program, HelpFolderIsInstalledBesideTheProgram)
{
    const QString folder = QFileInfo(QStringLiteral(VELMORA_PROGRAM)).path() + "/Docs & Help";
    EXPECT_TRUE(QFileInfo(folder + "/index.html").isFile());
}

// The device state across two runs of the program, each ended by SIGTERM: the first writes
// every input (and no output), what is then changed in the file is what the second run shows
// its devices with, and the second run writes it back, also the keys the change removed.
TEST_F(Program, TheDeviceStateSurvivesARestartEndedBySigterm)
{
    const QString stateFile = home.MusicFolder() + "Last state.inisf";
    StartAndWaitUntilShown();
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    QString section;
    {
        TIniFile ini(stateFile);
        ASSERT_EQ(ini.ReadInteger("Global", "Version", 0), 2);
        for (const QString &s : ini.ReadSections())
            if (ini.ReadString(s, "Display name", {}) == "TestSinkA (loopback)") section = s;
        ASSERT_FALSE(section.isEmpty()) << "no section for the loopback input of TestSinkA";
        for (const QString &s : ini.ReadSections())
            EXPECT_NE(ini.ReadString(s, "Display name", {}), "No output") << "an output was written";
        EXPECT_EQ(ini.ReadString(section, "VST DSP plugin 0", {}), "End of list");
        // What a user set in the last run (the name only the file can change).
        ini.WriteString(section, "Display name", "Restart probe");
        ini.WriteFloat(section, "Volume", 0.37);
        ini.WriteBool(section, "Muted", true);
        ini.WriteBool(section, "EQ enabled", true);
        ini.WriteFloat(section, "EQ bandwith", 1.5);
        ini.WriteInteger(section, "EQ 1K", 7);
        ini.WriteInteger(section, "EQ 31", -4);
        ini.WriteString(section, "VST DSP plugin 0", "Probe plugin");
        ini.WriteInteger(section, "VST DSP plugin 0 - Param count", 2);
        ini.WriteFloat(section, "VST DSP plugin 0 - Param 0", 0.25);
        ini.WriteFloat(section, "VST DSP plugin 0 - Param 1", 0.75);
        ini.WriteString(section, "VST DSP plugin 1", "End of list");
        ini.WriteInteger(section, "Recording encoding format", 2);
        ini.DeleteKey(section, "Recording bit rate");
        ASSERT_TRUE(ini.UpdateFile());
    }

    StartAndWaitUntilShown();
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    const TIniFile ini(stateFile);
    EXPECT_EQ(ini.ReadString(section, "Display name", {}), "Restart probe");
    EXPECT_EQ(ini.ReadString(section, "Volume", {}), "0.370000004768372") << "read into the 32-bit volume and written back";
    EXPECT_EQ(ini.ReadString(section, "Muted", {}), "1");
    EXPECT_EQ(ini.ReadString(section, "EQ enabled", {}), "1");
    EXPECT_EQ(ini.ReadString(section, "EQ bandwith", {}), "1.5");
    EXPECT_EQ(ini.ReadString(section, "EQ 1K", {}), "7");
    EXPECT_EQ(ini.ReadString(section, "EQ 31", {}), "-4");
    EXPECT_EQ(ini.ReadString(section, "VST DSP plugin 0", {}), "Probe plugin");
    EXPECT_EQ(ini.ReadString(section, "VST DSP plugin 0 - Activate", {}), "0");
    EXPECT_EQ(ini.ReadString(section, "VST DSP plugin 0 - Param 1", {}), "0.75");
    EXPECT_EQ(ini.ReadString(section, "Recording encoding format", {}), "2");
    EXPECT_EQ(ini.ReadString(section, "Recording bit rate", {}), "320") << "the second run wrote the whole section";
    EXPECT_EQ(ini.ReadString(section, "Enabled", {}), "0");
}

// An X server of its own with a given screen size; -displayfd lets it pick a free display
// number itself, so parallel tests never collide.
class OwnXServer {
public:
    explicit OwnXServer(const QString &screen)
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) return;
        // -noreset: X resources set by the test survive between its clients.
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", screen + "x24", "-nolisten", "tcp", "-noreset"});
        if (!server.waitForStarted(30000)) return;
        QByteArray out;
        QDeadlineTimer deadline(60000);
        while (!out.contains('\n') && server.state() == QProcess::Running && !deadline.hasExpired()) {
            server.waitForReadyRead(1000);
            out += server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok) display = QStringLiteral(":%1").arg(number);
    }
    ~OwnXServer()
    {
        if (server.state() == QProcess::NotRunning) return;
        server.terminate();
        if (!server.waitForFinished(30000)) server.kill();
        server.waitForFinished(10000);
    }
    QString display; // empty when the server did not start
    QProcess server;
};

struct ScalingCase {
    const char *screen;
    int stored, dpi;
    int xftDpi = 0; // the desktop's density (X resource Xft.dpi), 0 for none
};

void PrintTo(const ScalingCase &c, std::ostream *os)
{
    *os << c.screen << ", scaling " << c.stored << ", desktop " << c.xftDpi << " dpi";
}

class ProgramScaling : public Program, public ::testing::WithParamInterface<ScalingCase> {};

// The density chosen at start on monitors of several sizes: the stored value, fitted to the
// monitor when the main window would not fit (48 pixels of height kept for a panel). Each case
// runs the program on an X server of its own with that screen size.
TEST_P(ProgramScaling, FollowsTheSettingAndTheMonitor)
{
    const auto &c = GetParam();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) VELMORA_UNAVAILABLE("Xvfb is not installed");
    OwnXServer x(QString::fromLatin1(c.screen));
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    if (c.xftDpi > 0) {
        if (QStandardPaths::findExecutable("xrdb").isEmpty()) VELMORA_UNAVAILABLE("xrdb is not installed");
        QProcess xrdb;
        QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
        xenv.insert("DISPLAY", x.display);
        xrdb.setProcessEnvironment(xenv);
        xrdb.start("xrdb", {"-merge", "-nocpp"});
        ASSERT_TRUE(xrdb.waitForStarted(30000));
        xrdb.write("Xft.dpi: " + QByteArray::number(c.xftDpi) + "\n");
        xrdb.closeWriteChannel();
        ASSERT_TRUE(xrdb.waitForFinished(30000));
        ASSERT_EQ(xrdb.exitCode(), 0);
    }
    QByteArray ini = "[Hints]\nShow style hint=0\n";
    if (c.stored >= 0) ini += "[Display]\nScaling=" + QByteArray::number(c.stored) + "\n";
    TempHome::WriteFile(SettingsFile(), ini);
    QProcessEnvironment env = ProgramEnvironment("xcb");
    env.insert("DISPLAY", x.display);
    env.remove("QT_SCALE_FACTOR");
    ASSERT_NO_FATAL_FAILURE(Launch(env));
    const QByteArray out = ReadUntilShown();
    const auto m = QRegularExpression("velmora: shown, (\\d+) dpi, client (\\d+)x(\\d+)").match(QString::fromUtf8(out));
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString() << process.readAllStandardError().toStdString();
    const int dpi = m.captured(1).toInt();
    EXPECT_EQ(dpi, c.dpi);
    // The client area is its design size at that density (Qt rounds device pixels itself).
    EXPECT_NEAR(m.captured(2).toInt(), 1582.0 * dpi / 96, 2);
    EXPECT_NEAR(m.captured(3).toInt(), 913.0 * dpi / 96, 2);
}

INSTANTIATE_TEST_SUITE_P(Monitors, ProgramScaling,
                         ::testing::Values(ScalingCase{"1366x768", 192, 71},   // does not fit: below 100 %
                                           ScalingCase{"3840x2160", 192, 192}, // 4K at 200 % fits
                                           ScalingCase{"1920x1200", 110, 96},  // a value the dialog does not offer: the default
                                           ScalingCase{"1920x1080", 1, 96},    // likewise (it once gave a 16 x 10 window)
                                           ScalingCase{"1920x1080", 96, 96},   // no scaling at all
                                           ScalingCase{"1920x1080", -1, 96},   // no setting: the screen's own density
                                           ScalingCase{"3840x2160", 0, 192, 192},  // 4K desktop at 200 %, "Scaling" 0
                                           ScalingCase{"1920x1080", 0, 101, 144}), // 150 % desktop, window fitted
                         [](const ::testing::TestParamInfo<ScalingCase> &info) {
                             std::string name = std::string("Screen") + info.param.screen + "Scaling" +
                                                (info.param.stored < 0 ? std::string("None") : std::to_string(info.param.stored)) +
                                                "Desktop" + std::to_string(info.param.xftDpi);
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A data folder that cannot be made (XDG_DATA_HOME inside /proc): the program runs, and says
// once, in a message box, that its settings are not saved.
TEST_F(Program, AnUnwritableDataFolderIsToldOnce)
{
    // On an X server of its own: the spectrum view gets its OpenGL context there.
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) VELMORA_UNAVAILABLE("Xvfb is not installed");
    OwnXServer x(QStringLiteral("1920x1080"));
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    QProcessEnvironment env = ProgramEnvironment("xcb");
    env.insert("XDG_DATA_HOME", "/proc/velmora-nowhere");
    env.insert("DISPLAY", x.display);
    ASSERT_NO_FATAL_FAILURE(Launch(env));
    const QByteArray box = "velmora: message box: Warning: The folder \"/proc/velmora-nowhere/Quorvane/Velmora/\" cannot be created";
    QByteArray out = ReadUntil(box, ReadUntilShown());
    ASSERT_TRUE(out.contains("velmora: shown")) << out.toStdString() << process.readAllStandardError().toStdString();
    ASSERT_TRUE(out.contains(box)) << out.toStdString();
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    out += process.readAllStandardOutput();
    EXPECT_EQ(out.count("velmora: message box:"), 1) << out.toStdString();
}

// Hostile files through the real program start: whatever a file holds, the program starts with a
// usable window, closes normally, and writes nothing over what it did not read (lines it did
// not understand stay; a file too large to read whole, or a folder in a file's place, is left
// as it is). Every content is tried in every kind of file; a kind is a place in the temporary
// home that the program reads at start.
struct HostileKind {
    const char *name;
    QString (*file)(const TempHome &);
};
struct HostileContent {
    const char *name;
    QByteArray (*content)(); // null: a folder stands where the file belongs
};

QString SettingsFileOf(const TempHome &h) { return h.DataFolder() + "velmora.ini"; }
QString StateFileOf(const TempHome &h) { return h.MusicFolder() + "Last state.inisf"; }
QString EqualizerPresetOf(const TempHome &h) { return h.MusicFolder() + "Equalizer presets/Hostile.ini"; }

QByteArray BinaryBytes()
{
    QByteArray b;
    for (int i = 0; i < 8192; ++i) b += char((i * 37 + i / 256) & 0xff);
    return b;
}
QByteArray NulBytes()
{
    static const char bytes[] = "[Display]\nScal\0ing=192\n[Style]\nName=Sk\0y\n[Hints]\0\nShow style hint=0\n";
    return QByteArray(bytes, sizeof bytes - 1);
}
QByteArray FiftyMegabyteLine() { return "[Hints]\nShow style hint=0\n[Display]\nScaling=" + QByteArray(50 * 1000 * 1000, '9') + "\n"; }
QByteArray OutOfRangeValues()
{
    return "[Hints]\nShow style hint=0\n[Display]\nScaling=1\n[WASAPI]\nBuffer size ms=-5\nEvent driven=maybe\n"
           "[Visualisation]\nWaveform mode=99999999999\nWaveform theme=-1\n[Settings]\nDefault sample rate=abc\n"
           "[Main window]\nLeft=-2147483648\nTop=99999999\nWidth=0\nHeight=-1\n";
}
QByteArray NaNValues()
{
    return "[Hints]\nShow style hint=0\n[Display]\nScaling=nan\n[WASAPI]\nBuffer size ms=NaN\n[Main window]\nWidth=inf\nHeight=1e308\n";
}
QByteArray DuplicateSections()
{
    // The first of a name counts: its "abc" is no offered value, so the later 192 does not apply.
    return "[Hints]\nShow style hint=0\n[Display]\nScaling=abc\n[Display]\nScaling=192\n[display]\nScaling=1\n[Hints]\nShow style hint=1\n";
}

class HostileFiles : public Program, public ::testing::WithParamInterface<std::tuple<HostileKind, HostileContent>> {};

TEST_P(HostileFiles, TheProgramStartsUsableAndKeepsWhatItDidNotRead)
{
    const HostileContent &c = std::get<1>(GetParam());
    const QString file = std::get<0>(GetParam()).file(home);
    if (file != SettingsFileOf(home))
        TempHome::WriteFile(SettingsFileOf(home), "[Hints]\nShow style hint=0\n");
    QByteArray before;
    if (c.content) {
        before = c.content();
        TempHome::WriteFile(file, before);
    } else {
        ASSERT_TRUE(QDir().mkpath(file));
    }
    // A screen on which the window fits at 100 %, so that its size tells whether it is usable.
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) VELMORA_UNAVAILABLE("Xvfb is not installed");
    OwnXServer x(QStringLiteral("1920x1080"));
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    QProcessEnvironment xenv;
    xenv.insert("DISPLAY", x.display);
    StartAndWaitUntilShown("xcb", xenv);
    const auto m = QRegularExpression("velmora: shown, (\\d+) dpi, client (\\d+)x(\\d+)").match(QString::fromUtf8(shownLine));
    ASSERT_TRUE(m.hasMatch()) << shownLine.toStdString();
    const int dpi = m.captured(1).toInt();
    EXPECT_EQ(dpi, 96) << "the default density: what the file holds for it is not an offered value";
    EXPECT_NEAR(m.captured(2).toInt(), 1582.0 * dpi / 96, 2);
    EXPECT_NEAR(m.captured(3).toInt(), 913.0 * dpi / 96, 2);
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_EQ(WaitForExit(), 0) << process.readAllStandardError().toStdString();

    if (!c.content) {
        EXPECT_TRUE(QFileInfo(file).isDir());
        return;
    }
    const QByteArray after = TempHome::ReadFile(file);
    if (before.size() > TIniFile::MaxFileSize) {
        EXPECT_TRUE(after == before) << "a file read only in part was written";
        return;
    }
    // Every line that was there is still there, in its order (the run may add its own keys).
    const QList<QByteArray> was = before.split('\n'), is = after.split('\n');
    qsizetype at = 0;
    for (const QByteArray &line : was) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.isEmpty()) continue;
        while (at < is.size() && is[at] != l) ++at;
        ASSERT_LT(at, is.size()) << "lost line: " << l.toStdString();
        ++at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFiles,
    ::testing::Combine(::testing::Values(HostileKind{"Settings", SettingsFileOf}, HostileKind{"State", StateFileOf},
                                         HostileKind{"EqualizerPreset", EqualizerPresetOf}),
                       ::testing::Values(HostileContent{"BinaryBytes", BinaryBytes}, HostileContent{"NulBytes", NulBytes},
                                         HostileContent{"FiftyMegabyteLine", FiftyMegabyteLine},
                                         HostileContent{"OutOfRangeValues", OutOfRangeValues},
                                         HostileContent{"NaNValues", NaNValues},
                                         HostileContent{"DuplicateSections", DuplicateSections},
                                         HostileContent{"AFolder", nullptr})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
