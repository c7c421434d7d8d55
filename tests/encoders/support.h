// Test support for the encoders: tones, running programs, and the independent decoders
// (ffprobe, ffmpeg, flac) that check what the encoders wrote.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "encode/encoder.h"

namespace enctest {

// Interleaved float frames: channel c carries a sine of freqs[c] (or freqs[0]) at `amplitude`.
std::vector<float> tone(uint32_t rate, uint32_t channels, double seconds, std::vector<double> freqs,
                        float amplitude = 0.5f);
// The same as 16-bit integers.
std::vector<int16_t> toInt16(const std::vector<float> &samples);

struct RunResult {
    int status = -1; // exit status, 128 + signal when killed
    std::string out;
    std::string err;
};
RunResult run(const std::vector<std::string> &argv);

// ffprobe's view of the first audio stream and the format: "codec_name", "sample_rate",
// "channels", "channel_layout", "bit_rate", "duration" (of the format), "format_name",
// "TAG:<NAME>" (format and stream tags).
std::map<std::string, std::string> probe(const std::string &path);

// The file decoded by ffmpeg to float frames; `channels` receives the channel count.
std::vector<float> decode(const std::string &path, uint32_t &channels, std::string *errors = nullptr);

// Share of the signal's power that lies at `freq` (about 1 for a clean tone).
double toneShare(const std::vector<float> &interleaved, uint32_t channels, uint32_t channel, uint32_t rate,
                 double freq);
// The strongest of `candidates` in one channel.
double dominantOf(const std::vector<float> &interleaved, uint32_t channels, uint32_t channel, uint32_t rate,
                  const std::vector<double> &candidates);

// Feeds frames to an encoder in blocks, as a pulling thread would.
void feed(audiolib::encode::Encoder &encoder, const void *data, size_t bytes, size_t blockBytes = 65536);

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

// The path of this test program (for the child-process modes) and of the faac program.
std::string selfPath();
std::string faacPath();

} // namespace enctest
