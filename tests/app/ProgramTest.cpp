// Tests of the program as a whole: it starts with a throw-away home, and the session's end
// (SIGTERM, SIGINT) closes it the way the close box does, writing its settings; a second
// termination request ends it at once.
#include "TempHome.h"
#include "velmora/app/IniFile.h"

#include <QDeadlineTimer>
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

    void StartAndWaitUntilShown(const QString &platform = "offscreen", const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("HOME", home.home);
        env.insert("XDG_DATA_HOME", home.home + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home.home + "/.config");
        env.remove("XDG_MUSIC_DIR");
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("VELMORA_ANNOUNCE_SHOWN", "1");
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(VELMORA_PROGRAM));
        process.start();
        ASSERT_TRUE(process.waitForStarted(30000));
        const QByteArray out = ReadUntilShown();
        ASSERT_TRUE(out.contains("velmora: shown")) << process.readAllStandardError().toStdString();
        shownLine = out;
    }
    QByteArray shownLine;
    // Standard output until the program says it is shown (generous: CI machines are slow).
    QByteArray ReadUntilShown()
    {
        QByteArray out;
        QDeadlineTimer deadline(120000);
        while (!out.contains("velmora: shown") && process.state() == QProcess::Running && !deadline.hasExpired()) {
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
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    OwnXServer x(QString::fromLatin1(c.screen));
    ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
    if (c.xftDpi > 0) {
        if (QStandardPaths::findExecutable("xrdb").isEmpty()) GTEST_SKIP() << "xrdb is not installed";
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.home);
    env.insert("XDG_DATA_HOME", home.home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home.home + "/.config");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.display);
    env.remove("QT_SCALE_FACTOR");
    env.insert("VELMORA_ANNOUNCE_SHOWN", "1");
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(VELMORA_PROGRAM));
    process.start();
    ASSERT_TRUE(process.waitForStarted(30000));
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
                                           ScalingCase{"1920x1200", 110, 110}, // a value outside the list still applies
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

} // namespace
