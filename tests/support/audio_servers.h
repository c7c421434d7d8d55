// Aims: what device tests need around real audio servers, in one header: whether the run's
// shared servers are there (scripts/audio-servers), private PulseAudio and JACK servers for tests
// that kill one, child processes (tone players, the test binary itself), a JACK client that plays
// and records, and frequency/level measurement of what was captured.
//
// Thread contract. Everything here is used from the test's own thread, except JackTestClient's
// process callback, which runs on JACK's thread: it only touches its preallocated buffers and
// atomics. Call JackTestClient::recorded() after stop() or while it runs (it reads what has been
// recorded so far; samples are published with an atomic frame count).
#pragma once

#include "test_command.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace velmora::testing {

// ---------------------------------------------------------------------------------------------
// The shared servers of the run

inline bool audioServersPresent() { return environmentFlag("VELMORA_AUDIO_SERVERS"); }

#define VELMORA_REQUIRE_AUDIO_SERVERS()                                                            \
    do {                                                                                           \
        if (!::velmora::testing::audioServersPresent())                                            \
            VELMORA_UNAVAILABLE("needs the test audio servers: run under scripts/audio-servers -- ..."); \
    } while (0)

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// ---------------------------------------------------------------------------------------------
// Child processes (no shell: argv as given, PATH lookup for argv[0])

class Process {
public:
    Process() = default;
    // env: "NAME=value" entries that override or extend this process's environment (the last
    // entry of a name wins; "NAME=" sets it empty).
    // output: a file for the child's stdout and stderr ("" = /dev/null).
    Process(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
            const std::string &output = "")
    {
        start(argv, env, output);
    }
    ~Process() { stop(); }
    Process(Process &&o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }
    Process &operator=(Process &&o) noexcept
    {
        if (this != &o) {
            stop();
            pid_ = o.pid_;
            status_ = o.status_;
            o.pid_ = -1;
        }
        return *this;
    }

    void start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
               const std::string &output = "")
    {
        stop();
        std::vector<std::string> envStrings;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string &x) {
                return x.substr(0, x.find('=')) == name;
            });
            if (!overridden)
                envStrings.push_back(entry);
        }
        // A later entry for the same name wins over an earlier one.
        for (size_t i = 0; i < env.size(); ++i) {
            const std::string name = env[i].substr(0, env[i].find('='));
            const bool later = std::any_of(env.begin() + long(i) + 1, env.end(), [&](const std::string &x) {
                return x.substr(0, x.find('=')) == name;
            });
            if (!later)
                envStrings.push_back(env[i]);
        }
        std::vector<char *> cargv, cenv;
        for (const auto &a : argv)
            cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);
        for (const auto &e : envStrings)
            cenv.push_back(const_cast<char *>(e.c_str()));
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = output.empty() ? "/dev/null" : output;
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + argv[0]);
        pid_ = pid;
    }

    pid_t pid() const { return pid_; }
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Waits for the end; returns the exit code (128 + signal when killed).
    int wait()
    {
        if (pid_ > 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    void kill(int sig = SIGTERM)
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(SIGTERM);
            wait();
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// Runs a command to its end; returns its exit code and (optionally) what it printed.
inline int runCommand(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                      std::string *output = nullptr)
{
    TempDir dir;
    const std::string out = (dir.path() / "out").string();
    Process p(argv, env, out);
    const int rc = p.wait();
    if (output) {
        std::ifstream f(out);
        std::stringstream ss;
        ss << f.rdbuf();
        *output = ss.str();
    }
    return rc;
}

// Runs one test of this test binary in a fresh child process (its own copy of every library's
// state), e.g. to work against a private server from the first call on. The child sees
// VELMORA_TEST_CHILD=1 plus env; returns its exit code, with its output in *output.
inline int runSelfAsChild(const std::string &testFilter, const std::vector<std::string> &env, std::string *output)
{
    std::vector<std::string> e = env;
    e.push_back("VELMORA_TEST_CHILD=1");
    return runCommand({"/proc/self/exe", "--gtest_filter=" + testFilter}, e, output);
}

inline bool isTestChild() { return std::getenv("VELMORA_TEST_CHILD") != nullptr; }

// ---------------------------------------------------------------------------------------------
// Private servers

// A PulseAudio server of the test's own, with null sinks "<name>" described "<description>".
class PrivatePulseServer {
public:
    struct Sink {
        std::string name, description;
    };
    explicit PrivatePulseServer(const std::vector<Sink> &sinks = {{"private_sink", "PrivateSink"}})
    {
        std::filesystem::create_directories(dir_.path() / "run");
        std::filesystem::create_directories(dir_.path() / "state");
        std::filesystem::create_directories(dir_.path() / "home");
        const std::string d = dir_.path().string();
        std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                         "--log-target=stderr", "-L",
                                         "module-native-protocol-unix auth-anonymous=1 socket=" + d + "/run/native"};
        for (const Sink &s : sinks) {
            argv.push_back("-L");
            argv.push_back("module-null-sink sink_name=" + s.name + " rate=48000 channels=2 sink_properties=device.description=" +
                           s.description);
        }
        address_ = "unix:" + d + "/run/native";
        process_.start(argv, {"PULSE_RUNTIME_PATH=" + d + "/run", "PULSE_STATE_PATH=" + d + "/state", "HOME=" + d + "/home"},
                       d + "/log");
        const std::string last = sinks.empty() ? std::string() : sinks.back().name;
        ready_ = waitUntil([&] {
            std::string out;
            return runCommand({"pactl", "list", "short", "sinks"}, env(), &out) == 0 &&
                   (last.empty() || out.find(last) != std::string::npos);
        });
    }
    bool ready() const { return ready_; }
    const std::string &address() const { return address_; }
    std::vector<std::string> env() const { return {"PULSE_SERVER=" + address_}; }
    pid_t pid() const { return process_.pid(); }
    void kill() { process_.stop(); }

private:
    TempDir dir_;
    Process process_;
    std::string address_;
    bool ready_ = false;
};

// A PipeWire stack of the test's own (a private session bus, PipeWire, WirePlumber and its
// PulseAudio-protocol server), with null sinks loaded through that protocol.
class PrivatePipeWireServer {
public:
    explicit PrivatePipeWireServer(const std::vector<PrivatePulseServer::Sink> &sinks)
    {
        const std::filesystem::path d = dir_.path();
        for (const char *sub : {"run", "home", "state", "config"})
            std::filesystem::create_directories(d / sub);
        std::filesystem::permissions(d / "run", std::filesystem::perms::owner_all);
        // PIPEWIRE_RUNTIME_DIR as well: PipeWire looks there first, and the run's own PipeWire
        // (or a desktop's) may have set it.
        env_ = {"XDG_RUNTIME_DIR=" + (d / "run").string(), "PIPEWIRE_RUNTIME_DIR=" + (d / "run").string(),
                "XDG_CONFIG_HOME=" + (d / "config").string(),
                "XDG_STATE_HOME=" + (d / "state").string(), "HOME=" + (d / "home").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (d / "run" / "bus").string(),
                "PULSE_RUNTIME_PATH=" + (d / "run" / "pulse").string(), "PULSE_SERVER="};
        bus_.start({"dbus-daemon", "--session", "--address=unix:path=" + (d / "run" / "bus").string(), "--nofork",
                    "--nopidfile"},
                   env_, (d / "dbus.log").string());
        if (!waitUntil([&] { return std::filesystem::exists(d / "run" / "bus"); }))
            return;
        pipewire_.start({"pipewire"}, env_, (d / "pipewire.log").string());
        if (!waitUntil([&] { return std::filesystem::exists(d / "run" / "pipewire-0"); }))
            return;
        wireplumber_.start({"wireplumber"}, env_, (d / "wireplumber.log").string());
        pulse_.start({"pipewire-pulse"}, env_, (d / "pipewire-pulse.log").string());
        address_ = "unix:" + (d / "run" / "pulse" / "native").string();
        std::vector<std::string> clientEnv = env_;
        clientEnv.push_back("PULSE_SERVER=" + address_);
        if (!waitUntil([&] { return runCommand({"pactl", "info"}, clientEnv) == 0; }))
            return;
        for (const auto &s : sinks)
            if (runCommand({"pactl", "load-module", "module-null-sink", "sink_name=" + s.name, "rate=48000", "channels=2",
                            "sink_properties=device.description=" + s.description},
                           clientEnv) != 0)
                return;
        const std::string last = sinks.empty() ? std::string() : sinks.back().name + ".monitor";
        ready_ = waitUntil([&] {
            std::string out;
            return runCommand({"pactl", "list", "short", "sources"}, clientEnv, &out) == 0 &&
                   out.find(last) != std::string::npos;
        });
    }
    ~PrivatePipeWireServer()
    {
        pulse_.stop();
        wireplumber_.stop();
        pipewire_.stop();
        bus_.stop();
    }
    bool ready() const { return ready_; }
    std::vector<std::string> env() const { return {"PULSE_SERVER=" + address_}; }

private:
    TempDir dir_;
    std::vector<std::string> env_;
    Process bus_, pipewire_, wireplumber_, pulse_;
    std::string address_;
    bool ready_ = false;
};

// A JACK dummy-driver server of the test's own, synchronous, 48 kHz, period 128 unless asked.
class PrivateJackServer {
public:
    // `name`: a server of that name (one started again after a loss), else a name of its own.
    // `realtime`: the server and its clients' process threads run with real-time priority, as a
    // user's jackd does (for figures of the device threads; needs the right to, see
    // RealtimeAllowed). The tests' servers run without it, like a CI machine's.
    PrivateJackServer(int capture, int playback, int loopback = 0, int period = 128, const std::string &name = {},
                      bool realtime = false)
    {
        static int counter = 0;
        name_ = !name.empty() ? name : "velmora_private_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        // Room for the server's ports, as many again for its clients', and some spare.
        const int portMax = std::max(128, 2 * (capture + playback + 2 * loopback) + 64);
        std::vector<std::string> argv = {"jackd", "-n", name_, realtime ? "--realtime" : "--no-realtime", "-S", "-p",
                                         std::to_string(portMax)};
        if (loopback > 0) {
            argv.push_back("-L");
            argv.push_back(std::to_string(loopback));
        }
        for (const char *a : {"-d", "dummy", "-r", "48000", "-p"})
            argv.push_back(a);
        argv.push_back(std::to_string(period));
        argv.push_back("-C");
        argv.push_back(std::to_string(capture));
        argv.push_back("-P");
        argv.push_back(std::to_string(playback));
        process_.start(argv, {"JACK_NO_START_SERVER=1"}, (dir_.path() / "log").string());
        const std::string last = "system:playback_" + std::to_string(playback);
        ready_ = waitUntil([&] {
            std::string out;
            return runCommand({"jack_lsp", "-s", name_}, {"JACK_NO_START_SERVER=1"}, &out) == 0 &&
                   out.find(last) != std::string::npos;
        });
    }
    bool ready() const { return ready_; }
    const std::string &name() const { return name_; }
    pid_t pid() const { return process_.pid(); }
    // Whether this process may give a thread real-time priority (root, or a real-time limit).
    static bool RealtimeAllowed()
    {
        bool allowed = false;
        std::thread([&] {
            sched_param p{};
            p.sched_priority = 10;
            allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
        }).join();
        return allowed;
    }
    void kill() { process_.stop(); }

private:
    TempDir dir_;
    Process process_;
    std::string name_;
    bool ready_ = false;
};

// A module loaded into the run's PulseAudio-protocol server (PulseAudio or pipewire-pulse) for
// the length of a scope, e.g. a null sink plugged in while the program runs.
class LoadedModule {
public:
    explicit LoadedModule(const std::vector<std::string> &args) : args_(args) { load(); }
    ~LoadedModule() { unload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    bool loaded() const { return !index_.empty(); }
    bool load()
    {
        unload();
        std::vector<std::string> argv = {"pactl", "load-module"};
        argv.insert(argv.end(), args_.begin(), args_.end());
        std::string out;
        if (runCommand(argv, {}, &out) == 0)
            index_ = out.substr(0, out.find_first_of(" \t\n"));
        return loaded();
    }
    void unload()
    {
        if (!index_.empty())
            runCommand({"pactl", "unload-module", index_});
        index_.clear();
    }
    // A null sink "name" described "description", 48 kHz stereo.
    static std::vector<std::string> nullSink(const std::string &name, const std::string &description)
    {
        return {"module-null-sink", "sink_name=" + name, "rate=48000", "channels=2",
                "sink_properties=device.description=" + description};
    }
    // A clocked capture device that carries what is played into a sink.
    static std::vector<std::string> remapSource(const std::string &name, const std::string &sink, const std::string &description)
    {
        return {"module-remap-source", "source_name=" + name, "master=" + sink + ".monitor",
                "source_properties=device.description=" + description};
    }

private:
    std::vector<std::string> args_;
    std::string index_;
};

// ---------------------------------------------------------------------------------------------
// Tones

// Plays a sine (both channels, 48 kHz, 16-bit) into a sink with paplay; runs until done or
// stopped. env selects another server (PrivatePulseServer::env()).
inline Process playTone(const TempDir &dir, const std::string &sink, double frequency, double seconds,
                        double amplitude = 0.5, const std::vector<std::string> &env = {})
{
    static int counter = 0;
    const std::string wav = (dir.path() / ("tone" + std::to_string(counter++) + ".wav")).string();
    std::ostringstream freq, len, vol;
    freq << frequency;
    len << seconds;
    vol << amplitude;
    if (runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", len.str(), "sine", freq.str(), "vol",
                    vol.str()}) != 0)
        throw std::runtime_error("sox could not make a tone");
    return Process({"paplay", "-d", sink, "--latency-msec=100", wav}, env);
}

// ---------------------------------------------------------------------------------------------
// Measurement (samples interleaved; stride = channel count, offset = the channel)

inline double peakOf(const float *x, size_t frames, size_t stride = 1, size_t offset = 0)
{
    double p = 0;
    for (size_t i = 0; i < frames; ++i)
        p = std::max(p, double(std::fabs(x[i * stride + offset])));
    return p;
}

// Amplitude of the component at `frequency` (1.0 for a full-scale sine), by the Goertzel filter.
inline double goertzelAmplitude(const float *x, size_t frames, double frequency, double rate, size_t stride = 1,
                                size_t offset = 0)
{
    if (frames == 0)
        return 0;
    const double w = 2 * M_PI * frequency / rate, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double s = x[i * stride + offset] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / double(frames);
}

// Frequency from the rising zero crossings of the loudest stretch (ignores leading silence).
inline double zeroCrossingFrequency(const float *x, size_t frames, double rate, size_t stride = 1, size_t offset = 0)
{
    const double threshold = peakOf(x, frames, stride, offset) * 0.1;
    size_t first = 0, last = 0, crossings = 0;
    bool armed = false;
    for (size_t i = 1; i < frames; ++i) {
        const float a = x[(i - 1) * stride + offset], b = x[i * stride + offset];
        if (std::fabs(b) > threshold)
            armed = true;
        if (armed && a < 0 && b >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 3)
        return 0;
    return double(crossings - 1) * rate / double(last - first);
}

// Median of an estimate (frequency, amplitude) over windows of the signal, skipping windows whose
// peak is below minPeak. A tone player that underruns on a loaded machine leaves gaps of silence
// in a captured tone; windows keep one gap from skewing the whole measurement.
template <typename Estimate>
double medianOverWindows(const float *x, size_t frames, size_t window, Estimate estimate, size_t stride = 1,
                         size_t offset = 0, double minPeak = 0.1)
{
    std::vector<double> values;
    for (size_t start = 0; start + window <= frames; start += window) {
        const float *w = x + start * stride;
        if (peakOf(w, window, stride, offset) >= minPeak)
            values.push_back(estimate(w, window));
    }
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---------------------------------------------------------------------------------------------
// A JACK client of the test's own, loaded in a private link namespace so that it can talk to
// any server, whatever other JACK clients the process has.

// Whether the run's servers are PipeWire's (scripts/audio-servers with VELMORA_AUDIO_SERVERS_KIND=pipewire).
inline bool pipeWireRun()
{
    const char *v = std::getenv("VELMORA_AUDIO_SERVERS_KIND");
    return v && std::string(v) == "pipewire";
}

// PipeWire's libjack, or "" when it is not installed.
inline std::string pipeWireJackLibrary()
{
    for (const char *p : {"/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack/libjack.so.0",
                          "/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack/libjack.so.0", "/usr/lib64/pipewire-0.3/jack/libjack.so.0"})
        if (access(p, R_OK) == 0)
            return p;
    return "";
}

// One copy of libjack per server for the whole process (link namespaces are few: never more
// than one per server). PipeWire's libjack serves every server from one copy.
inline void *jackLibraryFor(const std::string &server)
{
    static std::mutex mutex;
    static std::map<std::string, void *> libs;
    std::lock_guard lock(mutex);
    if (pipeWireRun()) {
        static void *pw = dlopen(pipeWireJackLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
        return pw;
    }
    auto it = libs.find(server);
    if (it == libs.end()) {
        // Where no new link namespace can be had (under ThreadSanitizer a copy loaded there
        // cannot talk to a server), the process's own libjack serves the server the process
        // uses first.
#if defined(__SANITIZE_THREAD__)
        void *lib = nullptr;
#else
        void *lib = dlmopen(LM_ID_NEWLM, "libjack.so.0", RTLD_NOW | RTLD_LOCAL);
#endif
        if (!lib)
            lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        it = libs.emplace(server, lib).first;
    }
    return it->second;
}

// A sound card plugged into a JACK server for the length of the returned process: a client
// with two physical capture and two physical playback ports named as PipeWire names a card's
// ("<client>:capture_FL", "<client>:playback_FR"), by velmora_jack_ports beside the test binary.
inline Process plugJackCard(const std::string &server, const std::string &client)
{
    const std::string helper = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "velmora_jack_ports").string();
    std::vector<std::string> env;
    if (pipeWireRun())
        env.push_back("LD_LIBRARY_PATH=" + std::filesystem::path(pipeWireJackLibrary()).parent_path().string());
    return Process({helper, "--server", server, "--client", client, "--capture", "2", "--playback", "2", "--channel-names", "FL,FR"},
                   env);
}

class JackTestClient {
public:
    // Marked: the sine with, once a second of this server's frames, 20 ms at twice the amplitude.
    enum class Signal { Silence, Sine, Impulse, Marked };

    JackTestClient(const std::string &server, int inputs, int outputs, double recordSeconds = 10.0)
    {
        lib_ = jackLibraryFor(server);
        if (!lib_)
            return;
#define VELMORA_JACK_SYM(name) name##_ = reinterpret_cast<decltype(&::name)>(dlsym(lib_, #name))
        VELMORA_JACK_SYM(jack_client_open);
        VELMORA_JACK_SYM(jack_client_close);
        VELMORA_JACK_SYM(jack_port_register);
        VELMORA_JACK_SYM(jack_set_process_callback);
        VELMORA_JACK_SYM(jack_activate);
        VELMORA_JACK_SYM(jack_deactivate);
        VELMORA_JACK_SYM(jack_port_get_buffer);
        VELMORA_JACK_SYM(jack_connect);
        VELMORA_JACK_SYM(jack_disconnect);
        VELMORA_JACK_SYM(jack_port_name);
        VELMORA_JACK_SYM(jack_get_sample_rate);
        VELMORA_JACK_SYM(jack_get_ports);
        VELMORA_JACK_SYM(jack_free);
        VELMORA_JACK_SYM(jack_last_frame_time);
        VELMORA_JACK_SYM(jack_set_error_function);
#undef VELMORA_JACK_SYM
        if (!jack_client_open_)
            return;
        jack_set_error_function_([](const char *) {});
        jack_status_t status;
        static int counter = 0;
        const std::string name = "velmora_test_" + std::to_string(counter++);
        client_ = jack_client_open_(name.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status,
                                    server.c_str());
        if (!client_)
            return;
        rate_ = jack_get_sample_rate_(client_);
        capacity_ = size_t(recordSeconds * rate_);
        for (int i = 0; i < inputs; ++i) {
            in_.push_back(jack_port_register_(client_, ("in_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsInput, 0));
            recorded_.emplace_back(capacity_, 0.0f);
        }
        blockStamps_.reserve(capacity_ / 16 + 16);
        for (int i = 0; i < outputs; ++i)
            out_.push_back(jack_port_register_(client_, ("out_" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput, 0));
        jack_set_process_callback_(client_, &JackTestClient::process, this);
        active_ = jack_activate_(client_) == 0;
    }
    ~JackTestClient()
    {
        if (client_) {
            jack_deactivate_(client_);
            jack_client_close_(client_);
        }
        // The library stays loaded: unloading a link namespace while JACK threads wind down is unsafe.
    }
    JackTestClient(const JackTestClient &) = delete;
    JackTestClient &operator=(const JackTestClient &) = delete;

    bool ok() const { return client_ && active_; }
    uint32_t rate() const { return rate_; }
    std::string inputName(int i) const { return jack_port_name_(in_[size_t(i)]); }
    std::string outputName(int i) const { return jack_port_name_(out_[size_t(i)]); }
    bool connect(const std::string &from, const std::string &to) { return jack_connect_(client_, from.c_str(), to.c_str()) == 0; }
    bool disconnect(const std::string &from, const std::string &to) { return jack_disconnect_(client_, from.c_str(), to.c_str()) == 0; }
    // Full names of ports matching a pattern with the given flags (e.g. JackPortIsInput).
    std::vector<std::string> ports(const std::string &pattern, unsigned long flags) const
    {
        std::vector<std::string> r;
        if (const char **p = jack_get_ports_(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags)) {
            for (const char **i = p; *i; ++i)
                r.push_back(*i);
            jack_free_(p);
        }
        return r;
    }

    // What the outputs play from now on (all outputs the same signal).
    void play(Signal s, double frequency = 1000.0, float amplitude = 0.5f)
    {
        frequency_.store(frequency);
        amplitude_.store(amplitude);
        impulseDone_.store(false);
        signal_.store(s);
    }
    // Starts recording the inputs anew.
    void record()
    {
        blockStamps_.clear();
        recordedFrames_.store(0);
        recording_.store(true);
    }
    void stopRecording() { recording_.store(false); }
    size_t recordedFrames() const { return recordedFrames_.load(); }
    const std::vector<float> &recorded(int input) const { return recorded_[size_t(input)]; }
    // The frame (of the recording) at which the impulse was written, counted in JACK frames.
    uint64_t impulseFrameTime() const { return impulseTime_.load(); }
    uint64_t recordStartFrameTime() const { return recordStart_.load(); }
    // The monotonic time (seconds) at which recorded frame `i` was delivered: the time of the
    // cycle that brought it, plus its place in that cycle. Read after stopRecording().
    double recordedFrameTime(size_t i) const
    {
        const auto after = std::upper_bound(blockStamps_.begin(), blockStamps_.end(), i,
                                            [](size_t v, const auto &stamp) { return v < stamp.first; });
        if (after == blockStamps_.begin())
            return 0.0;
        const auto &stamp = *(after - 1);
        return stamp.second + double(i - stamp.first) / rate_;
    }
    // The server's frame time now (its own clock, which a dummy driver runs apart from the
    // wall clock), and the frame times at which sines started.
    // Counted from the cycles this client ran (a frame time interpolated by the wall clock runs
    // ahead of what was delivered when the server is late on a busy machine).
    uint64_t frameTimeNow() const { return deliveredUpTo_.load(std::memory_order_acquire); }
    std::vector<uint64_t> sineStartFrames() const
    {
        const int n = sineStarts_.load(std::memory_order_acquire);
        return std::vector<uint64_t>(sineStartFrames_, sineStartFrames_ + n);
    }
    // The monotonic times (seconds) at which the outputs went from another signal to a sine.
    std::vector<double> sineStarts() const
    {
        const int n = sineStarts_.load(std::memory_order_acquire);
        return std::vector<double>(sineStartTimes_, sineStartTimes_ + n);
    }
    // The server's real rate: frames processed per second of the monotonic clock, measured
    // from the client's first cycle to its latest (the dummy driver is not an exact clock).
    double measuredRate() const
    {
        const int64_t t0 = firstCycleNs_.load(), t1 = lastCycleNs_.load();
        const uint64_t f0 = firstCycleFrame_.load(), f1 = lastCycleFrame_.load();
        return t1 > t0 ? double(f1 - f0) * 1e9 / double(t1 - t0) : 0.0;
    }
    // Seconds of the monotonic clock at which the client's frame `frame` (counted from its first
    // cycle, as the Marked signal counts) was processed: the time of its cycle plus its offset
    // there. Cycles beyond the ones kept are extrapolated at the measured rate.
    double secondsAtFrame(uint64_t frame) const
    {
        const size_t n = std::min(cycleCount_.load(), cycles_.size());
        if (n == 0)
            return 0.0;
        size_t lo = 0, hi = n; // the last cycle starting at or before frame
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            (cycles_[mid].first <= frame ? lo : hi) = mid;
        }
        const double rate = measuredRate() > 0 ? measuredRate() : double(rate_);
        return double(cycles_[lo].second) / 1e9 + (double(frame) - double(cycles_[lo].first)) / rate;
    }
    // The client frame at which the recording started.
    uint64_t recordStartFrame() const { return recordStartPhase_.load(); }
    // Cycles of the server this client was left out of: its frame time moved on by more than
    // its last cycle's frames. PipeWire's graph leaves a client out of a cycle it would be late
    // for, and the links around it may carry silence in that cycle.
    uint64_t missedCycles() const { return missedCycles_.load(std::memory_order_relaxed); }

private:
    static int64_t monotonicNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    static int process(jack_nframes_t n, void *self) { return static_cast<JackTestClient *>(self)->run(n); }
    int run(jack_nframes_t n)
    {
        const int64_t now = monotonicNs();
        if (firstCycleNs_.load(std::memory_order_relaxed) == 0) {
            firstCycleFrame_.store(phase_);
            firstCycleNs_.store(now);
        }
        lastCycleFrame_.store(phase_);
        lastCycleNs_.store(now);
        if (const size_t c = cycleCount_.load(std::memory_order_relaxed); c < cycles_.size()) {
            cycles_[c] = {phase_, now};
            cycleCount_.store(c + 1, std::memory_order_release);
        }
        // Inputs are read before the outputs are written, like any client that processes what
        // it receives: an output connected back to this client's own input arrives a cycle later.
        if (recording_.load()) {
            size_t at = recordedFrames_.load(std::memory_order_relaxed);
            if (at == 0) {
                recordStart_.store(jack_last_frame_time_(client_));
                recordStartPhase_.store(phase_);
            }
            const size_t take = std::min<size_t>(n, capacity_ - at);
            if (take > 0 && blockStamps_.size() < blockStamps_.capacity()) {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                blockStamps_.emplace_back(at, double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9);
            }
            for (size_t k = 0; k < in_.size(); ++k) {
                const auto *buf = static_cast<const float *>(jack_port_get_buffer_(in_[k], n));
                std::copy(buf, buf + take, recorded_[k].begin() + long(at));
            }
            recordedFrames_.store(at + take, std::memory_order_release);
        }
        const Signal s = signal_.load();
        if (s == Signal::Sine && lastSignal_ != Signal::Sine) {
            // When a burst starts (CLOCK_MONOTONIC seconds), for tests that place it in time.
            const int i = sineStarts_.load(std::memory_order_relaxed);
            if (i < int(std::size(sineStartTimes_))) {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                sineStartTimes_[i] = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
                sineStartFrames_[i] = jack_last_frame_time_(client_);
                sineStarts_.store(i + 1, std::memory_order_release);
            }
        }
        lastSignal_ = s;
        const double w = 2 * M_PI * frequency_.load() / rate_;
        const float a = amplitude_.load();
        for (jack_port_t *p : out_) {
            auto *buf = static_cast<float *>(jack_port_get_buffer_(p, n));
            for (jack_nframes_t i = 0; i < n; ++i)
                buf[i] = s == Signal::Sine     ? a * float(std::sin(w * double(phase_ + i)))
                         : s == Signal::Marked ? a * float(std::sin(w * double(phase_ + i))) *
                                                     ((phase_ + i) % rate_ < rate_ / 50 ? 2.0f : 1.0f)
                                               : 0.0f;
        }
        if (s == Signal::Impulse && !impulseDone_.load()) {
            for (jack_port_t *p : out_)
                static_cast<float *>(jack_port_get_buffer_(p, n))[0] = a;
            impulseTime_.store(jack_last_frame_time_(client_));
            impulseDone_.store(true);
        }
        // The server's frame time less the frames this client processed grows by a cycle for
        // each cycle it was left out of. A client that runs late reads the next cycle's frame
        // time once in a while and the one after it again: a step counts only once it holds.
        const uint64_t frameTime = jack_last_frame_time_(client_);
        const int64_t offset = int64_t(frameTime) - int64_t(phase_);
        if (cyclesRun_++ == 0) {
            heldOffset_ = lastOffset_ = offset;
        } else {
            if (offset == lastOffset_ && offset > heldOffset_) {
                missedCycles_.fetch_add(uint64_t((offset - heldOffset_ + n - 1) / n), std::memory_order_relaxed);
                heldOffset_ = offset;
            }
            lastOffset_ = offset;
        }
        phase_ += n;
        deliveredUpTo_.store(frameTime + n, std::memory_order_release);
        return 0;
    }

    void *lib_ = nullptr;
    decltype(&::jack_client_open) jack_client_open_ = nullptr;
    decltype(&::jack_client_close) jack_client_close_ = nullptr;
    decltype(&::jack_port_register) jack_port_register_ = nullptr;
    decltype(&::jack_set_process_callback) jack_set_process_callback_ = nullptr;
    decltype(&::jack_activate) jack_activate_ = nullptr;
    decltype(&::jack_deactivate) jack_deactivate_ = nullptr;
    decltype(&::jack_port_get_buffer) jack_port_get_buffer_ = nullptr;
    decltype(&::jack_connect) jack_connect_ = nullptr;
    decltype(&::jack_disconnect) jack_disconnect_ = nullptr;
    decltype(&::jack_port_name) jack_port_name_ = nullptr;
    decltype(&::jack_get_sample_rate) jack_get_sample_rate_ = nullptr;
    decltype(&::jack_get_ports) jack_get_ports_ = nullptr;
    decltype(&::jack_free) jack_free_ = nullptr;
    decltype(&::jack_last_frame_time) jack_last_frame_time_ = nullptr;
    decltype(&::jack_set_error_function) jack_set_error_function_ = nullptr;
    jack_client_t *client_ = nullptr;
    bool active_ = false;
    uint32_t rate_ = 48000;
    size_t capacity_ = 0;
    std::vector<jack_port_t *> in_, out_;
    std::vector<std::vector<float>> recorded_;
    std::atomic<Signal> signal_{Signal::Silence};
    std::atomic<double> frequency_{1000.0};
    std::atomic<float> amplitude_{0.5f};
    std::atomic<bool> impulseDone_{false};
    std::atomic<uint64_t> impulseTime_{0};
    std::atomic<uint64_t> recordStart_{0};
    std::atomic<int64_t> firstCycleNs_{0}, lastCycleNs_{0};
    std::vector<std::pair<uint64_t, int64_t>> cycles_ = std::vector<std::pair<uint64_t, int64_t>>(size_t(1) << 19);
    std::atomic<size_t> cycleCount_{0};
    std::atomic<uint64_t> recordStartPhase_{0};
    std::atomic<uint64_t> firstCycleFrame_{0}, lastCycleFrame_{0};
    std::atomic<bool> recording_{false};
    std::atomic<size_t> recordedFrames_{0};
    uint64_t phase_ = 0;
    Signal lastSignal_ = Signal::Silence; // process thread only
    double sineStartTimes_[256] = {};
    uint64_t sineStartFrames_[256] = {};
    std::vector<std::pair<size_t, double>> blockStamps_; // (first recorded frame, monotonic time), reserved
    std::atomic<int> sineStarts_{0};
    std::atomic<uint64_t> deliveredUpTo_{0};
    std::atomic<uint64_t> missedCycles_{0};
    uint64_t cyclesRun_ = 0;              // JACK's thread only
    int64_t heldOffset_ = 0, lastOffset_ = 0; // JACK's thread only
};

} // namespace velmora::testing
