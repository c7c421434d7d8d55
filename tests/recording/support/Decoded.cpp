// Aims: ffprobe and ffmpeg as independent judges of recorded files.
#include "Decoded.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <cstring>
#include <numbers>

namespace velmora::testing {

// Runs ffprobe and ffmpeg as child processes and turns their output into values a test can
// compare. Decode calls Probe first, since the raw samples carry no channel count, and Level then
// measures a tone in the decoded samples. RunProgram hands over the output even when the program
// exits with an error, so Decode can keep what a damaged file still gave. After a timeout the
// caller's buffer stays untouched, and Decode reports a failure.
bool RunProgram(const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs)
{
    QProcess process;
    // Standard error is kept apart from a captured output, where a warning would spoil the JSON or
    // the raw samples.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return false;
    QByteArray out;
    while (!process.waitForFinished(100)) {
        out += process.readAllStandardOutput();
        timeoutMs -= 100;
        if (timeoutMs <= 0) {
            process.kill();
            process.waitForFinished();
            return false;
        }
    }
    out += process.readAllStandardOutput();
    if (output)
        *output = out;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

ProbeResult Probe(const QString &file)
{
    ProbeResult result;
    QByteArray json;
    if (!RunProgram("ffprobe", {"-v", "error", "-show_entries",
                         "stream=codec_name,sample_rate,channels,duration,bit_rate:stream_tags:format=duration,bit_rate:format_tags",
                         "-of", "json", file},
             &json)) {
        result.error = "ffprobe failed on " + file;
        return result;
    }
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonArray streams = root.value("streams").toArray();
    if (streams.isEmpty()) {
        result.error = "no stream in " + file;
        return result;
    }
    const QJsonObject stream = streams.first().toObject();
    const QJsonObject format = root.value("format").toObject();
    result.codec = stream.value("codec_name").toString();
    result.sampleRate = stream.value("sample_rate").toString().toInt();
    result.channels = stream.value("channels").toInt();
    result.duration = format.value("duration").toString().toDouble();
    // A missing or unreadable number converts to 0, which makes the other source the fallback. The
    // duration prefers the container; the bit rate below prefers the stream, whose figure leaves
    // out container overhead.
    if (result.duration <= 0)
        result.duration = stream.value("duration").toString().toDouble();
    result.bitRate = stream.value("bit_rate").toString().toDouble();
    if (result.bitRate <= 0)
        result.bitRate = format.value("bit_rate").toString().toDouble();
    // The container's tags come second, so their date wins when both carry one.
    for (const QJsonObject &tags : {stream.value("tags").toObject(), format.value("tags").toObject()})
        for (auto it = tags.begin(); it != tags.end(); ++it)
            if (it.key().compare("date", Qt::CaseInsensitive) == 0)
                result.dateTag = it.value().toString();
    result.ok = true;
    return result;
}

DecodedAudio Decode(const QString &file, int rate)
{
    DecodedAudio audio;
    const ProbeResult probe = Probe(file);
    if (!probe.ok) {
        audio.error = probe.error;
        return audio;
    }
    QByteArray raw;
    // Decoding errors at the cut end of a killed recording are expected; what counts is how much
    // decodes.
    if (!RunProgram("ffmpeg", {"-v", "quiet", "-i", file, "-f", "f32le", "-ar", QString::number(rate), "-"}, &raw)) {
        if (raw.isEmpty()) {
            audio.error = "ffmpeg could not decode " + file;
            return audio;
        }
    }
    audio.channels = probe.channels;
    audio.rate = rate;
    // One second of stereo at 48000 Hz is 384000 bytes and so 96000 samples; the division drops a
    // trailing partial float.
    audio.samples.resize(raw.size() / sizeof(float));
    std::memcpy(audio.samples.data(), raw.constData(), audio.samples.size() * sizeof(float));
    audio.ok = true;
    return audio;
}

double DecodedAudio::Level(int channel, double frequency) const
{
    if (!channels)
        return 0;
    const size_t frames = samples.size() / channels;
    // The middle half, away from encoder delay and fades.
    const size_t begin = frames / 4, end = frames * 3 / 4;
    if (end <= begin)
        return 0;
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
        const double s = samples[i * channels + channel] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // A tone of amplitude A over N frames gives a magnitude near A * N / 2: 0.5 over 24000 frames
    // gives about 6000, and 2 * 6000 / 24000 is 0.5 again. Rounding can push the power slightly
    // below zero, where the square root would be NaN, hence the clamp.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(end - begin);
}

} // namespace velmora::testing
