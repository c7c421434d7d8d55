// Aims: recordings survive a crash and a full disk. A child process records each format and is
// killed with SIGKILL after 3 s: what is on disk must decode for at least 2 s. A child whose
// file may not grow past a limit must stop its recording with a message naming the file and
// leave a file that decodes up to that point.
#include "support/Decoded.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace velmora::testing;

namespace {

class Child {
public:
    explicit Child(const QStringList &arguments)
    {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(RECORDING_CHILD), arguments);
    }
    ~Child()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    // The first line that starts with one of the prefixes, or an empty string (generous wait).
    QString WaitForLine(const QStringList &prefixes, int timeoutMs = 60000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
                for (const QString &prefix : prefixes)
                    if (line.startsWith(prefix))
                        return line;
            }
            if (FProcess.state() == QProcess::NotRunning && !FProcess.canReadLine() &&
                FProcess.bytesAvailable() == 0)
                return {};
            FProcess.waitForReadyRead(50);
        }
        return {};
    }
    // True when the child ended by itself with exit code 0 (generous wait).
    bool Finished()
    {
        return FProcess.waitForFinished(60000) && FProcess.exitStatus() == QProcess::NormalExit &&
               FProcess.exitCode() == 0;
    }
    void Kill()
    {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL);
        FProcess.waitForFinished(30000);
    }

private:
    QProcess FProcess;
};

struct CrashCase {
    const char *format;
    const char *extension;
};

class Crash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(Crash, AKilledRecordingLeavesAPlayableFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QString("killed%1").arg(GetParam().extension));
    Child child({GetParam().format, file, "60"});
    const QString started = child.WaitForLine({"recording", "error:", "unavailable:"});
    ASSERT_EQ(started, "recording");
    QThread::msleep(3000);
    child.Kill();

    ASSERT_TRUE(QFileInfo::exists(file));
    const DecodedAudio audio = Decode(file, 48000);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    EXPECT_GE(audio.Seconds(), 2.0) << "only " << audio.Seconds() << " s decode";
    EXPECT_GT(audio.Level(0, 997.0), 0.2);
}

INSTANTIATE_TEST_SUITE_P(Formats, Crash,
                         ::testing::Values(CrashCase{"wav", ".wav"}, CrashCase{"flac", ".flac"},
                                           CrashCase{"mp3", ".mp3"}, CrashCase{"ogg", ".ogg"},
                                           CrashCase{"opus", ".opus"}, CrashCase{"aac", ".aac"},
                                           CrashCase{"mp4", ".mp4"}),
                         [](const auto &info) { return std::string(info.param.format); });

class Silent : public ::testing::TestWithParam<CrashCase> {};

// A device that never delivers (an idle input) still gives a recording that starts and stops
// cleanly and leaves a file the decoders accept.
TEST_P(Silent, ARecordingWithoutAudioStopsCleanly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QString("empty%1").arg(GetParam().extension));
    Child child({GetParam().format, file, "0.5", "--no-audio"});
    const QString started = child.WaitForLine({"recording", "error:", "unavailable:"});
    ASSERT_EQ(started, "recording");
    const QString stopped = child.WaitForLine({"stopped"});
    const bool finished = child.Finished();
    EXPECT_EQ(stopped, "stopped");
    EXPECT_TRUE(finished);
    EXPECT_TRUE(QFileInfo::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Formats, Silent,
                         ::testing::Values(CrashCase{"wav", ".wav"}, CrashCase{"flac", ".flac"},
                                           CrashCase{"mp3", ".mp3"}, CrashCase{"ogg", ".ogg"},
                                           CrashCase{"opus", ".opus"}, CrashCase{"aac", ".aac"},
                                           CrashCase{"mp4", ".mp4"}),
                         [](const auto &info) { return std::string(info.param.format); });

TEST(DiskFull, StopsTheRecordingWithAMessageAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("full.wav");
    const qint64 limit = 400000; // a little over 2 s of 16-bit stereo at 48000 Hz
    Child child({"wav", file, "60", "--fast", "--fsize-limit", QString::number(limit)});
    const QString started = child.WaitForLine({"recording", "error:", "unavailable:"});
    ASSERT_EQ(started, "recording");
    const QString outcome = child.WaitForLine({"failed:", "stopped"});
    ASSERT_TRUE(outcome.startsWith("failed: The recording was stopped, the file could not be written: " + file))
        << outcome.toStdString();
    EXPECT_LE(QFileInfo(file).size(), limit);
    const DecodedAudio audio = Decode(file, 48000);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    EXPECT_GT(audio.Seconds(), 1.5);
    EXPECT_GT(audio.Level(0, 997.0), 0.2);
}

} // namespace
