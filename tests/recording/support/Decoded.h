// Aims: what independent decoders say about a recorded file: ffprobe's view of the stream and
// container, and the samples as ffmpeg decodes them, with the level of a frequency per channel.
#pragma once

#include <QString>
#include <vector>

namespace velmora::testing {

struct ProbeResult {
    bool ok = false;
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;  // seconds, from the container or the stream
    double bitRate = 0;   // bit/s as the stream or container states it (0 when unknown)
    QString dateTag;      // the DATE / date tag, if any
    QString error;
};

ProbeResult Probe(const QString &file);

struct DecodedAudio {
    bool ok = false;
    int channels = 0;
    int rate = 0;
    std::vector<float> samples; // interleaved
    QString error;
    double Seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0.0; }
    // Amplitude of `frequency` in channel `channel` over the middle of the signal (Goertzel).
    double Level(int channel, double frequency) const;
};

// Decodes the whole file to 32-bit float at its own channel count and the given rate.
DecodedAudio Decode(const QString &file, int rate);

// Runs a program; true when it exits with 0. Output goes to `output` when given.
bool RunProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr, int timeoutMs = 120000);

} // namespace velmora::testing
