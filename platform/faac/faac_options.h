// The command line of the AAC/MP4 encoder program:
//   faac -b <kbit/s> --mpeg-vers <2|4> -P -X -B <16|24|32> -C <channels> -R <rate> <input|-> -o <file>
// -P: the input is raw samples (headerless), -B their width in bits (signed integers), -C the
// channel count, -R the sample rate; -X: the raw samples are little-endian, as the audio layer
// sends them (without -X they are read as big-endian); --float: 32-bit float samples instead
// of integers. -b is the bit rate of the whole file in kbit/s. "-" reads standard input.
// --mpeg-vers is accepted as the usual AAC encoders take it; MP4 files carry AAC-LC either way.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace faac {

struct Options {
    int bitrateKbps = 128;
    int mpegVersion = 4;
    bool raw = false;
    bool littleEndian = false;
    bool floatSamples = false;
    int bits = 16;
    int channels = 2;
    int rate = 44100;
    std::string input;
    std::string output;
    bool help = false;
};

// The options, or nullopt with `error` saying what is wrong.
std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error);

const char *usage();

} // namespace faac
