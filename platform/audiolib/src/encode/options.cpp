// Option string parsing of the file encoders.
#include "encode/options.h"

#include <charconv>
#include <cstdlib>

#include "encode/command_line.h"

namespace audiolib::encode {

// Turns an encoder's option string into a settings struct, or into a text that says what is wrong.
// The generic step splits the string into words, matches them against a table of option
// definitions and yields ids with raw text values in their original order. The parser of each
// format supplies its table, then walks that list, checks ranges and fills in the fields, starting
// from the struct's defaults. A repeated setting overwrites the earlier one, while tags
// accumulate. The first error ends the parse, and no partial settings are returned.
std::variant<std::vector<ParsedOption>, std::string> parseOptions(const std::string &options,
                                                                  std::span<const OptionDef> defs)
{
    auto words = splitWords(options);
    if (!words)
        return std::string("unbalanced quotes in \"" + options + "\"");
    std::vector<ParsedOption> out;
    for (size_t i = 0; i < words->size(); ++i) {
        const std::string &w = (*words)[i].text;
        const OptionDef *def = nullptr;
        std::optional<std::string> inlineValue;
        // A bare "--" is too short for this branch and falls to the next one, where no table has a
        // short name "-". It ends up as an unknown option, like a lone "-" or a word without a
        // dash.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            std::string_view name(w);
            name.remove_prefix(2);
            // Only the first "=" separates name and value: "--tag=TITLE=x" gives the name "tag"
            // and the value "TITLE=x". With "--bitrate=" the value is present but empty, so the
            // next word is not consumed and the number check rejects it.
            if (auto eq = name.find('='); eq != std::string_view::npos) {
                inlineValue = std::string(name.substr(eq + 1));
                name = name.substr(0, eq);
            }
            for (const auto &d : defs)
                if (!d.longName.empty() && d.longName == name)
                    def = &d;
        } else if (w.size() > 1 && w[0] == '-') {
            // "-b320" becomes the option "b" with the value "320". An option without a value has
            // to match the whole word, so flags cannot be joined: "-hf" is unknown to the MP3
            // table.
            std::string_view rest(w);
            rest.remove_prefix(1);
            // The longest short name that prefixes the word; the rest is its value.
            for (const auto &d : defs)
                if (!d.shortName.empty() && rest.substr(0, d.shortName.size()) == d.shortName &&
                    (!def || d.shortName.size() > def->shortName.size()) &&
                    (rest.size() == d.shortName.size() || d.takesValue))
                    def = &d;
            if (def && rest.size() > def->shortName.size())
                inlineValue = std::string(rest.substr(def->shortName.size()));
        }
        if (!def)
            return "unknown option \"" + w + "\"";
        ParsedOption opt{def->id, {}};
        if (def->takesValue) {
            if (inlineValue) {
                opt.value = *inlineValue;
            } else {
                if (i + 1 >= words->size())
                    return "option \"" + w + "\" needs a value";
                // The next word is taken as it stands, even with a leading dash, which lets "-q
                // -1" carry a negative quality. The increment keeps the loop from reading it as an
                // option.
                opt.value = (*words)[++i].text;
            }
        } else if (inlineValue) {
            // Reached only by long options such as "--verify=1", since a short flag with extra
            // characters finds no definition.
            return "option \"" + w + "\" takes no value";
        }
        out.push_back(std::move(opt));
    }
    return out;
}

std::optional<long> parseInteger(const std::string &text, long min, long max)
{
    long v = 0;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // The number has to fill the whole text: "320k" stops at the "k" and is refused, as are a
    // leading space or plus sign. A value too large for long is reported through ec.
    if (ec != std::errc() || p != end || text.empty() || v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<double> parseNumber(const std::string &text, double min, double max)
{
    double v = 0;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // from_chars also reads "nan", which compares false with everything. Writing the range test as
    // a negated "inside" rejects it, where "v < min || v > max" would let it through.
    if (ec != std::errc() || p != end || text.empty() || !(v >= min && v <= max))
        return std::nullopt;
    return v;
}

namespace {

std::string badValue(const ParsedOption &o, std::string_view what)
{
    return "invalid value \"" + o.value + "\" (" + std::string(what) + ")";
}

std::optional<Tag> parseTag(const std::string &text)
{
    // Splits at the first "=", so "NAME=a=b" keeps "a=b" as its value. An empty value is accepted,
    // an empty name is not.
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return std::nullopt;
    return Tag{text.substr(0, eq), text.substr(eq + 1)};
}

// An alias, not a new type, so the definitions below still match the std::variant declarations in
// the header.
template <typename T>
using Result = std::variant<T, std::string>;

} // namespace

Result<FlacSettings> parseFlacOptions(const std::string &options)
{
    // Ids 0 to 8 are the compression levels themselves, so "-8" needs no lookup. The named ids
    // start at 100 to stay clear of them.
    enum { Level0 = 0, Best = 100, Fast, Verify, Block, TagOpt, Level };
    static const OptionDef defs[] = {
        {"0", "", false, 0}, {"1", "", false, 1}, {"2", "", false, 2}, {"3", "", false, 3},
        {"4", "", false, 4}, {"5", "", false, 5}, {"6", "", false, 6}, {"7", "", false, 7},
        {"8", "", false, 8}, {"", "best", false, Best}, {"", "fast", false, Fast},
        {"V", "verify", false, Verify}, {"b", "blocksize", true, Block}, {"T", "tag", true, TagOpt},
        {"l", "compression-level", true, Level},
    };
    auto parsed = parseOptions(options, defs);
    if (auto *e = std::get_if<std::string>(&parsed))
        return *e;
    FlacSettings s;
    for (const auto &o : std::get<0>(parsed)) {
        if (o.id >= Level0 && o.id <= 8) {
            s.level = o.id;
        } else if (o.id == Best) {
            s.level = 8;
        } else if (o.id == Fast) {
            s.level = 0;
        } else if (o.id == Verify) {
            s.verify = true;
        } else if (o.id == Level) {
            auto v = parseInteger(o.value, 0, 8);
            if (!v)
                return badValue(o, "compression level 0..8");
            s.level = int(*v);
        } else if (o.id == Block) {
            // 0 is out of range here because the settings use it for "the level's own block size".
            auto v = parseInteger(o.value, 16, 65535);
            if (!v)
                return badValue(o, "block size 16..65535");
            s.blockSize = unsigned(*v);
        } else if (o.id == TagOpt) {
            auto t = parseTag(o.value);
            if (!t)
                return badValue(o, "NAME=VALUE");
            s.tags.push_back(*t);
        }
    }
    return s;
}

Result<Mp3Settings> parseMp3Options(const std::string &options)
{
    enum { B, MaxB, V, Abr, Cbr, Q, M, H, F };
    static const OptionDef defs[] = {
        {"b", "", true, B},  {"B", "", true, MaxB}, {"V", "", true, V},     {"", "abr", true, Abr},
        {"", "cbr", false, Cbr}, {"q", "", true, Q}, {"m", "", true, M},   {"h", "", false, H},
        {"f", "", false, F},
    };
    auto parsed = parseOptions(options, defs);
    if (auto *e = std::get_if<std::string>(&parsed))
        return *e;
    Mp3Settings s;
    // Applied after the loop, so --cbr wins wherever it stands. "--abr 192 --cbr" gives a constant
    // 192 kbit/s, as both modes share the bitrate field.
    bool cbrForced = false;
    for (const auto &o : std::get<0>(parsed)) {
        switch (o.id) {
        case B:
        case MaxB:
        case Abr: {
            auto v = parseInteger(o.value, 8, 320);
            if (!v)
                return badValue(o, "bit rate 8..320 kbit/s");
            // -b leaves the mode alone: by itself it sets the constant rate, while "-V 2 -b 96"
            // stays VBR with 96 kbit/s as the minimum.
            if (o.id == B)
                s.bitrate = int(*v), s.bitrateGiven = true;
            else if (o.id == MaxB)
                s.maxBitrate = int(*v);
            else
                s.mode = Mp3Settings::Mode::Abr, s.bitrate = int(*v), s.bitrateGiven = true;
            break;
        }
        case V: {
            auto v = parseInteger(o.value, 0, 9);
            if (!v)
                return badValue(o, "VBR quality 0..9");
            s.mode = Mp3Settings::Mode::Vbr;
            s.vbrQuality = int(*v);
            break;
        }
        case Cbr: cbrForced = true; break;
        case Q: {
            auto v = parseInteger(o.value, 0, 9);
            if (!v)
                return badValue(o, "quality 0..9");
            s.quality = int(*v);
            break;
        }
        case M:
            if (o.value != "s" && o.value != "j" && o.value != "m")
                return badValue(o, "mode s, j or m");
            s.channelMode = o.value[0];
            break;
        // -h and -f are shorthands that write the same field as -q, so the last of the three
        // counts.
        case H: s.quality = 2; break;
        case F: s.quality = 7; break;
        }
    }
    if (cbrForced)
        s.mode = Mp3Settings::Mode::Cbr;
    return s;
}

Result<VorbisSettings> parseVorbisOptions(const std::string &options)
{
    enum { Bitrate, Min, Max, Quality, Managed, Comment };
    static const OptionDef defs[] = {
        {"b", "bitrate", true, Bitrate}, {"m", "min-bitrate", true, Min}, {"M", "max-bitrate", true, Max},
        {"q", "quality", true, Quality}, {"", "managed", false, Managed}, {"c", "comment", true, Comment},
    };
    auto parsed = parseOptions(options, defs);
    if (auto *e = std::get_if<std::string>(&parsed))
        return *e;
    VorbisSettings s;
    for (const auto &o : std::get<0>(parsed)) {
        if (o.id == Bitrate || o.id == Min || o.id == Max) {
            // One range check serves all three rates. The conditional below picks the field to
            // assign, which works because the three share one type.
            auto v = parseInteger(o.value, 8, 4096);
            if (!v)
                return badValue(o, "bit rate in kbit/s");
            (o.id == Bitrate ? s.bitrate : o.id == Min ? s.minBitrate : s.maxBitrate) = int(*v);
        } else if (o.id == Quality) {
            auto v = parseNumber(o.value, -1, 10);
            if (!v)
                return badValue(o, "quality -1..10");
            s.quality = *v;
        } else if (o.id == Managed) {
            s.managed = true;
        } else if (o.id == Comment) {
            auto t = parseTag(o.value);
            if (!t)
                return badValue(o, "NAME=VALUE");
            s.comments.push_back(*t);
        }
    }
    return s;
}

Result<OpusSettings> parseOpusOptions(const std::string &options)
{
    enum { Bitrate, Vbr, Cvbr, HardCbr, Comp, Frame, Date, Title, Artist, Album, Genre, Comment };
    static const OptionDef defs[] = {
        {"", "bitrate", true, Bitrate}, {"", "vbr", false, Vbr},       {"", "cvbr", false, Cvbr},
        {"", "hard-cbr", false, HardCbr}, {"", "comp", true, Comp},    {"", "framesize", true, Frame},
        {"", "date", true, Date},       {"", "title", true, Title},     {"", "artist", true, Artist},
        {"", "album", true, Album},     {"", "genre", true, Genre},     {"", "comment", true, Comment},
    };
    auto parsed = parseOptions(options, defs);
    if (auto *e = std::get_if<std::string>(&parsed))
        return *e;
    OpusSettings s;
    for (const auto &o : std::get<0>(parsed)) {
        switch (o.id) {
        case Bitrate: {
            // Fractions are allowed: 64.5 becomes 64500 bit/s in the codec.
            auto v = parseNumber(o.value, 6, 256 * 8);
            if (!v)
                return badValue(o, "bit rate 6..2048 kbit/s");
            s.bitrate = *v;
            break;
        }
        case Vbr: s.mode = OpusSettings::Mode::Vbr; break;
        case Cvbr: s.mode = OpusSettings::Mode::Cvbr; break;
        case HardCbr: s.mode = OpusSettings::Mode::HardCbr; break;
        case Comp: {
            auto v = parseInteger(o.value, 0, 10);
            if (!v)
                return badValue(o, "complexity 0..10");
            s.complexity = int(*v);
            break;
        }
        case Frame: {
            auto v = parseNumber(o.value, 2.5, 60);
            // The range alone would admit 30, hence the list. Comparing doubles exactly is sound
            // here, as 2.5 and the whole numbers have exact binary forms.
            if (!v || (*v != 2.5 && *v != 5 && *v != 10 && *v != 20 && *v != 40 && *v != 60))
                return badValue(o, "frame size 2.5, 5, 10, 20, 40 or 60 ms");
            s.frameMs = *v;
            break;
        }
        // The named tags store their value unsplit, so a title may contain "=". Repeating one adds
        // another entry.
        case Date: s.comments.emplace_back("DATE", o.value); break;
        case Title: s.comments.emplace_back("TITLE", o.value); break;
        case Artist: s.comments.emplace_back("ARTIST", o.value); break;
        case Album: s.comments.emplace_back("ALBUM", o.value); break;
        case Genre: s.comments.emplace_back("GENRE", o.value); break;
        case Comment: {
            auto t = parseTag(o.value);
            if (!t)
                return badValue(o, "NAME=VALUE");
            s.comments.push_back(*t);
            break;
        }
        }
    }
    return s;
}

Result<AacSettings> parseAacOptions(const std::string &options)
{
    enum { Vbr, Bitrate };
    static const OptionDef defs[] = {{"", "vbr", true, Vbr}, {"", "bitrate", true, Bitrate}};
    auto parsed = parseOptions(options, defs);
    if (auto *e = std::get_if<std::string>(&parsed))
        return *e;
    AacSettings s;
    for (const auto &o : std::get<0>(parsed)) {
        if (o.id == Vbr) {
            auto v = parseInteger(o.value, 0, 5);
            if (!v)
                return badValue(o, "VBR quality 0..5");
            s.vbr = int(*v);
        } else {
            // This rate is in bit/s, unlike the kbit/s of the other formats, so "--bitrate 256" is
            // refused and "--bitrate 256000" passes.
            auto v = parseInteger(o.value, 8000, 2000000);
            if (!v)
                return badValue(o, "bit rate in bit/s");
            s.bitrate = int(*v);
        }
    }
    return s;
}

} // namespace audiolib::encode
