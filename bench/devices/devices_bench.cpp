// Aims: the device slots' figures against the real servers of scripts/audio-servers:
//   jack_added_latency_frames   frames a callback that copies a driver's input to its output adds
//                               to an impulse, beyond JACK's own path (goal 0)
//   pulse_capture_to_render_ms  a tone's onset from a sink's monitor, through the layer, into the
//                               other sink (default 150 ms buffer), with the server's own
//                               reported latency beside it
//   callback_allocs             heap allocations on the device threads during 10 s of streaming
//                               (goal 0), with the share of each server's threads;
//                               BENCH_ALLOC_TRACES=1 prints a backtrace of each
//   hotplug_refresh_ms          a sink's load to its entry in the device tree (goal <= 500)
#include "audio_servers.h"
#include "slot_lookup.h"
#include "bench_tools.h"
#include "thread_alloc_counter.h"

#include "audiolib/audiolib.h"
#include "velmora/engine/DeviceHotPlug.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace velmora::testing;
using Clock = std::chrono::steady_clock;

namespace {

// ------------------------------------------------------------------------------------------
// JACK: copy each cycle's input to the output

struct PassThrough {
    // Allocated once up front, so that the callback itself never has to allocate; input beyond
    // this 1 MiB is cut off.
    std::vector<uint8_t> cycle = std::vector<uint8_t>(1 << 20);
    uint32_t bytes = 0;
    bool mark = false;
    // One function serves both directions. The input call stores the cycle's bytes and the output
    // call that follows hands them on, so the copy itself adds no frames as long as input comes
    // before output in each cycle.
    static uint32_t proc(BOOL input, uint32_t, void *buffer, uint32_t length, void *user)
    {
        auto *p = static_cast<PassThrough *>(user);
        if (p->mark)
            bench::markDeviceThread(bench::DeviceThread::Jack);
        if (input) {
            p->bytes = std::min<uint32_t>(length, uint32_t(p->cycle.size()));
            std::memcpy(p->cycle.data(), buffer, p->bytes);
            return length;
        }
        const uint32_t n = std::min(length, p->bytes);
        std::memcpy(buffer, p->cycle.data(), n);
        // The stored cycle is used up: an output call without a new input call returns 0 bytes
        // instead of repeating old audio.
        p->bytes = 0;
        return n;
    }
};

// Channel 0 of each direction carries the callback and the other channels are joined to it, so one
// call gets the interleaved samples of the whole direction. The driver keeps the address of p,
// which must outlive the streaming.
bool startDriver(int driver, PassThrough &p, double rate)
{
    if (!BASS_ASIO_Init(driver, BASS_ASIO_THREAD))
        return false;
    BASS_ASIO_INFO info;
    BASS_ASIO_GetInfo(&info);
    for (const bool input : {true, false}) {
        const uint32_t n = input ? info.inputs : info.outputs;
        BASS_ASIO_ChannelEnable(input, 0, &PassThrough::proc, &p);
        for (uint32_t i = 1; i < n; ++i) {
            BASS_ASIO_ChannelJoin(input, i, 0);
            BASS_ASIO_ChannelSetFormat(input, i - 1, BASS_ASIO_FORMAT_FLOAT);
            BASS_ASIO_ChannelSetRate(input, i - 1, rate);
        }
    }
    return BASS_ASIO_Start(0, 8);
}

// Finds the port our layer opened for a physical port. The layer's names carry an underscore for
// the colon, so system:capture_1 is looked up as velmora_bench:system_capture_1, anchored at both
// ends so that capture_10 does not match. Returns an empty string when there is no such port.
std::string ourPort(const JackTestClient &client, const std::string &physical, bool input)
{
    std::string name = physical;
    std::replace(name.begin(), name.end(), ':', '_');
    const auto ports = client.ports("^velmora_bench:" + name + "$", input ? JackPortIsInput : JackPortIsOutput);
    return ports.empty() ? std::string() : ports.front();
}

// Sends one impulse along two paths into the same recording: through our callback to sink input 0,
// and straight to sink input 1. Both arrivals are counted from the same recording start, so their
// difference is what our layer adds, free of JACK's own path and of when the impulse was sent.
bool jackLatency(long &added, long &roundTrip)
{
    const int d = findDriver("default");
    if (d < 0)
        return false;
    // Static because the driver's thread keeps using its address.
    static PassThrough pass;
    JackTestClient source("default", 0, 2), sink("default", 3, 0);
    if (!source.ok() || !sink.ok() || !startDriver(d, pass, 48000))
        return false;
    source.connect(source.outputName(0), ourPort(source, "system:capture_1", true));
    sink.connect(ourPort(sink, "system:playback_1", false), sink.inputName(0));
    source.connect(source.outputName(1), sink.inputName(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<long> diffs;
    for (int i = 0; i < 5; ++i) {
        sink.record();
        // 2400 frames are 50 ms at 48000 Hz: the recording is certain to be running before the
        // impulse is sent.
        waitUntil([&] { return sink.recordedFrames() > 2400; });
        source.play(JackTestClient::Signal::Impulse, 0, 1.0f);
        // Recording up to 24000 frames, half a second, leaves the impulse time to arrive on both
        // paths.
        waitUntil([&] { return sink.recordedFrames() > 24000; });
        sink.stopRecording();
        const auto arrival = [&](int input) {
            const std::vector<float> &r = sink.recorded(input);
            for (size_t k = 0; k < sink.recordedFrames(); ++k)
                if (r[k] > 0.5f)
                    return long(k);
            return -1L;
        };
        // Arrivals at frames 3000 and 3000 give 0 added frames; 3256 against 3000 would give 256.
        const long through = arrival(0), direct = arrival(1);
        if (through < 0 || direct < 0)
            return false;
        diffs.push_back(through - direct);
        // Back to silence before the next round starts its recording.
        source.play(JackTestClient::Signal::Silence);
    }
    BASS_ASIO_Free();
    added = bench::median(diffs);
    roundTrip = 0;
    // JACK's own round trip, for context: a client's output back to its own input.
    JackTestClient loop("default", 1, 1);
    // The client is wired to itself, with none of our layer in between.
    loop.connect(loop.outputName(0), loop.inputName(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    loop.record();
    waitUntil([&] { return loop.recordedFrames() > 2400; });
    const uint64_t start = loop.recordStartFrameTime();
    loop.play(JackTestClient::Signal::Impulse, 0, 1.0f);
    waitUntil([&] { return loop.recordedFrames() > 24000; });
    loop.stopRecording();
    for (size_t k = 0; k < loop.recordedFrames(); ++k)
        if (loop.recorded(0)[k] > 0.5f) {
            // start + k is the arrival on JACK's frame clock: a recording begun at 10000 with the
            // impulse at index 3000, sent at 12488, gives 512. Without an arrival the result stays
            // 0.
            roundTrip = long(start + k) - long(loop.impulseFrameTime());
            break;
        }
    return true;
}

// ------------------------------------------------------------------------------------------
// PulseAudio: monitor capture -> ring -> render into the other sink

struct Ring {
    // Room for 4 s of 48000 Hz stereo, 384000 floats.
    std::vector<float> data = std::vector<float>(48000 * 2 * 4);
    // Running totals of floats written and read, reduced to an index only on access: total 384002
    // lands at index 2. head - tail is therefore the fill level, and full and empty stay distinct.
    // Only put() stores head and only get() stores tail, so the ring takes one writer thread and
    // one reader thread.
    std::atomic<size_t> head{0}, tail{0};
    void put(const float *x, size_t n)
    {
        size_t h = head.load(std::memory_order_relaxed);
        const size_t t = tail.load(std::memory_order_acquire);
        // When the ring is full the newest samples are dropped; unread ones are not overwritten.
        n = std::min(n, data.size() - (h - t));
        for (size_t i = 0; i < n; ++i, ++h)
            data[h % data.size()] = x[i];
        // Release after the copy: a reader that sees the new head also sees the samples before it.
        head.store(h, std::memory_order_release);
    }
    size_t get(float *x, size_t n)
    {
        size_t t = tail.load(std::memory_order_relaxed);
        n = std::min(n, head.load(std::memory_order_acquire) - t);
        for (size_t i = 0; i < n; ++i, ++t)
            x[i] = data[t % data.size()];
        // Only now may the writer reuse these places, as they have been copied out.
        tail.store(t, std::memory_order_release);
        return n;
    }
};

// A capture that notes when a tone starts (the time of its first loud sample).
struct OnsetCapture {
    Ring *forward = nullptr;
    bool mark = false;
    bool loud = false;
    size_t quietFrames = 0;
    std::atomic<int> onsets{0};
    // Times in seconds of the steady clock, the same clock for both captures, so that they can be
    // subtracted.
    std::array<std::atomic<double>, 64> onsetTimes{};
    static uint32_t proc(void *buffer, uint32_t length, void *user)
    {
        auto *c = static_cast<OnsetCapture *>(user);
        if (c->mark)
            bench::markDeviceThread(bench::DeviceThread::Pulse);
        const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        const auto *x = static_cast<const float *>(buffer);
        const size_t frames = length / 8;
        for (size_t f = 0; f < frames; ++f) {
            const bool high = std::fabs(x[2 * f]) > 0.1f;
            // A tone counts as new only after more than 4800 quiet frames (100 ms). The half
            // second between bursts, 24000 frames, passes this test; the dips of the sine do not.
            if (high && !c->loud && c->quietFrames > 4800) {
                const int i = c->onsets.load();
                if (i < 64) {
                    // The block's end is taken as now: a tone that begins at frame 120 of 480 is
                    // dated 360 frames, 7.5 ms, earlier.
                    c->onsetTimes[size_t(i)] = now - double(frames - f) / 48000.0;
                    // The count goes up after the time is stored, so that the main thread finds a
                    // valid time behind every index below it.
                    c->onsets.store(i + 1);
                }
            }
            // The sine falls under the threshold around each zero crossing, so loud holds until
            // 480 quiet frames (10 ms) have passed. quietFrames still has the previous frame's
            // value here and is updated next.
            c->loud = high || (c->loud && c->quietFrames < 480);
            c->quietFrames = high ? 0 : c->quietFrames + 1;
        }
        if (c->forward)
            c->forward->put(x, frames * 2);
        return 1;
    }
};

// Plays a tone that is on for half a second every second.
struct Bursts {
    // Carried on from call to call, so that the tone does not jump at block borders.
    uint64_t phase = 0;
    bool mark = false;
    static uint32_t proc(void *buffer, uint32_t length, void *user)
    {
        auto *b = static_cast<Bursts *>(user);
        if (b->mark)
            bench::markDeviceThread(bench::DeviceThread::Pulse);
        auto *out = static_cast<float *>(buffer);
        for (size_t f = 0; f < length / 8; ++f, ++b->phase) {
            const bool on = (b->phase % 48000) < 24000;
            // 1000 Hz takes 48 frames per cycle, so each burst starts at a zero crossing. Its
            // third sample, about 0.13, is the first above the 0.1 that OnsetCapture looks for.
            const float v = on ? 0.5f * float(std::sin(2 * M_PI * 1000 * double(b->phase) / 48000)) : 0.0f;
            out[2 * f] = out[2 * f + 1] = v;
        }
        return length;
    }
};

struct FromRing {
    Ring *ring = nullptr;
    bool mark = false;
    static uint32_t proc(void *buffer, uint32_t length, void *user)
    {
        auto *r = static_cast<FromRing *>(user);
        if (r->mark)
            bench::markDeviceThread(bench::DeviceThread::Pulse);
        // Floats to bytes and back: a request for 7680 bytes asks for 1920 floats, and with 960
        // waiting the call returns 3840. A short ring is reported as a short block, not filled up
        // here.
        return uint32_t(r->ring->get(static_cast<float *>(buffer), length / 4) * 4);
    }
};

// The path is bursts into sink A, A's monitor into atA, the ring, toB into sink B, and B's monitor
// into atB. Both ends are timed at a monitor, so the delay between them spans capture, ring and
// render. The device threads hold the addresses of the members, so stop() has to come before the
// object ends.
struct PulseChain {
    Ring ring;
    Bursts bursts;
    OnsetCapture atA, atB;
    FromRing toB;
    int sinkA = -1, sinkB = -1, monA = -1, monB = -1;
    bool start()
    {
        sinkA = findDevice("velmora_test_a");
        sinkB = findDevice("velmora_test_b");
        monA = findDevice("velmora_test_a.monitor");
        monB = findDevice("velmora_test_b.monitor");
        if (sinkA < 0 || sinkB < 0 || monA < 0 || monB < 0)
            return false;
        // Linked before the first device starts, because the callbacks read these pointers without
        // a lock.
        atA.forward = &ring;
        toB.ring = &ring;
        // The engine's flags and times: AUTOFORMAT + BUFFER (+ EVENT), 150 ms, period 0.1 s for
        // capture and the default for render.
        const uint32_t flags = BASS_WASAPI_AUTOFORMAT | BASS_WASAPI_BUFFER;
        // Each Start acts on the device initialised just before it, so the pairs must stay
        // together. The chain of && ends at the first failure.
        return BASS_WASAPI_Init(sinkA, 48000, 2, flags | BASS_WASAPI_EVENT, 0.15f, 0, &Bursts::proc, &bursts) &&
               BASS_WASAPI_Start() &&
               BASS_WASAPI_Init(monA, 48000, 2, flags, 0.15f, 0.1f, &OnsetCapture::proc, &atA) && BASS_WASAPI_Start() &&
               BASS_WASAPI_Init(sinkB, 48000, 2, flags | BASS_WASAPI_EVENT, 0.15f, 0, &FromRing::proc, &toB) &&
               BASS_WASAPI_Start() &&
               BASS_WASAPI_Init(monB, 48000, 2, flags, 0.15f, 0.1f, &OnsetCapture::proc, &atB) && BASS_WASAPI_Start();
    }
    void stop()
    {
        // From the end of the path back to its source. Free acts on the current device, hence the
        // selection first; devices that were not found are skipped.
        for (int d : {monB, sinkB, monA, sinkA})
            if (d >= 0 && BASS_WASAPI_SetDevice(uint32_t(d)))
                BASS_WASAPI_Free();
    }
};

} // namespace

int main()
{
    if (!audioServersPresent()) {
        std::fprintf(stderr, "run under scripts/audio-servers -- ...\n");
        return 2;
    }
    // ourPort() searches for this client name, so it is set before the first driver is opened.
    setenv("AUDIOLIB_JACK_CLIENT_NAME", "velmora_bench", 1);

    long added = -1, roundTrip = -1;
    if (!jackLatency(added, roundTrip)) {
        std::fprintf(stderr, "JACK latency measurement failed\n");
        return 1;
    }
    std::printf("jack_added_latency_frames: %ld\n", added);
    std::printf("jack_round_trip_frames: %ld\n", roundTrip);

    {
        PulseChain chain;
        if (!chain.start()) {
            std::fprintf(stderr, "PulseAudio chain failed: %d\n", BASS_ErrorGetCode());
            return 1;
        }
        // Bursts come once a second, so this takes about eight seconds.
        waitUntil([&] { return chain.atB.onsets.load() >= 8; }, 30);
        std::vector<double> delays;
        const int n = std::min(chain.atA.onsets.load(), chain.atB.onsets.load());
        // Pair each onset at B with the latest onset at A before it.
        for (int b = 0; b < chain.atB.onsets.load(); ++b) {
            // Onsets at A are in rising order, so the last match is the latest: with A at 10.0 and
            // 11.0 and B at 11.15 the delay is 150 ms. This holds for delays below the one-second
            // spacing of the bursts.
            double best = -1;
            for (int a = 0; a < chain.atA.onsets.load(); ++a)
                if (chain.atA.onsetTimes[size_t(a)] < chain.atB.onsetTimes[size_t(b)])
                    best = chain.atA.onsetTimes[size_t(a)];
            if (best > 0)
                delays.push_back((chain.atB.onsetTimes[size_t(b)] - best) * 1000);
        }
        (void)n;
        // Starting the chain left B's monitor selected; the figure wanted is the sink's, read
        // while it still streams.
        BASS_WASAPI_SetDevice(uint32_t(chain.sinkB));
        // Bytes still buffered, 8 per frame and 48 frames per ms: 57600 bytes are 150 ms.
        const double reported = BASS_WASAPI_GetData(nullptr, 0) / 8.0 / 48.0;
        chain.stop();
        std::printf("pulse_capture_to_render_ms: %.1f\n", bench::median(delays));
        std::printf("pulse_server_reported_latency_ms: %.1f\n", reported);
    }

    {
        // 10 s of streaming on both slots: two JACK drivers (one at the server's rate, one
        // resampled to 44100 Hz) and the PulseAudio chain.
        static PassThrough jackA, jackB;
        jackA.mark = jackB.mark = true;
        const int a = findDriver("default"), b = findDriver("velmora_b");
        PulseChain chain;
        // Set before the start, since the callbacks read the marks on their own threads.
        chain.bursts.mark = chain.atA.mark = chain.atB.mark = chain.toB.mark = true;
        if (a < 0 || b < 0 || !startDriver(a, jackA, 48000) || !startDriver(b, jackB, 44100) || !chain.start()) {
            std::fprintf(stderr, "streaming set-up failed\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // every thread has marked itself
        const bool traced = std::getenv("BENCH_ALLOC_TRACES") != nullptr;
        bench::traceMarkedAllocations(traced);
        bench::countLibrarySeparately("libpulse");
        bench::startCounting();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // Counting ends before the devices are closed, so that the allocations of closing stay out
        // of the figure.
        bench::stopCounting();
        bench::traceMarkedAllocations(false);
        if (traced)
            bench::printMarkedAllocationTraces();
        chain.stop();
        BASS_ASIO_SetDevice(uint32_t(a));
        BASS_ASIO_Free();
        BASS_ASIO_SetDevice(uint32_t(b));
        BASS_ASIO_Free();
        const uint64_t jack = bench::allocationsOn(bench::DeviceThread::Jack);
        const uint64_t pulse = bench::allocationsOn(bench::DeviceThread::Pulse);
        std::printf("callback_allocs: %llu\n", (unsigned long long)(jack + pulse));
        std::printf("callback_allocs_jack: %llu\n", (unsigned long long)jack);
        std::printf("callback_allocs_pulse: %llu\n", (unsigned long long)pulse);
        // libpulse's own, inside its loop (e.g. pa_pstream_send_release when a block of the
        // server's memory is given back), apart from ours.
        const uint64_t libpulse = bench::libraryAllocationsOnMarked();
        std::printf("callback_allocs_ours: %llu\n", (unsigned long long)(jack + pulse - libpulse));
        std::printf("callback_allocs_libpulse: %llu\n", (unsigned long long)libpulse);
    }

    {
        // From a sink's load to its entry in the device tree: the slot hears the server's event,
        // the engine's notification is handed to this thread (standing in for the user-interface
        // thread's queue), which refreshes the trees.
        velmora::TDeviceTrees trees;
        velmora::TDiscoveryOptions options;
        velmora::TDiscoveryWarnings warnings;
        std::atomic<bool> posted{false};
        // The notification only raises a flag; the trees are changed by this thread alone.
        velmora::TDeviceHotPlug hotPlug([&] { posted.store(true); });
        velmora::ListInputDevices(trees, options, warnings);
        velmora::ListOutputDevices(trees, options, warnings);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            // A new name each round, so that an entry from an earlier round cannot end the wait.
            const std::string name = "velmora_bench_plug_" + std::to_string(i);
            // Started before the sink is loaded, so the load itself is part of the time.
            const bench::Stopwatch watch;
            LoadedModule sink(LoadedModule::nullSink(name, "BenchPlug"));
            while (!trees.OutputTree.FindDeviceByID("Output: WASAPI " + name) && watch.seconds() < 10) {
                // The flag is cleared before the refresh: an event arriving during it raises the
                // flag again and leads to another refresh instead of being lost.
                if (posted.exchange(false))
                    velmora::RefreshDeviceTrees(trees, options);
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (trees.OutputTree.FindDeviceByID("Output: WASAPI " + name))
                times.push_back(watch.ms());
        }
        // A round that ran into the 10 s limit added no time, so fewer than five means a failure.
        if (times.size() != 5) {
            std::fprintf(stderr, "a plugged-in sink did not reach the tree\n");
            return 1;
        }
        std::printf("hotplug_refresh_ms: %.1f\n", bench::median(times));
    }
    return 0;
}
