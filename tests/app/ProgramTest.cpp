// Tests of the program as a whole: it starts with a throw-away home, and the session's end
// (SIGTERM, SIGINT) closes it the way the close box does, writing its settings; a second
// termination request ends it at once.
#include "TempHome.h"
#include "velmora/app/IniFile.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using velmora::TIniFile;

namespace {

struct Program : ::testing::Test {
    TempHome home;
    QProcess process;
    QString SettingsFile() const { return home.DataFolder() + "velmora.ini"; }

    void StartAndWaitUntilShown(const QString &platform = "offscreen")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
        QByteArray out;
        while (!out.contains("velmora: shown") && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("velmora: shown")) << process.readAllStandardError().toStdString();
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

TEST_F(Program, HelpFolderIsInstalledBesideTheProgram)
{
    const QString folder = QFileInfo(QStringLiteral(VELMORA_PROGRAM)).path() + "/Docs & Help";
    EXPECT_TRUE(QFileInfo(folder + "/index.html").isFile());
}

} // namespace
