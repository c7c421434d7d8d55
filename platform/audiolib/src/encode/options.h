// Option strings of the file encoders, read the way the usual command-line encoders read
// theirs: "--best" (flac), "-b 320" (lame), "--bitrate=320" (oggenc), "--bitrate 128 --date
// 2024.03.07" (opusenc), "--vbr 0 --bitrate 256000" (the AAC add-on). An option that is not
// understood, a missing or malformed value, or a stray word makes the whole string invalid.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace audiolib::encode {

struct OptionDef {
    std::string_view shortName; // without the dash, e.g. "b"; empty when there is none
    std::string_view longName;  // without the dashes, e.g. "bitrate"; empty when there is none
    bool takesValue;
    int id;
};

struct ParsedOption {
    int id;
    std::string value;
};

// Parsed options in their order, or a text saying what is wrong.
std::variant<std::vector<ParsedOption>, std::string> parseOptions(const std::string &options,
                                                                  std::span<const OptionDef> defs);

std::optional<long> parseInteger(const std::string &text, long min, long max);
std::optional<double> parseNumber(const std::string &text, double min, double max);

using Tag = std::pair<std::string, std::string>;

struct FlacSettings {
    int level = 5;
    bool verify = false;
    unsigned blockSize = 0; // 0: the level's own
    std::vector<Tag> tags;
};

struct Mp3Settings {
    enum class Mode { Cbr, Abr, Vbr } mode = Mode::Cbr;
    int bitrate = 128;   // kbit/s: the CBR rate, the ABR mean, or the VBR minimum when given
    bool bitrateGiven = false;
    int maxBitrate = 0;  // VBR/ABR ceiling, 0: none
    int vbrQuality = 4;  // -V 0 (best) .. 9
    int quality = -1;    // -q 0 (best) .. 9, -1: the library's default
    char channelMode = 0; // 's' stereo, 'j' joint stereo, 'm' mono, 0: the library's choice
};

struct VorbisSettings {
    std::optional<int> bitrate; // kbit/s, nominal
    std::optional<int> minBitrate;
    std::optional<int> maxBitrate;
    std::optional<double> quality; // -1 .. 10
    bool managed = false;
    std::vector<Tag> comments;
};

struct OpusSettings {
    std::optional<double> bitrate; // kbit/s
    enum class Mode { Vbr, Cvbr, HardCbr } mode = Mode::Vbr;
    int complexity = 10;
    double frameMs = 20;
    std::vector<Tag> comments; // DATE, TITLE, ...
};

struct AacSettings {
    int vbr = 0;      // 0: constant bit rate; 1 (lowest) .. 5 (highest): variable quality
    int bitrate = 0;  // bit/s, 0: 64000 per channel
};

// Each returns the settings or the reason why the string is not valid.
std::variant<FlacSettings, std::string> parseFlacOptions(const std::string &options);
std::variant<Mp3Settings, std::string> parseMp3Options(const std::string &options);
std::variant<VorbisSettings, std::string> parseVorbisOptions(const std::string &options);
std::variant<OpusSettings, std::string> parseOpusOptions(const std::string &options);
std::variant<AacSettings, std::string> parseAacOptions(const std::string &options);

} // namespace audiolib::encode
