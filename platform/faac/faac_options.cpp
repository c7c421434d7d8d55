// Command-line parsing of the AAC/MP4 encoder program.
#include "faac_options.h"

#include <charconv>

namespace faac {

namespace {

// Turns the argument list into checked Options, or gives up at the first argument it cannot
// accept. parseOptions() walks the arguments once, taking option values through a lambda that
// advances the index and numbers through toInt(), which leaves its output unchanged when it
// refuses. Rules that need the whole command line, such as a missing input or a width that does
// not suit float samples, are tested after the loop.
bool toInt(const std::string &s, int min, int max, int &out)
{
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole string: "128k" stops at the k and is refused, as are an empty
    // string and a value too large for int.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

const char *usage()
{
    return "usage: faac [options] <input|-> -o <output.mp4>\n"
           "  -b <kbit/s>       bit rate of the file (8..1536, default 128)\n"
           "  --mpeg-vers <2|4> accepted; MP4 files carry AAC-LC either way\n"
           "  -P                raw input: headerless samples\n"
           "  -X                raw samples are little-endian (default big-endian)\n"
           "  -B <16|24|32>     raw sample width in bits, signed integers (default 16)\n"
           "  --float           raw samples are 32-bit floats\n"
           "  -C <channels>     raw channel count, 1..8 (default 2)\n"
           "  -R <Hz>           raw sample rate, 8000..96000 (default 44100)\n"
           "  -o <file>         output file, AAC in fragmented MP4\n";
}

std::optional<Options> parseOptions(const std::vector<std::string> &args, std::string &error)
{
    Options o;
    bool haveInput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Moves the loop index past the value, so the value is not parsed as an option next. The
        // reference a still names the option afterwards, which the error texts rely on.
        auto value = [&](std::string &out) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "-P") {
            o.raw = true;
        } else if (a == "-X") {
            o.littleEndian = true;
        } else if (a == "--float") {
            // Sets the width as well, so --float needs no -B. A later -B can change it again:
            // "--float -B 24" fails the check after the loop, while "-B 24 --float" passes with
            // 32.
            o.floatSamples = true;
            o.bits = 32;
        } else if (a == "-b" || a == "--mpeg-vers" || a == "-B" || a == "-C" || a == "-R") {
            if (!value(v))
                return std::nullopt;
            bool ok = false;
            // toInt() checks only the range, so values inside it that are not allowed, such as
            // version 3 or a width of 20, need the extra tests.
            if (a == "-b")
                ok = toInt(v, 8, 1536, o.bitrateKbps);
            else if (a == "--mpeg-vers")
                ok = toInt(v, 2, 4, o.mpegVersion) && o.mpegVersion != 3;
            else if (a == "-B")
                ok = toInt(v, 16, 32, o.bits) && (o.bits == 16 || o.bits == 24 || o.bits == 32);
            else if (a == "-C")
                ok = toInt(v, 1, 8, o.channels);
            else
                ok = toInt(v, 8000, 96000, o.rate);
            if (!ok) {
                error = "invalid value \"" + v + "\" for " + a;
                return std::nullopt;
            }
        } else if (a == "-o") {
            if (!value(o.output))
                return std::nullopt;
        } else if (a == "-" || a.empty() || a[0] != '-') {
            // A lone "-" and an empty argument count as inputs too.
            if (haveInput) {
                error = "more than one input: \"" + o.input + "\" and \"" + a + "\"";
                return std::nullopt;
            }
            o.input = a;
            haveInput = true;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    // Help needs neither input nor output, so it returns before those checks; a bad argument
    // anywhere on the line has already failed in the loop.
    if (o.help)
        return o;
    if (!haveInput) {
        error = "no input given";
        return std::nullopt;
    }
    if (o.output.empty()) {
        error = "no output file given (-o)";
        return std::nullopt;
    }
    if (!o.raw) {
        error = "only raw input (-P) is supported";
        return std::nullopt;
    }
    if (o.floatSamples && o.bits != 32) {
        error = "--float needs 32-bit samples";
        return std::nullopt;
    }
    return o;
}

} // namespace faac
