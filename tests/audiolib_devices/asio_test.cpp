// The ASIO slot against real JACK servers (dummy driver): drivers, ports and names, a test
// client's tone reaching the input callback and the output callback's tone reaching a test
// client in every sample format, a channel at 44100 Hz on a 48000 Hz server, two drivers at
// once, no added latency from input to output, the lock, and a server killed mid-run.
#include "audio_servers.h"
#include "slot_lookup.h"
#include "fault_injection.h"
#include "server_skips.h"

#include "audiolib/audiolib.h"

#include <csignal>
#include <cstring>
#include <deque>

using namespace velmora::testing;

namespace {

uint32_t sampleBytes(uint32_t format)
{
    return format == BASS_ASIO_FORMAT_16BIT ? 2 : format == BASS_ASIO_FORMAT_24BIT ? 3 : 4;
}

float decode(uint32_t format, const uint8_t *p)
{
    switch (format) {
    case BASS_ASIO_FORMAT_16BIT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    case BASS_ASIO_FORMAT_24BIT: {
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return float(v) / 8388608.0f;
    }
    case BASS_ASIO_FORMAT_32BIT: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(double(v) / 2147483648.0);
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void encode(uint32_t format, float x, uint8_t *p)
{
    switch (format) {
    case BASS_ASIO_FORMAT_16BIT: {
        const int16_t v = int16_t(std::lrint(x * 32767.0f));
        std::memcpy(p, &v, 2);
        break;
    }
    case BASS_ASIO_FORMAT_24BIT: {
        const int32_t v = int32_t(std::lrint(double(x) * 8388607.0));
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        break;
    }
    case BASS_ASIO_FORMAT_32BIT: {
        const int32_t v = int32_t(std::llrint(double(x) * 2147483647.0));
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        std::memcpy(p, &x, 4);
    }
}

// The driver side of a test: records what the input callback receives, plays a sine (or copies
// the cycle's input) from the output callback. Preallocated; the callbacks only move data.
struct Endpoint {
    uint32_t format = BASS_ASIO_FORMAT_FLOAT;
    uint32_t inChans = 0, outChans = 0;
    double outRate = 48000, frequency = 1000;
    float amplitude = 0.5f;
    bool passThrough = false; // output = the input of the same cycle (same channel count)
    // Output = the input through a FIFO, the way a router queues what a driver input delivered
    // for the output to take; a shortfall is counted and played as silence.
    bool throughFifo = false;
    std::vector<uint8_t> fifo = std::vector<uint8_t>(size_t(1) << 20);
    size_t fifoRead = 0, fifoWrite = 0;
    std::atomic<size_t> requestedBytes{0}, shortBytes{0};
    std::vector<uint8_t> captured = std::vector<uint8_t>(size_t(48000) * 20 * 8 * 4);
    std::atomic<size_t> capturedBytes{0}, inputCalls{0}, outputCalls{0};
    std::vector<uint8_t> cycleInput = std::vector<uint8_t>(65536);
    uint32_t cycleInputBytes = 0;
    uint64_t phase = 0;

    static uint32_t proc(BOOL input, uint32_t, void *buffer, uint32_t length, void *user)
    {
        auto *e = static_cast<Endpoint *>(user);
        if (input) {
            e->inputCalls.fetch_add(1);
            const size_t at = e->capturedBytes.load();
            const size_t take = std::min<size_t>(length, e->captured.size() - at);
            std::memcpy(e->captured.data() + at, buffer, take);
            e->capturedBytes.store(at + take);
            e->cycleInputBytes = std::min<uint32_t>(length, uint32_t(e->cycleInput.size()));
            std::memcpy(e->cycleInput.data(), buffer, e->cycleInputBytes);
            for (uint32_t i = 0; i < length && e->throughFifo; ++i)
                e->fifo[e->fifoWrite++ % e->fifo.size()] = static_cast<const uint8_t *>(buffer)[i];
            return length;
        }
        e->outputCalls.fetch_add(1);
        if (e->throughFifo) {
            e->requestedBytes.fetch_add(length);
            const uint32_t n = uint32_t(std::min<size_t>(length, e->fifoWrite - e->fifoRead));
            for (uint32_t i = 0; i < n; ++i)
                static_cast<uint8_t *>(buffer)[i] = e->fifo[e->fifoRead++ % e->fifo.size()];
            e->shortBytes.fetch_add(length - n);
            return n;
        }
        if (e->passThrough) {
            const uint32_t n = std::min(length, e->cycleInputBytes);
            std::memcpy(buffer, e->cycleInput.data(), n);
            e->cycleInputBytes = 0;
            return n;
        }
        const uint32_t bytes = sampleBytes(e->format);
        const size_t frames = length / bytes / e->outChans;
        auto *out = static_cast<uint8_t *>(buffer);
        for (size_t f = 0; f < frames; ++f, ++e->phase) {
            const float v = e->amplitude * float(std::sin(2 * M_PI * e->frequency * double(e->phase) / e->outRate));
            for (uint32_t c = 0; c < e->outChans; ++c)
                encode(e->format, v, out + (f * e->outChans + c) * bytes);
        }
        return uint32_t(frames * e->outChans * bytes);
    }

    // Channel `channel` of what was captured, as floats.
    std::vector<float> capturedChannel(uint32_t channel) const
    {
        const uint32_t bytes = sampleBytes(format);
        const size_t frames = capturedBytes.load() / bytes / inChans;
        std::vector<float> r(frames);
        for (size_t f = 0; f < frames; ++f)
            r[f] = decode(format, captured.data() + (f * inChans + channel) * bytes);
        return r;
    }
};

// Sets a driver up the way the engine does: channel 0 of each direction with the callback, the
// others joined to it, format and rate set after each join; then starts it.
::testing::AssertionResult startDriver(int driver, Endpoint &e, bool inputs, bool outputs, double rate = 48000)
{
    if (!BASS_ASIO_Init(driver, BASS_ASIO_THREAD))
        return ::testing::AssertionFailure() << "init: " << BASS_ASIO_ErrorGetCode();
    BASS_ASIO_INFO info;
    if (!BASS_ASIO_GetInfo(&info))
        return ::testing::AssertionFailure() << "info: " << BASS_ASIO_ErrorGetCode();
    if (!BASS_ASIO_SetDSD(FALSE))
        return ::testing::AssertionFailure() << "dsd: " << BASS_ASIO_ErrorGetCode();
    for (const bool input : {true, false}) {
        const uint32_t n = input ? info.inputs : info.outputs;
        if (!(input ? inputs : outputs) || n == 0)
            continue;
        (input ? e.inChans : e.outChans) = n;
        if (!BASS_ASIO_ChannelEnable(input, 0, &Endpoint::proc, &e))
            return ::testing::AssertionFailure() << "enable: " << BASS_ASIO_ErrorGetCode();
        for (uint32_t i = 1; i < n; ++i)
            if (!BASS_ASIO_ChannelJoin(input, i, 0) || !BASS_ASIO_ChannelSetFormat(input, i - 1, e.format) ||
                !BASS_ASIO_ChannelSetRate(input, i - 1, rate))
                return ::testing::AssertionFailure() << "channel " << i << ": " << BASS_ASIO_ErrorGetCode();
    }
    BASS_ASIO_SetRate(48000);
    if (!BASS_ASIO_Start(0, 8))
        return ::testing::AssertionFailure() << "start: " << BASS_ASIO_ErrorGetCode();
    return ::testing::AssertionSuccess();
}

// The driver's JACK client gets a name of this process's own, so that no other client on a
// shared server can be mistaken for it.
const std::string &ourClientName()
{
    static const std::string name = [] {
        const std::string n = "velmora_under_test_" + std::to_string(getpid());
        setenv("AUDIOLIB_JACK_CLIENT_NAME", n.c_str(), 1);
        return n;
    }();
    return name;
}

// Our client's port on a server, found by the physical port it is named after.
std::string ourPort(const JackTestClient &client, const std::string &physical, bool input)
{
    std::string name = physical;
    std::replace(name.begin(), name.end(), ':', '_');
    const auto ports = client.ports("^" + ourClientName() + ":" + name + "$", input ? JackPortIsInput : JackPortIsOutput);
    return ports.empty() ? std::string() : ports.front();
}

class AsioTest : public ::testing::Test {
protected:
    // Endpoints outlive the drivers that call them: TearDown frees the drivers first.
    Endpoint &endpoint() { return endpoints_.emplace_back(); }
    std::deque<Endpoint> endpoints_;

    void SetUp() override
    {
        VELMORA_REQUIRE_AUDIO_SERVERS();
        ourClientName();
    }
    void TearDown() override
    {
        for (const char *server : {"default", "velmora_b", "velmora_c"}) {
            const int d = findDriver(server);
            if (d >= 0 && BASS_ASIO_SetDevice(uint32_t(d)))
                BASS_ASIO_Free();
        }
    }
};

TEST_F(AsioTest, ListsTheRunningServersWithTheirPhysicalPorts)
{
    struct Expected {
        const char *server;
        uint32_t inputs, outputs;
        std::vector<std::string> inputNames, outputNames; // the first ones, in order
    };
    const Expected table[] = {
        {"default", 8, 8, {"system:capture_1", "system:capture_2"}, {"system:playback_1"}},
        {"velmora_b", 4, 4, {"system:capture_1", "system:capture_2", "loopback:capture_1", "loopback:capture_2"},
         {"system:playback_1", "system:playback_2", "loopback:playback_1"}},
        {"velmora_c", 8, 2, {"system:capture_1"}, {"system:playback_1", "system:playback_2"}},
    };
    EXPECT_EQ(findDriver("default"), 0) << "the default server is driver 0";
    for (const Expected &e : table) {
        SCOPED_TRACE(e.server);
        const int d = findDriver(e.server);
        ASSERT_GE(d, 0);
        BASS_ASIO_DEVICEINFO dinfo;
        ASSERT_TRUE(BASS_ASIO_GetDeviceInfo(uint32_t(d), &dinfo));
        EXPECT_NE(std::string(dinfo.name).find(e.server), std::string::npos) << dinfo.name;
        EXPECT_FALSE(BASS_ASIO_SetDevice(uint32_t(d))) << "not initialised yet";
        ASSERT_TRUE(BASS_ASIO_Init(d, 0)) << BASS_ASIO_ErrorGetCode();
        EXPECT_EQ(BASS_ASIO_GetDevice(), uint32_t(d));
        BASS_ASIO_INFO info;
        ASSERT_TRUE(BASS_ASIO_GetInfo(&info));
        EXPECT_EQ(info.inputs, e.inputs);
        EXPECT_EQ(info.outputs, e.outputs);
        EXPECT_EQ(info.bufpref, 128u);
        for (size_t i = 0; i < e.inputNames.size(); ++i) {
            BASS_ASIO_CHANNELINFO c;
            ASSERT_TRUE(BASS_ASIO_ChannelGetInfo(TRUE, uint32_t(i), &c));
            EXPECT_STREQ(c.name, e.inputNames[i].c_str());
        }
        for (size_t i = 0; i < e.outputNames.size(); ++i) {
            BASS_ASIO_CHANNELINFO c;
            ASSERT_TRUE(BASS_ASIO_ChannelGetInfo(FALSE, uint32_t(i), &c));
            EXPECT_STREQ(c.name, e.outputNames[i].c_str());
        }
        BASS_ASIO_CHANNELINFO c;
        EXPECT_FALSE(BASS_ASIO_ChannelGetInfo(TRUE, e.inputs, &c));
        EXPECT_EQ(BASS_ASIO_GetRate(), 48000.0);
        EXPECT_TRUE(BASS_ASIO_SetRate(48000));
        EXPECT_FALSE(BASS_ASIO_SetRate(44100)) << "the server's rate cannot be changed";
        EXPECT_TRUE(BASS_ASIO_SetDSD(FALSE));
        EXPECT_FALSE(BASS_ASIO_Init(d, 0));
        EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_ALREADY);
        EXPECT_TRUE(BASS_ASIO_Free());
        EXPECT_FALSE(BASS_ASIO_SetDevice(uint32_t(d)));
        EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_INIT);
    }
    BASS_ASIO_DEVICEINFO dinfo;
    uint32_t n = 0;
    while (BASS_ASIO_GetDeviceInfo(n, &dinfo))
        ++n;
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_ASIO_Init(int(n), 0));
    EXPECT_FALSE(BASS_ASIO_Free());
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(AsioTest, ChannelSettingsAreCheckedAndFixedWhileRunning)
{
    const int d = findDriver("velmora_c");
    ASSERT_GE(d, 0);
    ASSERT_TRUE(BASS_ASIO_Init(d, 0));
    Endpoint &e = endpoint();
    EXPECT_FALSE(BASS_ASIO_Start(0, 8)) << "nothing enabled";
    EXPECT_FALSE(BASS_ASIO_ChannelEnable(TRUE, 8, &Endpoint::proc, &e)) << "past the last input";
    EXPECT_FALSE(BASS_ASIO_ChannelJoin(TRUE, 1, 1)) << "a channel cannot follow itself";
    EXPECT_FALSE(BASS_ASIO_ChannelSetFormat(TRUE, 0, BASS_ASIO_FORMAT_DSD_MSB));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_FALSE(BASS_ASIO_SetDSD(TRUE));
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(TRUE, 0, &Endpoint::proc, &e));
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(TRUE, 0, BASS_ASIO_FORMAT_24BIT));
    BASS_ASIO_CHANNELINFO c;
    ASSERT_TRUE(BASS_ASIO_ChannelGetInfo(TRUE, 0, &c));
    EXPECT_EQ(c.format, uint32_t(BASS_ASIO_FORMAT_24BIT));
    ASSERT_TRUE(BASS_ASIO_Start(0, 8));
    EXPECT_TRUE(BASS_ASIO_IsStarted());
    EXPECT_FALSE(BASS_ASIO_Start(0, 8));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_START);
    EXPECT_FALSE(BASS_ASIO_ChannelSetFormat(TRUE, 0, BASS_ASIO_FORMAT_16BIT)) << "fixed while running";
    EXPECT_TRUE(BASS_ASIO_Stop());
    EXPECT_FALSE(BASS_ASIO_IsStarted());
    EXPECT_TRUE(BASS_ASIO_ChannelSetFormat(TRUE, 0, BASS_ASIO_FORMAT_16BIT));
    EXPECT_TRUE(BASS_ASIO_Free());
}

// A test client's tone reaches the input callback, and the output callback's tone reaches a
// test client, in every sample format a channel can have.
TEST_F(AsioTest, TonesPassBothWaysInEveryFormat)
{
    struct Case {
        uint32_t format;
        double tolerance; // of the amplitude, for the format's resolution
    };
    const Case cases[] = {
        {BASS_ASIO_FORMAT_16BIT, 0.002}, {BASS_ASIO_FORMAT_24BIT, 0.001},
        {BASS_ASIO_FORMAT_32BIT, 0.001}, {BASS_ASIO_FORMAT_FLOAT, 0.001}};
    const int d = findDriver("default");
    ASSERT_GE(d, 0);
    for (const Case &k : cases) {
        SCOPED_TRACE("format " + std::to_string(k.format));
        // A client to play and one to record: two clients each feeding the other would make a
        // cycle in the graph, whose order PipeWire leaves open.
        JackTestClient source("default", 0, 1), client("default", 1, 0);
        ASSERT_TRUE(source.ok());
        ASSERT_TRUE(client.ok());
        Endpoint &e = endpoint();
        e.format = k.format;
        e.frequency = 440;
        e.amplitude = 0.25f;
        ASSERT_TRUE(startDriver(d, e, true, true));
        const std::string ourIn = ourPort(client, "system:capture_3", true);
        const std::string ourOut = ourPort(client, "system:playback_2", false);
        ASSERT_FALSE(ourIn.empty());
        ASSERT_FALSE(ourOut.empty());
        ASSERT_TRUE(source.connect(source.outputName(0), ourIn));
        ASSERT_TRUE(client.connect(ourOut, client.inputName(0)));
        source.play(JackTestClient::Signal::Sine, 1000, 0.5f);
        const size_t frameBytes = size_t(e.inChans) * sampleBytes(k.format);
        const size_t inFrom = e.capturedBytes.load() / frameBytes; // the first captured frame measured
        client.record();
        ASSERT_TRUE(waitUntil([&] {
            return client.recordedFrames() >= 48000 && e.capturedBytes.load() / frameBytes >= inFrom + 96000;
        }));
        client.stopRecording();
        SCOPED_TRACE(ServerSkips({&source, &client}));
        ASSERT_TRUE(BASS_ASIO_Free());

        // In: channel 2 carries the tone, its neighbours stay silent.
        const std::vector<float> captured = e.capturedChannel(2);
        const std::vector<float> in(captured.begin() + long(inFrom), captured.end());
        const size_t skip = 4800; // the connection is made while running
        ASSERT_GT(in.size(), skip + 48000);
        EXPECT_NEAR(zeroCrossingFrequency(in.data() + skip, 48000, 48000), 1000.0, 1.0);
        EXPECT_NEAR(peakOf(in.data() + skip, 48000), 0.5, k.tolerance);
        const std::vector<float> neighbour = e.capturedChannel(3);
        EXPECT_EQ(peakOf(neighbour.data(), neighbour.size()), 0.0);
        // Out: the sine our callback wrote in this format.
        const std::vector<float> &out = client.recorded(0);
        const size_t frames = client.recordedFrames();
        ASSERT_GT(frames, skip + 24000);
        EXPECT_NEAR(zeroCrossingFrequency(out.data() + skip, frames - skip, 48000), 440.0, 1.0);
        EXPECT_NEAR(peakOf(out.data() + skip, frames - skip), 0.25, k.tolerance);
    }
}

TEST_F(AsioTest, ChannelsAt44100OnA48000ServerAreResampled)
{
    const int d = findDriver("velmora_b");
    ASSERT_GE(d, 0);
    JackTestClient source("velmora_b", 0, 1), client("velmora_b", 1, 0);
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(client.ok());
    Endpoint &e = endpoint();
    e.outRate = 44100;
    e.frequency = 1000;
    e.amplitude = 0.5f;
    ASSERT_TRUE(startDriver(d, e, true, true, 44100));
    EXPECT_EQ(BASS_ASIO_GetRate(), 48000.0) << "the server keeps its rate";
    ASSERT_TRUE(source.connect(source.outputName(0), ourPort(client, "system:capture_1", true)));
    ASSERT_TRUE(client.connect(ourPort(client, "system:playback_1", false), client.inputName(0)));
    source.play(JackTestClient::Signal::Sine, 3000, 0.5f);
    size_t capturedAtStart = 0, capturedAtEnd = 0, serverFrames = 0;
    capturedAtStart = e.capturedBytes.load() / sizeof(float) / e.inChans;
    client.record();
    ASSERT_TRUE(waitUntil([&] { return client.recordedFrames() >= 96000; }));
    capturedAtEnd = e.capturedBytes.load() / sizeof(float) / e.inChans;
    client.stopRecording();
    serverFrames = client.recordedFrames();
    SCOPED_TRACE(ServerSkips({&source, &client}));
    ASSERT_TRUE(BASS_ASIO_Free());

    // In: 44100 frames per second of JACK time, the tone at its true frequency.
    const std::vector<float> in = e.capturedChannel(0);
    ASSERT_GT(capturedAtEnd, capturedAtStart + 44100u);
    const std::vector<float> tail(in.begin() + long(capturedAtEnd) - 44100, in.begin() + long(capturedAtEnd));
    EXPECT_NEAR(zeroCrossingFrequency(tail.data(), tail.size(), 44100), 3000.0, 2.0);
    EXPECT_NEAR(goertzelAmplitude(tail.data(), tail.size(), 3000, 44100), 0.5, 0.02);
    EXPECT_GT(double(capturedAtEnd - capturedAtStart), double(serverFrames) * 44100 / 48000 * 0.98);
    // Out: a 1000 Hz sine written at 44100 is heard at 1000 Hz on the 48000 Hz server.
    const std::vector<float> &out = client.recorded(0);
    EXPECT_NEAR(zeroCrossingFrequency(out.data() + 48000, 48000, 48000), 1000.0, 1.0);
    EXPECT_NEAR(goertzelAmplitude(out.data() + 48000, 48000, 1000, 48000), 0.5, 0.02);
}

// A channel at another rate whose resampler cannot be made would run at the server's rate, at
// the wrong speed: the start fails instead, nothing runs, and a later start works.
TEST_F(AsioTest, AGroupWhoseResamplerCannotBeMadeDoesNotStart)
{
    const int d = findDriver("velmora_b");
    ASSERT_GE(d, 0);
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        Endpoint &e = endpoint();
        e.outRate = 44100;
        {
            faults::Scope armed;
            faults::FailNext("soxr_create");
            const auto started = startDriver(d, e, input, !input, 44100);
            EXPECT_FALSE(started);
            EXPECT_EQ(faults::Failed("soxr_create"), 1);
            EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_FORMAT);
            EXPECT_FALSE(BASS_ASIO_IsStarted());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(e.inputCalls.load() + e.outputCalls.load(), 0u) << "no callback ran unresampled";
        ASSERT_TRUE(BASS_ASIO_Start(0, 8)) << BASS_ASIO_ErrorGetCode();
        EXPECT_TRUE(waitUntil([&] { return e.inputCalls.load() + e.outputCalls.load() > 10; }));
        ASSERT_TRUE(BASS_ASIO_Free());
    }
}

// A 44100 Hz channel pair on the 48000 Hz server with the input queued to the output: both
// directions move 44100 frames per second of server time, the output never asks for more than
// the input delivered, and the tone comes back at its frequency without jumps or drop-outs.
TEST_F(AsioTest, ResampledInputQueuedToResampledOutputStaysContinuous)
{
    const int d = findDriver("velmora_b");
    ASSERT_GE(d, 0);
    JackTestClient source("velmora_b", 0, 1), client("velmora_b", 1, 0, 12.0);
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(client.ok());
    Endpoint &e = endpoint();
    e.throughFifo = true;
    ASSERT_TRUE(startDriver(d, e, true, true, 44100));
    ASSERT_TRUE(source.connect(source.outputName(0), ourPort(client, "system:capture_1", true)));
    ASSERT_TRUE(client.connect(ourPort(client, "system:playback_1", false), client.inputName(0)));
    const double tone = 750;
    source.play(JackTestClient::Signal::Sine, tone, 1.0f);
    // Let the tone settle through both resamplers, then measure over several seconds.
    ASSERT_TRUE(waitUntil([&] { return e.capturedBytes.load() > 44100 * 4 * e.inChans; }));
    size_t serverFrames = 0, inFrames = 0, reqFrames = 0, shortFrames = 0;
    const size_t in0 = e.capturedBytes.load(), req0 = e.requestedBytes.load(), short0 = e.shortBytes.load();
    client.record();
    ASSERT_TRUE(waitUntil([&] { return client.recordedFrames() >= 6 * 48000; }, 60));
    client.stopRecording();
    serverFrames = client.recordedFrames();
    inFrames = (e.capturedBytes.load() - in0) / 4 / e.inChans;
    reqFrames = (e.requestedBytes.load() - req0) / 4 / e.outChans;
    shortFrames = (e.shortBytes.load() - short0) / 4 / e.outChans;
    SCOPED_TRACE(ServerSkips({&source, &client}));
    ASSERT_TRUE(BASS_ASIO_Free());

    const double expected = double(serverFrames) * 44100 / 48000;
    EXPECT_NEAR(double(inFrames), expected, expected * 0.002) << "input frames per server second";
    EXPECT_NEAR(double(reqFrames), expected, expected * 0.002) << "output frames asked per server second";
    EXPECT_EQ(shortFrames, 0u) << "the output asked for frames the input had not delivered";

    const std::vector<float> &out = client.recorded(0);
    const size_t frames = client.recordedFrames();
    ASSERT_GT(frames, 4u * 48000);
    const size_t skip = 24000;
    const float *x = out.data() + skip;
    const size_t n = frames - skip;
    const auto zc = [](const float *w, size_t len) { return zeroCrossingFrequency(w, len, 48000); };
    const auto amp = [&](const float *w, size_t len) { return goertzelAmplitude(w, len, tone, 48000); };
    for (size_t start = 0; start + 24000 <= n; start += 24000) {
        EXPECT_NEAR(zc(x + start, 24000), tone, 1.0) << "window at " << start;
        EXPECT_NEAR(amp(x + start, 24000), 1.0, 0.03) << "window at " << start;
    }
    // A full-scale sine moves at most 2*pi*f/rate per sample; a dropped or repeated block jumps.
    const double maxStep = 2 * M_PI * tone / 48000 * 1.2;
    size_t jumps = 0, firstJump = 0;
    for (size_t i = 1; i < n; ++i)
        if (std::fabs(double(x[i]) - double(x[i - 1])) > maxStep && jumps++ == 0)
            firstJump = i;
    EXPECT_EQ(jumps, 0u) << "first at frame " << firstJump + skip;
}

TEST_F(AsioTest, TwoDriversRunSideBySide)
{
    const int a = findDriver("default");
    const int b = findDriver("velmora_c");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    JackTestClient clientA("default", 0, 1), clientB("velmora_c", 0, 1);
    ASSERT_TRUE(clientA.ok());
    ASSERT_TRUE(clientB.ok());
    Endpoint &ea = endpoint(), &eb = endpoint();
    ASSERT_TRUE(startDriver(a, ea, true, false));
    ASSERT_TRUE(startDriver(b, eb, true, false));
    ASSERT_TRUE(clientA.connect(clientA.outputName(0), ourPort(clientA, "system:capture_1", true)));
    ASSERT_TRUE(clientB.connect(clientB.outputName(0), ourPort(clientB, "system:capture_1", true)));
    clientA.play(JackTestClient::Signal::Sine, 500, 0.5f);
    clientB.play(JackTestClient::Signal::Sine, 1500, 0.5f);
    const auto frames = [](const Endpoint &e) { return e.capturedBytes.load() / 4 / e.inChans; };
    size_t endA = 0, endB = 0; // the last captured frames of the take
    const size_t a0 = frames(ea), b0 = frames(eb);
    ASSERT_TRUE(waitUntil([&] { return frames(ea) > a0 + 48000 && frames(eb) > b0 + 48000; }));
    endA = frames(ea);
    endB = frames(eb);
    SCOPED_TRACE(ServerSkips({&clientA, &clientB}));
    ASSERT_TRUE(BASS_ASIO_SetDevice(uint32_t(a)));
    ASSERT_TRUE(BASS_ASIO_Free());
    ASSERT_TRUE(BASS_ASIO_SetDevice(uint32_t(b)));
    ASSERT_TRUE(BASS_ASIO_Free());
    const std::vector<float> inA = ea.capturedChannel(0), inB = eb.capturedChannel(0);
    EXPECT_NEAR(zeroCrossingFrequency(inA.data() + endA - 24000, 24000, 48000), 500.0, 1.0);
    EXPECT_NEAR(zeroCrossingFrequency(inB.data() + endB - 24000, 24000, 48000), 1500.0, 1.0);
}

// A callback that copies each cycle's input to its output: an impulse leaves in the cycle it
// arrived. One test client sends it both into the driver and straight to a second test client,
// which records the driver's output beside the direct copy: they arrive in the same frame.
TEST_F(AsioTest, InputToOutputAddsNoLatency)
{
    const int d = findDriver("default");
    ASSERT_GE(d, 0);
    JackTestClient source("default", 0, 2), sink("default", 2, 0);
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(sink.ok());
    Endpoint &e = endpoint();
    e.passThrough = true;
    ASSERT_TRUE(startDriver(d, e, true, true));
    ASSERT_TRUE(source.connect(source.outputName(0), ourPort(source, "system:capture_1", true)));
    ASSERT_TRUE(sink.connect(ourPort(sink, "system:playback_1", false), sink.inputName(0)));
    ASSERT_TRUE(source.connect(source.outputName(1), sink.inputName(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sink.record();
    ASSERT_TRUE(waitUntil([&] { return sink.recordedFrames() > 4800; }));
    source.play(JackTestClient::Signal::Impulse, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return sink.recordedFrames() > 48000; }));
    sink.stopRecording();
    const auto arrival = [&](int input) {
        const std::vector<float> &r = sink.recorded(input);
        for (size_t i = 0; i < sink.recordedFrames(); ++i)
            if (r[i] > 0.5f)
                return long(i);
        return -1L;
    };
    const long throughDriver = arrival(0), direct = arrival(1);
    ASSERT_GE(direct, 0);
    ASSERT_GE(throughDriver, 0) << "the impulse never came back through the driver";
    EXPECT_EQ(throughDriver - direct, 0) << "frames added by the driver";
}

TEST_F(AsioTest, HeldLockSilencesTheCycleAndDropsItsInput)
{
    const int d = findDriver("velmora_c");
    ASSERT_GE(d, 0);
    JackTestClient client("velmora_c", 1, 0);
    ASSERT_TRUE(client.ok());
    Endpoint &e = endpoint();
    ASSERT_TRUE(startDriver(d, e, true, true));
    ASSERT_TRUE(client.connect(ourPort(client, "system:playback_1", false), client.inputName(0)));
    ASSERT_TRUE(waitUntil([&] { return e.outputCalls.load() > 100; }));

    ASSERT_TRUE(BASS_ASIO_Lock(TRUE));
    ASSERT_TRUE(BASS_ASIO_Lock(TRUE)); // the engine locks a driver once per stream
    const size_t inputCalls = e.inputCalls.load(), outputCalls = e.outputCalls.load();
    client.record();
    ASSERT_TRUE(waitUntil([&] { return client.recordedFrames() > 9600; }));
    client.stopRecording();
    EXPECT_EQ(e.inputCalls.load(), inputCalls);
    EXPECT_EQ(e.outputCalls.load(), outputCalls);
    // The cycle that was running when the lock was taken still delivers its output: the cycles
    // after it are silent.
    constexpr size_t settled = 4 * 128;
    EXPECT_EQ(peakOf(client.recorded(0).data() + settled, client.recordedFrames() - settled), 0.0) << "silence while locked";
    ASSERT_TRUE(BASS_ASIO_Lock(FALSE));
    ASSERT_TRUE(BASS_ASIO_Lock(FALSE));
    EXPECT_FALSE(BASS_ASIO_Lock(FALSE));

    client.record();
    ASSERT_TRUE(waitUntil([&] { return client.recordedFrames() > 9600; }));
    client.stopRecording();
    EXPECT_GT(e.inputCalls.load(), inputCalls);
    EXPECT_NEAR(peakOf(client.recorded(0).data() + 4800, client.recordedFrames() - 4800), 0.5, 0.01);
    EXPECT_TRUE(BASS_ASIO_Free());
}

// A recorder's catch-up beside a device thread that pulls the same source: the source's
// processing is slow on the catching-up thread (as when that thread is preempted mid-pull), and
// the device thread must still never find the source held and play a short cycle; the recorder
// still gets everything that arrived up to each catch-up.
struct SplitterPlayer {
    HSTREAM splitter = 0;
    std::atomic<size_t> calls{0}, played{0}; // played: frames, mono float
    static uint32_t proc(BOOL, uint32_t, void *buffer, uint32_t length, void *user)
    {
        auto *p = static_cast<SplitterPlayer *>(user);
        p->calls.fetch_add(1);
        uint32_t got = BASS_ChannelGetData(p->splitter, buffer, length);
        got = got == uint32_t(-1) ? 0 : got;
        p->played.fetch_add(got / sizeof(float));
        return got;
    }
};

TEST_F(AsioTest, ARecordersCatchUpNeverHoldsUpTheDeviceThreadThatPullsTheSource)
{
    const int d = findDriver("default");
    ASSERT_GE(d, 0);
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    const HSTREAM push = BASS_StreamCreate(48000, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    static std::thread::id slowThread;
    slowThread = std::this_thread::get_id();
    ASSERT_NE(BASS_ChannelSetDSP(
                  push, [](HDSP, uint32_t, void *, uint32_t, void *) {
                      if (std::this_thread::get_id() == slowThread)
                          std::this_thread::sleep_for(std::chrono::milliseconds(3));
                  },
                  nullptr, 0),
              0u);
    SplitterPlayer player;
    player.splitter = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE, nullptr);
    const HSTREAM recorder = BASS_Split_StreamCreate(push, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    ASSERT_NE(player.splitter, 0u);
    ASSERT_NE(recorder, 0u);
    ASSERT_TRUE(BASS_ASIO_Init(d, BASS_ASIO_THREAD)) << BASS_ASIO_ErrorGetCode();
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, &SplitterPlayer::proc, &player)) << BASS_ASIO_ErrorGetCode();
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(FALSE, 0, BASS_ASIO_FORMAT_FLOAT));
    BASS_ASIO_SetRate(48000);

    // The source is fed the way an input delivers, a few device periods at a time, just ahead of
    // what the device played, so that the device pulls the source in most of its cycles.
    std::vector<float> block(48000 / 10);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.25f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
    ASSERT_EQ(BASS_StreamPutData(push, block.data(), uint32_t(block.size() * sizeof(float))), block.size() * sizeof(float));
    uint64_t pushed = block.size();
    ASSERT_TRUE(BASS_ASIO_Start(0, 8)) << BASS_ASIO_ErrorGetCode();
    ASSERT_TRUE(waitUntil([&] { return player.calls.load() > 20; }));

    const uint64_t busyBefore = AUDIOLIB_GetXrunsAt(AUDIOLIB_XRUN_SPLIT_BUSY);
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> taken(48000 * 2);
    size_t lost = 0, catchUps = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        const uint64_t due = player.played.load() + 480;
        if (due > pushed) {
            const uint32_t frames = uint32_t(std::min<uint64_t>(due - pushed, block.size()));
            BASS_StreamPutData(push, block.data(), frames * sizeof(float));
            pushed += frames;
        }
        // Everything pushed so far is the recorder's once its catch-up returns.
        ASSERT_GE(AUDIOLIB_Split_StreamCatchUp(recorder), 0);
        ++catchUps;
        const uint32_t unread = uint32_t(BASS_Split_StreamGetAvailable(recorder));
        if (BASS_ChannelGetData(recorder, taken.data(), unread) != unread)
            ++lost;
        if (BASS_ChannelGetData(push, nullptr, BASS_DATA_AVAILABLE) > 0)
            ++lost;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(AUDIOLIB_GetXrunsAt(AUDIOLIB_XRUN_SPLIT_BUSY) - busyBefore, 0u)
        << "device cycles that found the source held, in " << catchUps << " catch-ups";
    EXPECT_EQ(lost, 0u) << "catch-ups after which something pushed was still in the source";
    EXPECT_TRUE(BASS_ASIO_Free());
    BASS_StreamFree(push);
    BASS_Free();
}

TEST_F(AsioTest, ControlPanelStartsTheUsersJackProgramWithoutAShell)
{
    const int d = findDriver("default");
    ASSERT_GE(d, 0);
    EXPECT_FALSE(BASS_ASIO_ControlPanel()) << "no driver initialised";
    TempDir dir;
    const std::string marker = (dir.path() / "started").string();
    {
        std::ofstream f(dir.path() / "qjackctl");
        f << "#!/bin/sh\necho \"$#\" > '" << marker << "'\n";
    }
    std::filesystem::permissions(dir.path() / "qjackctl", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ASSERT_TRUE(BASS_ASIO_Init(d, 0));
    setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
    const BOOL started = BASS_ASIO_ControlPanel();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(started);
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
    std::ifstream f(marker);
    std::string args;
    f >> args;
    EXPECT_EQ(args, "0") << "started with no arguments";

    // Without the program there is nothing to open: a clear failure.
    std::filesystem::remove(dir.path() / "qjackctl");
    setenv("PATH", dir.path().c_str(), 1);
    const BOOL missing = BASS_ASIO_ControlPanel();
    const int missingCode = BASS_ASIO_ErrorGetCode();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missingCode, BASS_ERROR_NOTAVAIL);
    EXPECT_TRUE(BASS_ASIO_Free());
}

// In a child process whose driver list holds a private server (and a name no server answers to).
// A card plugged in while the slot runs (a JACK client with physical ports, named as PipeWire
// names a sound card): its ports become new channels after the others, with distinct names that
// keep the ports' own names, and the watching callback hears of it; unplugged, the channels stay
// (not present, refusing to be enabled with BASS_ERROR_NOTAVAIL); plugged in again, the same
// channels are present and run.
struct ChannelNotices {
    std::atomic<int> count{0};
    std::atomic<uint32_t> driver{~0u};
    static void proc(uint32_t notify, uint32_t driver, void *user)
    {
        auto *n = static_cast<ChannelNotices *>(user);
        if (notify == BASS_ASIO_NOTIFY_CHANNELS) {
            n->driver.store(driver);
            n->count.fetch_add(1);
        }
    }
};

TEST_F(AsioTest, ACardPluggedInAndOutComesAndGoesAsChannelsUnderStableNumbers)
{
    static ChannelNotices heard;
    ASSERT_TRUE(BASS_ASIO_SetChannelsNotify(&ChannelNotices::proc, &heard));
    struct Unset {
        ~Unset() { BASS_ASIO_SetChannelsNotify(nullptr, nullptr); }
    } unset;
    const int d = findDriver("default");
    ASSERT_GE(d, 0);
    ASSERT_TRUE(BASS_ASIO_Init(d, 0)) << BASS_ASIO_ErrorGetCode();
    BASS_ASIO_INFO before{};
    ASSERT_TRUE(BASS_ASIO_GetInfo(&before));
    const std::string card = "Built-in Audio Analog Stereo";
    const auto info = [] {
        BASS_ASIO_INFO i{};
        BASS_ASIO_GetInfo(&i);
        return i;
    };

    const int heardBefore = heard.count.load();
    auto plugged = std::make_unique<Process>(plugJackCard("default", card));
    ASSERT_TRUE(waitUntil([&] { return info().inputs == before.inputs + 2 && info().outputs == before.outputs + 2; }, 10));
    EXPECT_TRUE(waitUntil([&] { return heard.count.load() > heardBefore; }, 10));
    EXPECT_EQ(heard.driver.load(), uint32_t(d));
    const uint32_t in = before.inputs, out = before.outputs;
    std::vector<std::string> names;
    for (const auto &[input, first, own] : {std::tuple{TRUE, in, "capture"}, std::tuple{FALSE, out, "playback"}}) {
        for (uint32_t k = 0; k < 2; ++k) {
            BASS_ASIO_CHANNELINFO c{};
            ASSERT_TRUE(BASS_ASIO_ChannelGetInfo(input, first + k, &c));
            const std::string name(c.name, strnlen(c.name, sizeof c.name));
            const std::string ending = std::string(":") + own + (k == 0 ? "_FL" : "_FR");
            EXPECT_LE(name.size(), 31u);
            EXPECT_EQ(name.substr(name.size() - std::min(name.size(), ending.size())), ending) << name;
            EXPECT_EQ(name.rfind("Built-in Audio", 0), 0u) << name;
            names.push_back(name);
            EXPECT_TRUE(BASS_ASIO_ChannelIsPresent(input, first + k));
        }
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[2], names[3]);

    // Unplugged: the channels stay, not present, and refuse to be enabled.
    const int heardPlugged = heard.count.load();
    plugged.reset();
    ASSERT_TRUE(waitUntil([&] { return !BASS_ASIO_ChannelIsPresent(FALSE, out); }, 10));
    EXPECT_TRUE(waitUntil([&] { return heard.count.load() > heardPlugged; }, 10));
    EXPECT_EQ(info().outputs, before.outputs + 2);
    Endpoint &e = endpoint();
    EXPECT_FALSE(BASS_ASIO_ChannelEnable(FALSE, out, &Endpoint::proc, &e));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_TRUE(BASS_ASIO_ChannelIsPresent(FALSE, 0)); // the others stay

    // Plugged in again: the same channels, present, and they run.
    plugged = std::make_unique<Process>(plugJackCard("default", card));
    ASSERT_TRUE(waitUntil([&] { return BASS_ASIO_ChannelIsPresent(FALSE, out) && BASS_ASIO_ChannelIsPresent(TRUE, in); }, 10));
    EXPECT_EQ(info().outputs, before.outputs + 2);
    e.outChans = 1;
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, out, &Endpoint::proc, &e)) << BASS_ASIO_ErrorGetCode();
    ASSERT_TRUE(BASS_ASIO_Start(0, 0)) << BASS_ASIO_ErrorGetCode();
    EXPECT_TRUE(waitUntil([&] { return e.outputCalls.load() > 5; }, 10));
    BASS_ASIO_Stop();
    EXPECT_TRUE(BASS_ASIO_Free());
}

TEST(AsioLostServer, ChildScenario)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as the child of AsioLostServer.ServerKilledMidRun";
    const pid_t serverPid = pid_t(std::atoi(std::getenv("VELMORA_PRIVATE_JACK_PID")));
    const std::string server = std::getenv("VELMORA_PRIVATE_JACK_NAME");
    EXPECT_LT(findDriver("velmora_nobody_runs_this"), 0) << "a server that does not run is not listed";
    const int d = findDriver(server);
    ASSERT_GE(d, 0);
    static Endpoint e; // outlives the driver whatever happens
    ASSERT_TRUE(startDriver(d, e, true, true));
    ASSERT_TRUE(waitUntil([&] { return e.inputCalls.load() > 50 && e.outputCalls.load() > 50; }));

    // SIGTERM: a JACK server killed outright stays in JACK's machine-wide server registry, which
    // holds only a few servers.
    ASSERT_EQ(::kill(serverPid, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([] { return !BASS_ASIO_IsStarted(); }));
    const size_t calls = e.inputCalls.load() + e.outputCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(e.inputCalls.load() + e.outputCalls.load(), calls);
    EXPECT_FALSE(BASS_ASIO_Start(0, 8));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DRIVER);
    EXPECT_LT(BASS_ASIO_GetRate(), 0.0);
    EXPECT_TRUE(BASS_ASIO_Free());
    EXPECT_FALSE(BASS_ASIO_Init(d, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DRIVER);
}

TEST(AsioLostServer, ServerKilledMidRun)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_AUDIO_SERVERS();
    PrivateJackServer server(2, 2);
    ASSERT_TRUE(server.ready());
    std::string out;
    const int rc = runSelfAsChild("AsioLostServer.ChildScenario",
                                  {"AUDIOLIB_JACK_SERVERS=velmora_nobody_runs_this," + server.name(),
                                   "VELMORA_PRIVATE_JACK_PID=" + std::to_string(server.pid()),
                                   "VELMORA_PRIVATE_JACK_NAME=" + server.name()},
                                  &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
