// Aims: a recording in a process of its own, for the tests that kill it or starve it of disk
// space: records a 997 Hz stereo tone at 48000 Hz into one format, fed in real time (or as fast
// as it goes with --fast), and prints what happens: "recording", "stopped", "failed: <message>",
// "error: <message>" or "unavailable: <what is missing>".
//   recording_child <wav|flac|mp3|ogg|opus|aac|mp4> <file> <seconds> [--fast] [--no-audio] [--fsize-limit BYTES]
#include "support/ToneInput.h"
#include "velmora/engine/EngineError.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/Recording.h"
#include "velmora/recording/RecordingFormat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <map>
#include <sys/resource.h>

using namespace velmora;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        say("error: usage");
        return 2;
    }
    const std::map<QString, TEncodingPresetType> formats = {
        {"wav", eptWAV},       {"flac", eptFLAC}, {"mp3", eptLAME}, {"ogg", eptOGGVorbis},
        {"opus", eptOpusEnc}, {"aac", eptAAC},   {"mp4", eptAACMP4}};
    const auto format = formats.find(args[1]);
    if (format == formats.end()) {
        say("error: unknown format");
        return 2;
    }
    const bool fast = args.contains("--fast");
    const bool noAudio = args.contains("--no-audio"); // the device delivers nothing at all
    if (const qsizetype at = args.indexOf("--fsize-limit"); at > 0 && at + 1 < args.size()) {
        // A write beyond the limit fails with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = args[at + 1].toULongLong();
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::string reason;
    if (!testing::AudioLayerReady(&reason)) {
        say(QString("unavailable: %1").arg(QString::fromStdString(reason)));
        return 3;
    }
    recording::InstallRecordingHooks();
    recording::LoadAACAddOn();
    if (format->second == eptAAC && !recording::AACAddOnPresent()) {
        say("unavailable: the AAC add-on is not built");
        return 3;
    }
    if (format->second == eptAACMP4 &&
        !QFileInfo(QString::fromStdString(recording::ExecutableFolder()) + recording::ExternalAACEncoder).isExecutable()) {
        say("unavailable: the external AAC/MP4 encoder is not built");
        return 3;
    }

    testing::ToneInput input(48000, {997.0, 997.0});
    TAudioDeviceRecording &r = input.DeviceRecording;
    r.EncodingPresetType = format->second;
    r.SampleRate = 48000;
    r.Channels = 2;
    r.BitDepth = abd16bit;
    r.BitRate = 192;
    r.FileName = args[2].toStdString();
    try {
        recording::StartRecording(input);
    } catch (const EAudioEngineError &error) {
        say(QString("error: %1").arg(error.what()));
        return 4;
    }
    say("recording");

    QObject::connect(&recording::RecordingNotifier::Instance(), &recording::RecordingNotifier::RecordingFailed, &app,
                     [&app](TAudioDeviceStream *, const QString &message) {
                         say("failed: " + message);
                         app.quit();
                     });
    const double seconds = args[3].toDouble();
    QElapsedTimer clock;
    clock.start();
    double pushed = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, &app, [&] {
        const double now = clock.elapsed() / 1000.0;
        if (now >= seconds) {
            recording::StopRecording(input);
            say("stopped");
            app.quit();
            return;
        }
        // Real time keeps 100 ms ahead of the clock, as a capture buffer would.
        const double target = fast ? pushed + 1.0 : std::min(now + 0.1, seconds);
        if (target > pushed && !noAudio) {
            input.Push(target - pushed);
            pushed = target;
        }
    });
    feed.start(20);
    return app.exec();
}
