// Test support for the encoders.
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Makes sine test signals, runs external programs and measures what they decode. A test typically
// passes tone(), or its toInt16() copy, through feed() into an encoder, then reads the written
// file back with probe() and decode(). Both of those start ffprobe or ffmpeg through run(), which
// waits for the program to exit and returns its output as strings. toneShare() and dominantOf()
// then judge the decoded floats by power rather than by comparing samples, so lossy formats can be
// checked too.
extern char **environ;

namespace enctest {

// The list freqs needs at least one entry, because channels beyond its end fall back to freqs[0].
// With {997} and two channels, both carry 997 Hz.
std::vector<float> tone(uint32_t rate, uint32_t channels, double seconds, std::vector<double> freqs, float amplitude)
{
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * channels);
    for (uint32_t c = 0; c < channels; ++c) {
        const double f = c < freqs.size() ? freqs[c] : freqs[0];
        const double w = 2 * M_PI * f / rate;
        for (size_t i = 0; i < frames; ++i)
            out[i * channels + c] = float(amplitude * std::sin(w * double(i)));
    }
    return out;
}

std::vector<int16_t> toInt16(const std::vector<float> &samples)
{
    std::vector<int16_t> out(samples.size());
    // The upper clamp is one step below 1.0, so full scale gives 32767 instead of overflowing,
    // while -1.0 gives -32768 and 0.5 gives 16384.
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 32767.0f / 32768) * 32768));
    return out;
}

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

RunResult run(const std::vector<std::string> &argv)
{
    // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
    // pipe while the parent only waits for it.
    char outName[] = "/tmp/enctest-out.XXXXXX", errName[] = "/tmp/enctest-err.XXXXXX";
    const int outFd = mkstemp(outName), errFd = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char *> args;
    // The pointers refer to the strings in argv, which outlive the spawn call; the list must end
    // with a null pointer.
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    RunResult r;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        // A signal can interrupt the wait, so it is repeated until the child has been collected.
        while (waitpid(pid, &status, 0) < 0) {
        }
        // A child killed by SIGKILL (9) is reported as 137.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        r.err = "cannot start " + argv[0];
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    r.out = readFile(outName);
    // Appended, so that a "cannot start" message set above is kept.
    r.err += readFile(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

std::map<std::string, std::string> probe(const std::string &path)
{
    auto r = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                  "stream=codec_name,sample_rate,channels,channel_layout,bit_rate:stream_tags:format=duration,"
                  "format_name:format_tags",
                  "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> m;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' separates, so a tag value may itself contain one.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // ffprobe writes "TAG:date" for format tags; compare tag names without case.
        if (key.rfind("TAG:", 0) == 0)
            for (auto &ch : key)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // The first value seen for a key wins when a name is printed twice.
        if (!m.count(key))
            m[key] = line.substr(eq + 1);
    }
    if (!r.err.empty())
        m["errors"] = r.err;
    return m;
}

std::vector<float> decode(const std::string &path, uint32_t &channels, std::string *errors)
{
    const auto info = probe(path);
    channels = info.count("channels") ? uint32_t(std::stoul(info.at("channels"))) : 0;
    char rawName[] = "/tmp/enctest-raw.XXXXXX";
    // mkstemp only reserves the name; as the file then exists, ffmpeg needs -y to overwrite it.
    close(mkstemp(rawName));
    auto r = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le",
                  rawName});
    if (errors)
        *errors = r.err;
    const std::string raw = readFile(rawName);
    unlink(rawName);
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

namespace {

double powerAt(const std::vector<float> &x, uint32_t channels, uint32_t channel, uint32_t rate, double freq,
               size_t start, size_t n)
{
    const double w = 2 * M_PI * freq / rate;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double v = x[(start + i) * channels + channel];
        re += v * std::cos(w * double(i));
        im -= v * std::sin(w * double(i));
    }
    // Scaled to the mean power of a sine: amplitude 0.5 gives 0.125, the same as its mean square,
    // which makes the ratio in toneShare() about 1.
    return 2 * (re * re + im * im) / (double(n) * double(n));
}

} // namespace

double toneShare(const std::vector<float> &x, uint32_t channels, uint32_t channel, uint32_t rate, double freq)
{
    const size_t frames = channels ? x.size() / channels : 0;
    // Skip the codecs' start-up (priming, fade-in) and look at up to one second after it.
    const size_t start = std::min<size_t>(frames / 4, rate / 4);
    // For 1.5 s at 44100 Hz, start is 11025 and n is 44100.
    const size_t n = std::min<size_t>(frames - start, rate);
    if (n < rate / 10)
        return 0;
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        const double v = x[(start + i) * channels + channel];
        total += v * v;
    }
    total /= double(n);
    return total > 0 ? powerAt(x, channels, channel, rate, freq, start, n) / total : 0;
}

double dominantOf(const std::vector<float> &x, uint32_t channels, uint32_t channel, uint32_t rate,
                  const std::vector<double> &candidates)
{
    // Starting at -1 lets the first candidate win even with a share of 0; ties keep the earlier
    // one.
    double best = 0, bestShare = -1;
    for (double f : candidates) {
        const double s = toneShare(x, channels, channel, rate, f);
        if (s > bestShare)
            bestShare = s, best = f;
    }
    return best;
}

void feed(audiolib::encode::Encoder &encoder, const void *data, size_t bytes, size_t blockBytes)
{
    const auto *p = static_cast<const uint8_t *>(data);
    // The last block may be shorter, and blocks may end inside a frame. A blockBytes of 0 would
    // never advance.
    for (size_t off = 0; off < bytes; off += blockBytes)
        encoder.consume(p + off, uint32_t(std::min(blockBytes, bytes - off)));
}

TempDir::TempDir()
{
    char name[] = "/tmp/velmora-enc.XXXXXX";
    dir_ = mkdtemp(name);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::filesystem::remove_all(dir_, ec);
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string faacPath() { return FAAC_PATH; }

} // namespace enctest
