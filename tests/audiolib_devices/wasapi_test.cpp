// The WASAPI slot against a real PulseAudio server: the device list, capture from a sink's
// monitor while a tone plays into the sink, rendering a tone that an independent recorder
// (parec) finds on the monitor, levels, granted formats, error codes, the lock, and a server
// that is killed or a device that is removed under a running capture.
#include "audio_servers.h"
#include "slot_lookup.h"

#include "audiolib/audiolib.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <set>

using namespace velmora::testing;

namespace {

// Collects what a capture callback receives (preallocated; the callback only copies).
struct Captured {
    explicit Captured(uint32_t channels, double seconds = 20) : chans(channels), data(size_t(seconds * 48000) * channels) {}
    static uint32_t proc(void *buffer, uint32_t length, void *user)
    {
        auto *c = static_cast<Captured *>(user);
        c->calls.fetch_add(1);
        const size_t samples = length / sizeof(float);
        const size_t at = c->samples.load();
        const size_t take = std::min(samples, c->data.size() - at);
        std::memcpy(c->data.data() + at, buffer, take * sizeof(float));
        c->samples.store(at + take);
        return c->keepGoing.load() ? 1 : 0;
    }
    size_t frames() const { return samples.load() / chans; }
    // Frames of the captured signal above a threshold (the tone, without leading silence).
    std::vector<float> loudPart(float threshold = 0.05f) const
    {
        const size_t n = frames();
        size_t first = n, last = 0;
        for (size_t f = 0; f < n; ++f)
            if (std::fabs(data[f * chans]) > threshold) {
                first = std::min(first, f);
                last = f;
            }
        if (first >= last)
            return {};
        return std::vector<float>(data.begin() + long(first * chans), data.begin() + long((last + 1) * chans));
    }
    uint32_t chans;
    std::vector<float> data;
    std::atomic<size_t> samples{0};
    std::atomic<size_t> calls{0};
    std::atomic<bool> keepGoing{true};
};

// Plays a sine on a render device.
struct SineSource {
    static uint32_t proc(void *buffer, uint32_t length, void *user)
    {
        auto *s = static_cast<SineSource *>(user);
        s->calls.fetch_add(1);
        auto *out = static_cast<float *>(buffer);
        const size_t frames = length / sizeof(float) / s->chans;
        for (size_t f = 0; f < frames; ++f, ++s->phase) {
            const float v = s->amplitude * float(std::sin(2 * M_PI * s->frequency * double(s->phase) / s->rate));
            for (uint32_t c = 0; c < s->chans; ++c)
                out[f * s->chans + c] = v;
        }
        return length;
    }
    double frequency = 440, rate = 48000;
    float amplitude = 0.5f;
    uint32_t chans = 2;
    uint64_t phase = 0;
    std::atomic<size_t> calls{0};
};

// A live source: the sine arrives in blocks at real-time pace, as from a capture device, and
// each call returns what has arrived and not been taken yet (often less than asked, or nothing).
// Like a route that holds its latency, it keeps no more than one block waiting: what a caller
// left waiting longer is passed over.
struct LiveSineSource {
    static uint32_t proc(void *buffer, uint32_t length, void *user)
    {
        auto *s = static_cast<LiveSineSource *>(user);
        const auto now = std::chrono::steady_clock::now();
        if (s->produced == 0 && s->arrived == 0)
            s->start = now;
        const double elapsed = std::chrono::duration<double>(now - s->start).count();
        const uint64_t block = uint64_t(s->blockSeconds * s->rate);
        s->arrived = (uint64_t(elapsed / s->blockSeconds) + 1) * block;
        if (s->arrived - s->produced > block)
            s->produced = s->arrived - block;
        const uint64_t frames = std::min<uint64_t>(length / sizeof(float) / 2, s->arrived - s->produced);
        auto *out = static_cast<float *>(buffer);
        for (uint64_t f = 0; f < frames; ++f, ++s->produced)
            out[2 * f] = out[2 * f + 1] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(s->produced) / s->rate));
        return uint32_t(frames * 2 * sizeof(float));
    }
    double rate = 48000, blockSeconds = 0.02;
    std::chrono::steady_clock::time_point start;
    uint64_t arrived = 0, produced = 0;
};

// The runs of at least `shortest` frames of x (channel 0 of a stereo signal) below `level`:
// the silences a tone was broken by.
size_t quietRuns(const float *x, size_t frames, float level, size_t shortest)
{
    size_t runs = 0, run = 0;
    for (size_t i = 0; i <= frames; ++i) {
        if (i < frames && std::fabs(x[2 * i]) < level) {
            ++run;
            continue;
        }
        runs += run >= shortest;
        run = 0;
    }
    return runs;
}

uint32_t silentCapture(void *, uint32_t, void *) { return 1; }

// An independent recorder (parec) of a sink's monitor: 48 kHz stereo float.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string &monitor)
        : raw_((dir_.path() / "monitor.raw").string()),
          process_({"parec", "-d", monitor, "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20", raw_})
    {
    }
    // Waits (the sink may take a moment to start) until `seconds` of sound are recorded, then
    // stops; `sound` gets the recording from its first loud frame on, interleaved.
    bool recordSound(double seconds, std::vector<float> &sound)
    {
        std::vector<float> samples;
        const bool done = waitUntil([&] {
            std::ifstream f(raw_, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            samples.resize(bytes.size() / sizeof(float));
            std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
            size_t loud = 0;
            for (size_t i = 0; i < samples.size(); i += 2)
                loud += std::fabs(samples[i]) > 0.05f;
            return loud > size_t(seconds * 48000);
        }, 30);
        process_.stop();
        size_t first = 0;
        while (first < samples.size() && std::fabs(samples[first]) < 0.05f)
            ++first;
        first -= first % 2;
        sound.assign(samples.begin() + std::ptrdiff_t(first), samples.end());
        return done;
    }

private:
    TempDir dir_;
    std::string raw_;
    Process process_;
};

class WasapiTest : public ::testing::Test {
protected:
    // Callback targets outlive the devices that call them: TearDown frees the devices first.
    template <typename T, typename... Args>
    T &keep(Args &&...args)
    {
        auto p = std::make_shared<T>(std::forward<Args>(args)...);
        kept_.push_back(p);
        return *p;
    }
    std::vector<std::shared_ptr<void>> kept_;

    void SetUp() override { VELMORA_REQUIRE_AUDIO_SERVERS(); }
    void TearDown() override
    {
        // Free whatever this thread still has open.
        for (const char *id : {"velmora_test_a", "velmora_test_b", "velmora_test_a.monitor", "velmora_test_b.monitor",
                               "velmora_test_source"}) {
            const int d = findDevice(id);
            if (d >= 0 && BASS_WASAPI_SetDevice(uint32_t(d)))
                BASS_WASAPI_Free();
        }
    }
};

TEST_F(WasapiTest, ListsSinksSourcesAndMonitorsWithNamesIdsAndFlags)
{
    struct Expected {
        const char *id;
        const char *name;
        uint32_t flagsSet;
        uint32_t flagsClear;
    };
    const Expected table[] = {
        {"velmora_test_a", "TestSinkA", BASS_DEVICE_ENABLED, BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK},
        {"velmora_test_b", "TestSinkB", BASS_DEVICE_ENABLED, BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK},
        {"velmora_test_a.monitor", "TestSinkA", BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK, 0},
        {"velmora_test_b.monitor", "TestSinkB", BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK, 0},
        {"velmora_test_source", "TestSource", BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT, BASS_DEVICE_LOOPBACK},
    };
    for (const Expected &e : table) {
        SCOPED_TRACE(e.id);
        const int d = findDevice(e.id);
        ASSERT_GE(d, 0);
        BASS_WASAPI_DEVICEINFO info;
        ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(uint32_t(d), &info));
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.flags & e.flagsSet, e.flagsSet);
        EXPECT_EQ(info.flags & e.flagsClear, 0u);
        EXPECT_EQ(info.flags & BASS_DEVICE_INIT, 0u);
        EXPECT_EQ(info.mixfreq, 48000u);
        EXPECT_EQ(info.mixchans, 2u);
        EXPECT_GT(info.defperiod, 0.0f);
    }

    // The list ends with error 23 and stays the same (numbers, strings) on a second pass.
    std::vector<std::pair<std::string, const char *>> first;
    BASS_WASAPI_DEVICEINFO info;
    uint32_t n = 0;
    for (; BASS_WASAPI_GetDeviceInfo(n, &info); ++n)
        first.emplace_back(info.id, info.name);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(i, &info));
        EXPECT_EQ(first[i].first, info.id);
        EXPECT_EQ(first[i].second, info.name);
    }
}

TEST_F(WasapiTest, OpenDeviceIsFlaggedAndSelectableOnlyWhileOpen)
{
    const int d = findDevice("velmora_test_source");
    ASSERT_GE(d, 0);
    EXPECT_FALSE(BASS_WASAPI_SetDevice(uint32_t(d)));
    ASSERT_TRUE(BASS_WASAPI_Init(d, 0, 0, BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER, 0.15f, 0.1f, silentCapture, nullptr));
    BASS_WASAPI_DEVICEINFO info;
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(uint32_t(d), &info));
    EXPECT_NE(info.flags & BASS_DEVICE_INIT, 0u);
    EXPECT_EQ(BASS_WASAPI_GetDevice(), uint32_t(d));

    // The current device belongs to the thread: another thread has none until it selects one.
    uint32_t otherBefore = 0, otherAfter = 0;
    BOOL otherSet = FALSE;
    std::thread([&] {
        otherBefore = BASS_WASAPI_GetDevice();
        otherSet = BASS_WASAPI_SetDevice(uint32_t(d));
        otherAfter = BASS_WASAPI_GetDevice();
    }).join();
    EXPECT_EQ(otherBefore, uint32_t(-1));
    EXPECT_TRUE(otherSet);
    EXPECT_EQ(otherAfter, uint32_t(d));

    ASSERT_TRUE(BASS_WASAPI_Free());
    EXPECT_FALSE(BASS_WASAPI_SetDevice(uint32_t(d)));
    EXPECT_EQ(BASS_WASAPI_GetDevice(), uint32_t(-1));
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(uint32_t(d), &info));
    EXPECT_EQ(info.flags & BASS_DEVICE_INIT, 0u);
}

TEST_F(WasapiTest, InitFailsWithTheCodesCallersExplain)
{
    const int source = findDevice("velmora_test_source");
    const int sink = findDevice("velmora_test_a");
    ASSERT_GE(source, 0);
    ASSERT_GE(sink, 0);
    BASS_WASAPI_DEVICEINFO info;
    uint32_t count = 0;
    while (BASS_WASAPI_GetDeviceInfo(count, &info))
        ++count;

    struct Case {
        const char *what;
        int device;
        uint32_t freq, chans, flags;
        WASAPIPROC *proc;
        int code;
    };
    const Case cases[] = {
        {"device number past the list", int(count), 0, 0, 6, silentCapture, BASS_ERROR_DEVICE},
        {"huge device number", 100000, 0, 0, 6, silentCapture, BASS_ERROR_DEVICE},
        {"exclusive use", sink, 0, 0, 6 | BASS_WASAPI_EXCLUSIVE, silentCapture, BASS_ERROR_NOTAVAIL},
        {"no callback", source, 0, 0, 6, nullptr, BASS_ERROR_ILLPARAM},
        {"rate no server takes, without AUTOFORMAT", sink, 5000000, 2, BASS_WASAPI_BUFFER, silentCapture, BASS_ERROR_FORMAT},
        {"too many channels, without AUTOFORMAT", source, 48000, 64, 0, silentCapture, BASS_ERROR_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(BASS_WASAPI_Init(c.device, c.freq, c.chans, c.flags, 0.15f, 0.0f, c.proc, nullptr));
        EXPECT_EQ(BASS_ErrorGetCode(), c.code);
        if (c.device >= 0 && uint32_t(c.device) < count) {
            EXPECT_FALSE(BASS_WASAPI_SetDevice(uint32_t(c.device))) << "a failed init leaves nothing open";
        }
    }

    // Opening an open device again: 14; the first stays usable.
    ASSERT_TRUE(BASS_WASAPI_Init(source, 0, 0, 6, 0.15f, 0.1f, silentCapture, nullptr));
    EXPECT_FALSE(BASS_WASAPI_Init(source, 0, 0, 6, 0.15f, 0.1f, silentCapture, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(source)));
    EXPECT_TRUE(BASS_WASAPI_Start());
    EXPECT_TRUE(BASS_WASAPI_Free());
    // Nothing selected any more: calls on "the current device" fail with 8.
    EXPECT_FALSE(BASS_WASAPI_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_WASAPI_Start());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(WasapiTest, GrantsTheAskedFormatOrTheDevicesWithAutoformat)
{
    const int sink = findDevice("velmora_test_a");
    const int monitor = findDevice("velmora_test_a.monitor");
    ASSERT_GE(sink, 0);
    ASSERT_GE(monitor, 0);
    struct Case {
        const char *what;
        int device;
        uint32_t freq, chans, flags;
        uint32_t grantedFreq, grantedChans;
    };
    const Case cases[] = {
        {"device format by zeros", monitor, 0, 0, 0, 48000, 2},
        {"asked format, converted by the server", monitor, 44100, 1, BASS_WASAPI_AUTOFORMAT, 44100, 1},
        {"refused rate falls back to the device's", sink, 5000000, 2, BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER, 48000, 2},
        {"refused channel count falls back to the device's", monitor, 48000, 64, BASS_WASAPI_AUTOFORMAT, 48000, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(BASS_WASAPI_Init(c.device, c.freq, c.chans, c.flags, 0.15f, 0.0f, silentCapture, nullptr))
            << BASS_ErrorGetCode();
        BASS_WASAPI_INFO info;
        ASSERT_TRUE(BASS_WASAPI_GetInfo(&info));
        EXPECT_EQ(info.freq, c.grantedFreq);
        EXPECT_EQ(info.chans, c.grantedChans);
        EXPECT_EQ(info.format, uint32_t(BASS_WASAPI_FORMAT_FLOAT));
        EXPECT_EQ(info.initflags, c.flags);
        EXPECT_GT(info.buflen, 0u);
        EXPECT_TRUE(BASS_WASAPI_Free());
    }
}

TEST_F(WasapiTest, CapturesAToneFromASinksMonitorWithItsLevel)
{
    const int monitor = findDevice("velmora_test_a.monitor");
    ASSERT_GE(monitor, 0);
    Captured &captured = keep<Captured>(2u);
    ASSERT_TRUE(BASS_WASAPI_Init(monitor, 48000, 2, BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER, 0.15f, 0.1f,
                                 &Captured::proc, &captured));
    ASSERT_TRUE(BASS_WASAPI_Start());
    EXPECT_TRUE(BASS_WASAPI_IsStarted());

    TempDir dir;
    Process tone = playTone(dir, "velmora_test_a", 1000, 4, 0.5);
    // Levels of the last 50 ms, read like the meters do, while the tone is being received.
    std::vector<float> readings;
    ASSERT_TRUE(waitUntil([&] {
        float levels[2] = {};
        if (BASS_WASAPI_GetLevelEx(levels, 0.05f, 0) && levels[0] > 0.3f && levels[1] > 0.3f)
            readings.push_back(std::min(levels[0], levels[1]));
        return readings.size() >= 10;
    }, 30)) << "the tone never reached the capture";
    for (float r : readings)
        EXPECT_NEAR(20 * std::log10(r / 0.5), 0.0, 1.0) << "level " << r;
    float mono = 0;
    EXPECT_TRUE(BASS_WASAPI_GetLevelEx(&mono, 0.05f, BASS_LEVEL_MONO));
    // The delay from the device is known while capturing.
    EXPECT_NE(BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE), uint32_t(-1));
    tone.wait();
    ASSERT_TRUE(waitUntil([&] { return captured.loudPart().size() / 2 >= 48000; }, 20));

    const std::vector<float> loud = captured.loudPart();
    const size_t frames = loud.size() / 2;
    for (size_t channel : {0, 1}) {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(medianOverWindows(loud.data(), frames, 4800, [&](const float *w, size_t n) {
            return zeroCrossingFrequency(w, n, 48000, 2, channel);
        }, 2, channel), 1000.0, 5.0);
        EXPECT_NEAR(medianOverWindows(loud.data(), frames, 4800, [&](const float *w, size_t n) {
            return goertzelAmplitude(w, n, 1000, 48000, 2, channel);
        }, 2, channel), 0.5, 0.03);
    }
    EXPECT_TRUE(BASS_WASAPI_Free());
}

TEST_F(WasapiTest, CaptureCallbackReturningZeroStopsTheCapture)
{
    const int source = findDevice("velmora_test_source");
    ASSERT_GE(source, 0);
    Captured &captured = keep<Captured>(2u);
    captured.keepGoing = false;
    ASSERT_TRUE(BASS_WASAPI_Init(source, 0, 0, 6, 0.15f, 0.1f, &Captured::proc, &captured));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(waitUntil([&] { return captured.calls.load() >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return !BASS_WASAPI_IsStarted(); }, 10));
    const size_t calls = captured.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(captured.calls.load(), calls);
    // It can be started again.
    captured.keepGoing = true;
    ASSERT_TRUE(BASS_WASAPI_Start());
    EXPECT_TRUE(waitUntil([&] { return captured.calls.load() > calls + 2; }));
    EXPECT_TRUE(BASS_WASAPI_Free());
}

TEST_F(WasapiTest, RendersAToneThatAnIndependentRecorderFindsOnTheMonitor)
{
    const int sink = findDevice("velmora_test_b");
    ASSERT_GE(sink, 0);
    MonitorRecorder recorder("velmora_test_b.monitor");
    SineSource &sine = keep<SineSource>();
    sine.frequency = 440;
    ASSERT_TRUE(BASS_WASAPI_Init(sink, 48000, 2, BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER | BASS_WASAPI_EVENT, 0.15f,
                                 0.0f, &SineSource::proc, &sine));
    EXPECT_EQ(sine.calls.load(), 0u) << "nothing is asked for before Start";
    ASSERT_TRUE(BASS_WASAPI_Start());

    std::vector<float> readings;
    ASSERT_TRUE(waitUntil([&] {
        float levels[2] = {};
        if (BASS_WASAPI_GetLevelEx(levels, 0.05f, 0) && levels[0] > 0.1f)
            readings.push_back(levels[0]);
        return readings.size() >= 5;
    }));
    for (float r : readings)
        EXPECT_NEAR(20 * std::log10(r / 0.5), 0.0, 1.0);
    // What sits between the callback and the device: more than nothing, less than a second.
    ASSERT_TRUE(waitUntil([] { return BASS_WASAPI_GetData(nullptr, 0) > 0; }));
    EXPECT_LT(BASS_WASAPI_GetData(nullptr, 0), 48000u * 8);

    // Until the recorder has two seconds of the tone.
    std::vector<float> sound;
    ASSERT_TRUE(recorder.recordSound(2.0, sound));
    EXPECT_TRUE(BASS_WASAPI_Free());

    const float *tone = sound.data();
    const size_t frames = std::min<size_t>(sound.size() / 2, 96000);
    EXPECT_NEAR(medianOverWindows(tone, frames, 4800, [](const float *w, size_t n) {
        return zeroCrossingFrequency(w, n, 48000, 2, 0);
    }, 2, 0), 440.0, 3.0);
    EXPECT_NEAR(medianOverWindows(tone, frames, 4800, [](const float *w, size_t n) {
        return goertzelAmplitude(w, n, 440, 48000, 2, 1);
    }, 2, 1), 0.5, 0.03);
}

// The delay figure is kept by the callbacks only while somebody reads it. Read first after a
// stretch in which nobody asked, it is what the stream holds then, not the figure of its start;
// read on, it follows the stream.
TEST_F(WasapiTest, TheDelayReadAfterAPauseIsWhatThePlaybackHoldsThenAndFollowsIt)
{
    const int sink = findDevice("velmora_test_b");
    ASSERT_GE(sink, 0);
    SineSource &sine = keep<SineSource>();
    sine.frequency = 440;
    ASSERT_TRUE(BASS_WASAPI_Init(sink, 48000, 2, BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER | BASS_WASAPI_EVENT, 0.15f,
                                 0.0f, &SineSource::proc, &sine));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(waitUntil([&] { return sine.calls.load() > 20; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const uint32_t second = 48000u * 2 * sizeof(float);
    const uint32_t first = BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE);
    EXPECT_GT(first, second / 100) << "less than 10 ms: a figure from before anything was played";
    EXPECT_LT(first, second);
    std::set<uint32_t> seen;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint32_t now = BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE);
        EXPECT_GT(now, second / 100);
        EXPECT_LT(now, second);
        seen.insert(now);
    }
    EXPECT_GT(seen.size(), 3u) << "the figure stood still while the stream played";
    EXPECT_TRUE(BASS_WASAPI_Free());
}

// A callback that has less than the server asks for (a route from a capture whose blocks do
// not meet the playback's requests) is asked again as its audio arrives; the server plays on
// from what it holds, and the tone reaches the monitor whole, without silence put in.
TEST_F(WasapiTest, RendersALiveSourceThatArrivesInBlocksWithoutGaps)
{
    const int sink = findDevice("velmora_test_b");
    ASSERT_GE(sink, 0);
    MonitorRecorder recorder("velmora_test_b.monitor");
    LiveSineSource &live = keep<LiveSineSource>();
    ASSERT_TRUE(BASS_WASAPI_Init(sink, 48000, 2, BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER | BASS_WASAPI_EVENT, 0.15f,
                                 0.0f, &LiveSineSource::proc, &live));
    ASSERT_TRUE(BASS_WASAPI_Start());

    std::vector<float> sound;
    ASSERT_TRUE(recorder.recordSound(3.0, sound));
    EXPECT_TRUE(BASS_WASAPI_Free());

    // Two seconds from half a second into the tone (past the start of the stream).
    ASSERT_GE(sound.size() / 2, size_t(2.5 * 48000));
    const float *tone = sound.data() + 24000 * 2;
    const size_t frames = 96000;
    // A 440 Hz sine at half scale stays below 0.02 for a fraction of a frame at each crossing;
    // a gap is a run of a millisecond or more. The odd burst gap of a loaded machine's server
    // is let pass; silence put in for short callbacks breaks the tone every few blocks.
    const size_t gaps = quietRuns(tone, frames, 0.02f, 48);
    EXPECT_LE(gaps, 3u) << gaps << " gaps in two seconds of the tone";
    EXPECT_NEAR(medianOverWindows(tone, frames, 4800, [](const float *w, size_t n) {
        return zeroCrossingFrequency(w, n, 48000, 2, 0);
    }, 2, 0), 440.0, 3.0);
}

TEST_F(WasapiTest, LockHoldsCallbacksOffWithoutLosingCapturedData)
{
    const int source = findDevice("velmora_test_source");
    const int sink = findDevice("velmora_test_a");
    ASSERT_GE(source, 0);
    ASSERT_GE(sink, 0);
    Captured &captured = keep<Captured>(2u);
    SineSource &sine = keep<SineSource>();
    ASSERT_TRUE(BASS_WASAPI_Init(sink, 0, 0, 6, 0.1f, 0.0f, &SineSource::proc, &sine));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_Init(source, 0, 0, 6, 0.15f, 0.1f, &Captured::proc, &captured));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(waitUntil([&] { return captured.frames() > 4800 && sine.calls.load() > 3; }));

    // Locked twice (the engine locks a device once per stream), released twice.
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(source)));
    ASSERT_TRUE(BASS_WASAPI_Lock(TRUE));
    ASSERT_TRUE(BASS_WASAPI_Lock(TRUE));
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(sink)));
    ASSERT_TRUE(BASS_WASAPI_Lock(TRUE));
    const size_t captureCalls = captured.calls.load(), renderCalls = sine.calls.load();
    const auto lockedAt = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(captured.calls.load(), captureCalls);
    EXPECT_EQ(sine.calls.load(), renderCalls);
    ASSERT_TRUE(BASS_WASAPI_Lock(FALSE));
    EXPECT_FALSE(BASS_WASAPI_Lock(FALSE)) << "not held any more";
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(source)));
    const size_t framesBefore = captured.frames();
    ASSERT_TRUE(BASS_WASAPI_Lock(FALSE));
    ASSERT_TRUE(BASS_WASAPI_Lock(FALSE));
    const double lockedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lockedAt).count();
    EXPECT_TRUE(waitUntil([&] { return sine.calls.load() > renderCalls; }));
    // What arrived while locked is delivered afterwards: the capture catches up.
    EXPECT_TRUE(waitUntil([&] { return captured.frames() >= framesBefore + size_t(lockedSeconds * 48000 * 0.8); }));
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(sink)));
    EXPECT_TRUE(BASS_WASAPI_Free());
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(source)));
    EXPECT_TRUE(BASS_WASAPI_Free());
}

// Runs in a child process against a private server (see the parent test below): the device list
// of that process is the private server's from the first call on.
TEST(WasapiLostServer, ChildScenario)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as the child of WasapiLostServer.ServerKilledOrSinkRemovedMidCapture";
    const pid_t serverPid = pid_t(std::atoi(std::getenv("VELMORA_PRIVATE_PULSE_PID")));
    const int sink = findDevice("lost_sink");
    const int monitor = findDevice("lost_sink.monitor");
    const int other = findDevice("kept_sink.monitor");
    ASSERT_GE(sink, 0);
    ASSERT_GE(monitor, 0);
    ASSERT_GE(other, 0);

    // Static: they outlive the devices whatever happens.
    static Captured removed(2), kept(2);
    static SineSource sine;
    ASSERT_TRUE(BASS_WASAPI_Init(sink, 0, 0, 6, 0.1f, 0.0f, &SineSource::proc, &sine));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_Init(monitor, 0, 0, 6, 0.15f, 0.1f, &Captured::proc, &removed));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_Init(other, 0, 0, 6, 0.15f, 0.1f, &Captured::proc, &kept));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(waitUntil([&] { return removed.calls.load() > 2 && kept.calls.load() > 2; }, 30));

    // The sink goes away: its devices stop and report it; the other device goes on.
    std::string modules, out;
    ASSERT_EQ(runCommand({"pactl", "list", "short", "modules"}, {}, &modules), 0);
    std::string moduleIndex;
    std::istringstream lines(modules);
    for (std::string line; std::getline(lines, line);)
        if (line.find("sink_name=lost_sink") != std::string::npos)
            moduleIndex = line.substr(0, line.find_first_of(" \t"));
    ASSERT_FALSE(moduleIndex.empty()) << modules;
    ASSERT_EQ(runCommand({"pactl", "unload-module", moduleIndex}, {}, &out), 0) << out;
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(monitor)));
    ASSERT_TRUE(waitUntil([] { return !BASS_WASAPI_IsStarted(); }));
    float level = 0;
    EXPECT_FALSE(BASS_WASAPI_GetLevelEx(&level, 0.05f, BASS_LEVEL_MONO));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_WASAPI_Start());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_TRUE(BASS_WASAPI_Free());
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(sink)));
    EXPECT_TRUE(waitUntil([] { return !BASS_WASAPI_IsStarted(); }));
    EXPECT_TRUE(BASS_WASAPI_Free());
    // A device that is gone stays listed, not enabled, and cannot be opened: "not available".
    BASS_WASAPI_DEVICEINFO info{};
    EXPECT_TRUE(waitUntil([&] { return BASS_WASAPI_GetDeviceInfo(uint32_t(monitor), &info) && !(info.flags & BASS_DEVICE_ENABLED); }));
    EXPECT_FALSE(BASS_WASAPI_Init(monitor, 0, 0, 6, 0.15f, 0.1f, &Captured::proc, &removed));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    // The whole server dies mid-capture: callbacks stop, calls fail with "no server", nothing hangs.
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(other)));
    ASSERT_TRUE(BASS_WASAPI_IsStarted());
    ASSERT_EQ(::kill(serverPid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([] { return !BASS_WASAPI_IsStarted(); }));
    const size_t calls = kept.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(kept.calls.load(), calls);
    EXPECT_FALSE(BASS_WASAPI_GetLevelEx(&level, 0.05f, BASS_LEVEL_MONO));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_WASAPI);
    EXPECT_EQ(BASS_WASAPI_GetData(nullptr, 0), uint32_t(-1));
    EXPECT_TRUE(BASS_WASAPI_Free());
    EXPECT_FALSE(BASS_WASAPI_Init(other, 0, 0, 6, 0.15f, 0.1f, &Captured::proc, &kept));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_WASAPI);
}

TEST(WasapiLostServer, ServerKilledOrSinkRemovedMidCapture)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_AUDIO_SERVERS();
    PrivatePulseServer server({{"lost_sink", "LostSink"}, {"kept_sink", "KeptSink"}});
    ASSERT_TRUE(server.ready());
    std::vector<std::string> env = server.env();
    env.push_back("VELMORA_PRIVATE_PULSE_PID=" + std::to_string(server.pid()));
    std::string out;
    const int rc = runSelfAsChild("WasapiLostServer.ChildScenario", env, &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Devices that come and go while the slot runs, on the run's own server: a sink loaded later
// gets the next numbers (sink and monitor) and is announced; unloaded, it stays listed without
// BASS_DEVICE_ENABLED and refuses to open with BASS_ERROR_NOTAVAIL; loaded again under the same
// name it is announced under its old numbers and works.
struct Announcements {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> seen; // (notify, device)
    static void proc(uint32_t notify, uint32_t device, void *user)
    {
        auto *a = static_cast<Announcements *>(user);
        std::lock_guard lock(a->mutex);
        a->seen.emplace_back(notify, device);
    }
    bool has(uint32_t notify, int device)
    {
        std::lock_guard lock(mutex);
        return std::find(seen.begin(), seen.end(), std::make_pair(notify, uint32_t(device))) != seen.end();
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
};

// A null sink loaded into the run's server for the length of a scope.
class LoadedSink {
public:
    LoadedSink(const std::string &name, const std::string &description)
    {
        std::string out;
        if (runCommand({"pactl", "load-module", "module-null-sink", "sink_name=" + name, "rate=48000", "channels=2",
                        "sink_properties=device.description=" + description},
                       {}, &out) == 0)
            module_ = out.substr(0, out.find_first_of(" \t\n"));
    }
    ~LoadedSink() { unload(); }
    bool loaded() const { return !module_.empty(); }
    void unload()
    {
        if (!module_.empty())
            runCommand({"pactl", "unload-module", module_});
        module_.clear();
    }

private:
    std::string module_;
};

uint32_t flagsOf(int device)
{
    BASS_WASAPI_DEVICEINFO info{};
    return BASS_WASAPI_GetDeviceInfo(uint32_t(device), &info) ? info.flags : 0;
}

TEST_F(WasapiTest, SinksLoadedAndUnloadedWhileRunningComeAndGoUnderStableNumbers)
{
    static Announcements heard;
    ASSERT_TRUE(BASS_WASAPI_SetNotify(&Announcements::proc, &heard));
    struct Unset {
        ~Unset() { BASS_WASAPI_SetNotify(nullptr, nullptr); }
    } unset;
    int before = 0;
    for (BASS_WASAPI_DEVICEINFO info{}; BASS_WASAPI_GetDeviceInfo(uint32_t(before), &info);)
        ++before;
    ASSERT_GT(before, 0);

    auto sink = std::make_unique<LoadedSink>("velmora_hotplug", "HotPlugSink");
    ASSERT_TRUE(sink->loaded());
    ASSERT_TRUE(waitUntil([] { return findDevice("velmora_hotplug") >= 0 && findDevice("velmora_hotplug.monitor") >= 0; }, 10));
    const int out = findDevice("velmora_hotplug"), monitor = findDevice("velmora_hotplug.monitor");
    EXPECT_GE(out, before);
    EXPECT_GE(monitor, before);
    EXPECT_TRUE(waitUntil([&] { return heard.has(BASS_WASAPI_NOTIFY_ENABLED, out) && heard.has(BASS_WASAPI_NOTIFY_ENABLED, monitor); }, 10));
    BASS_WASAPI_DEVICEINFO info{};
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(uint32_t(monitor), &info));
    EXPECT_STREQ(info.name, "HotPlugSink");
    EXPECT_EQ(info.flags & (BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK),
              uint32_t(BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK));

    // It works: a tone rendered into it is captured from its monitor.
    auto &sine = keep<SineSource>();
    auto &captured = keep<Captured>(2);
    ASSERT_TRUE(BASS_WASAPI_Init(out, 0, 0, 6, 0.1f, 0.0f, &SineSource::proc, &sine)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_Init(monitor, 0, 0, 6, 0.15f, 0.02f, &Captured::proc, &captured)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(waitUntil([&] { return !captured.loudPart(0.2f).empty(); }, 20)) << "no tone on the new sink's monitor";

    // Unloaded: both stay listed under their numbers, not enabled, announced as removed.
    heard.clear();
    sink->unload();
    EXPECT_TRUE(waitUntil([&] { return heard.has(BASS_WASAPI_NOTIFY_DISABLED, out) && heard.has(BASS_WASAPI_NOTIFY_DISABLED, monitor); }, 10));
    EXPECT_EQ(findDevice("velmora_hotplug"), out);
    EXPECT_EQ(flagsOf(out) & BASS_DEVICE_ENABLED, 0u);
    EXPECT_EQ(flagsOf(monitor) & BASS_DEVICE_ENABLED, 0u);
    for (int d : {out, monitor})
        if (BASS_WASAPI_SetDevice(uint32_t(d)))
            BASS_WASAPI_Free();
    EXPECT_FALSE(BASS_WASAPI_Init(monitor, 0, 0, 6, 0.15f, 0.02f, &Captured::proc, &captured));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    // Loaded again under the same name: the same numbers, enabled, and it opens.
    heard.clear();
    sink = std::make_unique<LoadedSink>("velmora_hotplug", "HotPlugSink");
    ASSERT_TRUE(sink->loaded());
    EXPECT_TRUE(waitUntil([&] { return heard.has(BASS_WASAPI_NOTIFY_ENABLED, out) && heard.has(BASS_WASAPI_NOTIFY_ENABLED, monitor); }, 10));
    EXPECT_NE(flagsOf(monitor) & BASS_DEVICE_ENABLED, 0u);
    int after = 0;
    for (BASS_WASAPI_DEVICEINFO i{}; BASS_WASAPI_GetDeviceInfo(uint32_t(after), &i);)
        ++after;
    EXPECT_EQ(after, std::max(out, monitor) + 1) << "numbers are never given twice";
    ASSERT_TRUE(BASS_WASAPI_Init(monitor, 0, 0, 6, 0.15f, 0.02f, &Captured::proc, &captured)) << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_WASAPI_Free());
}

// The same slot on a PipeWire desktop: its PulseAudio-protocol server lists the sinks and their
// monitors, and a tone rendered through the layer into a sink is captured from its monitor.
TEST(WasapiPipeWire, ChildScenario)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as the child of WasapiPipeWire.RenderAndCaptureThroughPipeWiresPulseServer";
    const int sink = findDevice("velmora_pw_sink");
    const int monitor = findDevice("velmora_pw_sink.monitor");
    ASSERT_GE(sink, 0);
    ASSERT_GE(monitor, 0);
    BASS_WASAPI_DEVICEINFO info;
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(uint32_t(monitor), &info));
    EXPECT_STREQ(info.name, "PipeWireSink");
    EXPECT_EQ(info.flags & (BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK), uint32_t(BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK));

    static SineSource sine; // static: outlives the devices whatever happens
    static Captured captured(2);
    sine.frequency = 750;
    ASSERT_TRUE(BASS_WASAPI_Init(sink, 48000, 2, 6, 0.15f, 0.0f, &SineSource::proc, &sine)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_Init(monitor, 48000, 2, 6, 0.15f, 0.1f, &Captured::proc, &captured)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(waitUntil([&] { return captured.loudPart().size() / 2 >= 48000; }, 30));
    const std::vector<float> loud = captured.loudPart();
    EXPECT_NEAR(medianOverWindows(loud.data(), loud.size() / 2, 4800, [](const float *w, size_t n) {
        return zeroCrossingFrequency(w, n, 48000, 2, 0);
    }, 2, 0), 750.0, 5.0);
    EXPECT_NEAR(medianOverWindows(loud.data(), loud.size() / 2, 4800, [](const float *w, size_t n) {
        return goertzelAmplitude(w, n, 750, 48000, 2, 0);
    }, 2, 0), 0.5, 0.05);
    EXPECT_TRUE(BASS_WASAPI_Free());
    ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(sink)));
    EXPECT_TRUE(BASS_WASAPI_Free());
}

TEST(WasapiPipeWire, RenderAndCaptureThroughPipeWiresPulseServer)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_AUDIO_SERVERS();
    PrivatePipeWireServer server(std::vector<PrivatePulseServer::Sink>{{"velmora_pw_sink", "PipeWireSink"}});
    ASSERT_TRUE(server.ready()) << "PipeWire did not come up";
    std::string out;
    const int rc = runSelfAsChild("WasapiPipeWire.ChildScenario", server.env(), &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(WasapiNoServer, ChildScenario)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as the child of WasapiNoServer.NoServerMeansNoDevicesAndCode5000";
    BASS_WASAPI_DEVICEINFO info;
    EXPECT_FALSE(BASS_WASAPI_GetDeviceInfo(0, &info));
    EXPECT_FALSE(BASS_WASAPI_Init(-1, 0, 0, 6, 0.15f, 0.0f, silentCapture, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_WASAPI);
}

TEST(WasapiNoServer, NoServerMeansNoDevicesAndCode5000)
{
    if (isTestChild())
        GTEST_SKIP();
    TempDir dir;
    std::string out;
    const int rc = runSelfAsChild("WasapiNoServer.ChildScenario",
                                  {"PULSE_SERVER=unix:" + (dir.path() / "nothing-here").string()}, &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
