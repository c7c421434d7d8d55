// Aims: how late the monitor is, measured from outside: tone bursts played into sink A, their
// edges found on sink A's monitor and on the monitor of the output the route plays on, through
// the engine's real routes over the run's servers, whichever way the route was made (straight to
// the output, first to "No output" and then moved, moved between outputs). The bound is what the
// servers report for the route's two streams plus one device period plus a margin for the
// probes and a busy machine; a route that starts from old data is seconds late.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <audiolib/wasapi.h>

#include "DeviceTestSupport.h"
#include "edge_probe.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Bursts of 0.25 s every `every` seconds (one by default), 48 kHz stereo.
Process playBursts(const TempDir &dir, const std::string &sink, double seconds, double every = 1.0)
{
    const std::string wav = (dir.path() / "bursts.wav").string();
    const std::string repeats = std::to_string(int(seconds / every) - 1);
    if (runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.25", "sine", "1000", "vol", "0.5",
                    "pad", "0", std::to_string(every - 0.25), "repeat", repeats}) != 0)
        throw std::runtime_error("sox could not make the bursts");
    return Process({"paplay", "-d", sink, "--latency-msec=20", wav});
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Switches the route's input off and closes its output, as the window does.
void TakeRouteDown(TInputSwitchRequest &request, TOutputAudioDeviceStream *output)
{
    request.CurrentOutput = output;
    request.Checked = false;
    EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
    output->Disable();
}

enum class RouteMade { Straight, FromNoOutput };

struct LatencyCase {
    const char *name;
    RouteMade made;
    int bufferMs;
    int rateIndex; // of the window's rate lists: 0 is 44100 Hz (the window's default), 1 is 48000 Hz
};

class LiveLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(LiveLatency, PulseAudioToPulseAudioIsAsLateAsTheServersSay)
{
    VELMORA_REQUIRE_WASAPI_SLOT();
    const LatencyCase c = GetParam();
    const int bufferMs = WASAPIBufferSizeMs;
    WASAPIBufferSizeMs = c.bufferMs;
    TDeviceTrees trees;
    Discover(trees);
    TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
    TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
    TDeviceTreeNode *toNull = NodeByText(trees.OutputTree, "No output");
    ASSERT_TRUE(fromA && toB && toNull);
    auto *sinkB = static_cast<TOutputAudioDeviceStream *>(toB->Data.get());
    auto *input = static_cast<TInputAudioDeviceStream *>(fromA->Data.get());

    PulseEdgeProbe atA("velmora_test_a.monitor", 60), atB("velmora_test_b.monitor", 60);
    ASSERT_TRUE(atA.ok() && atB.ok());
    TempDir dir;
    Process bursts = playBursts(dir, "velmora_test_a", 40);

    // The first output the input is routed to.
    TDeviceTreeNode *firstNode = c.made == RouteMade::Straight ? toB : toNull;
    auto *first = static_cast<TOutputAudioDeviceStream *>(firstNode->Data.get());
    TInputSwitchRequest request = SwitchOn(fromA, firstNode, c.rateIndex);
    TOutputAudioDeviceStream *current = first;
    if (c.made != RouteMade::Straight) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const TOutputSwitchResult moved = SwitchOutputDeviceStream(trees.InputTree, current, toB, c.rateIndex, 1);
        ASSERT_FALSE(moved.Message.has_value());
        current = moved.CurrentOutput;
        ASSERT_EQ(current, sinkB);
    }
    ASSERT_TRUE(input->Enabled(sinkB));

    // Past the route's one-second fade-in, then 8 bursts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    atA.clear();
    atB.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
    const std::vector<double> edgesA = atA.edges(), edgesB = atB.edges();
    const std::vector<double> delays = edgeDelays(edgesA, edgesB);
    bursts.stop();

    ASSERT_GE(delays.size(), 5u) << "the bursts did not arrive on sink B: " << edgesA.size() << " edges on A, "
                                 << edgesB.size() << " on B, " << atA.frames() << " and " << atB.frames() << " frames";
    const double late = median(delays);
    const double buffer = c.bufferMs / 1000.0;
    std::printf("[ latency  ] %s: median %.1f ms over %zu edges, WASAPI buffer %d ms\n", c.name, late * 1000,
                delays.size(), c.bufferMs);
    // The output's buffer, at most one period of the capture and 10 ms; a margin for the probes'
    // own timing and a busy machine. A route that starts from old data is a second or more late.
    const double bound = buffer + 0.020 + 0.010 + 0.040;
    EXPECT_LT(late, bound);
    // It does not grow while the route runs: the later edges are as prompt (a single late edge
    // is a null sink's burst gap, not the route).
    EXPECT_LT(median(std::vector<double>(delays.begin() + long(delays.size() / 2), delays.end())), bound)
        << "the route grew late while it ran";

    TakeRouteDown(request, current);
    WASAPIBufferSizeMs = bufferMs;
}

INSTANTIATE_TEST_SUITE_P(Routes, LiveLatency,
                         ::testing::Values(LatencyCase{"Straight150", RouteMade::Straight, 150, 1},
                                           LatencyCase{"FromNoOutput150", RouteMade::FromNoOutput, 150, 1},
                                           LatencyCase{"Straight20", RouteMade::Straight, 20, 1},
                                           LatencyCase{"FromNoOutput20", RouteMade::FromNoOutput, 20, 1},
                                           LatencyCase{"Straight150At44100", RouteMade::Straight, 150, 0},
                                           LatencyCase{"FromNoOutput150At44100", RouteMade::FromNoOutput, 150, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- A stall on a route of one clock ---------------------------------------------------------

enum class Stall { SinkSuspended, OutputHeld };

struct StallCase {
    const char *name;
    Stall stall;
};

class RouteStall : public ::testing::TestWithParam<StallCase> {};

// The output of a route on one clock stops pulling for a second (its sink suspended by the
// server, or its device callback held off by BASS_WASAPI_Lock) while the input goes on: the
// second that piled up is dropped and the monitor is as prompt as before within two seconds.
TEST_P(RouteStall, LatencyComesBackAfterTheOutputStalls)
{
    VELMORA_REQUIRE_WASAPI_SLOT();
    const StallCase c = GetParam();
    const int bufferMs = WASAPIBufferSizeMs;
    WASAPIBufferSizeMs = 20;
    TDeviceTrees trees;
    Discover(trees);
    TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
    TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
    ASSERT_TRUE(fromA && toB);
    auto *sinkB = static_cast<TOutputAudioDeviceStream *>(toB->Data.get());
    auto *input = static_cast<TInputAudioDeviceStream *>(fromA->Data.get());

    PulseEdgeProbe atA("velmora_test_a.monitor", 60), atB("velmora_test_b.monitor", 60);
    ASSERT_TRUE(atA.ok() && atB.ok());
    TempDir dir;
    // Bursts 1.7 s apart: a route left a second late is not mistaken for a prompt one.
    Process bursts = playBursts(dir, "velmora_test_a", 30, 1.7);
    TInputSwitchRequest request = SwitchOn(fromA, toB, 1);
    ASSERT_TRUE(input->Enabled(sinkB));
    const auto measure = [&] {
        atA.clear();
        atB.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(7000));
        return edgeDelays(atA.edges(), atB.edges());
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // past the fade-in, settled
    const std::vector<double> before = measure();
    ASSERT_GE(before.size(), 3u) << "the bursts did not arrive on sink B";

    const uint64_t droppedBefore = AUDIOLIB_GetDroppedFrames();
    if (c.stall == Stall::SinkSuspended) {
        ASSERT_EQ(runCommand({"pactl", "suspend-sink", "velmora_test_b", "1"}), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_EQ(runCommand({"pactl", "suspend-sink", "velmora_test_b", "0"}), 0);
    } else {
        ASSERT_TRUE(BASS_WASAPI_SetDevice(uint32_t(sinkB->DeviceNumber)));
        ASSERT_TRUE(BASS_WASAPI_Lock(TRUE));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        BASS_WASAPI_Lock(FALSE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const std::vector<double> after = measure();
    const uint64_t dropped = AUDIOLIB_GetDroppedFrames() - droppedBefore;
    bursts.stop();

    ASSERT_GE(after.size(), 3u) << "the bursts no longer arrive on sink B after the stall";
    std::printf("[ stall    ] %s: median %.1f ms before, %.1f ms after, %.0f ms dropped\n", c.name,
                median(before) * 1000, median(after) * 1000, double(dropped) / 48.0);
    // One period of the capture (20 ms at most) and 10 ms.
    EXPECT_LE(median(after), median(before) + 0.020 + 0.010);
    // The stall did leave a backlog, and it went at once rather than being played out.
    EXPECT_GT(dropped, 48000u / 4);

    TakeRouteDown(request, sinkB);
    WASAPIBufferSizeMs = bufferMs;
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteStall,
                         ::testing::Values(StallCase{"SinkSuspended", Stall::SinkSuspended},
                                           StallCase{"OutputHeld", Stall::OutputHeld}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- JACK on one or both sides -------------------------------------------------------------

enum class Ends { PulseToJack, JackToPulse, JackToJack };

struct JackLatencyCase {
    const char *name;
    Ends ends;
};

class LiveLatencyJack : public ::testing::TestWithParam<JackLatencyCase> {};

// The ports of the engine's driver client (the one client with 8 ports of that kind).
std::vector<std::string> driverPorts(const JackTestClient &client, unsigned long flags)
{
    std::map<std::string, std::vector<std::string>> byClient;
    for (const std::string &port : client.ports("", flags))
        if (port.rfind("system:", 0) != 0 && port.rfind("velmora_test_", 0) != 0)
            byClient[port.substr(0, port.find(':'))].push_back(port);
    for (const auto &[name, ports] : byClient)
        if (ports.size() == 8)
            return ports;
    return {};
}

std::vector<double> jackEdges(const JackTestClient &client)
{
    const size_t n = client.recordedFrames();
    std::vector<float> mono(client.recorded(0).begin(), client.recorded(0).begin() + long(n));
    std::vector<double> times(n);
    for (size_t i = 0; i < n; ++i)
        times[i] = client.recordedFrameTime(i);
    return risingEdges(mono, times, client.rate());
}

TEST_P(LiveLatencyJack, IsAsLateAsTheServersMake)
{
    VELMORA_REQUIRE_ASIO_SLOT();
    VELMORA_REQUIRE_WASAPI_SLOT();
    const JackLatencyCase c = GetParam();
    TDeviceTrees trees;
    Discover(trees);
    TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
    ASSERT_NE(usage, nullptr);
    const bool fromJack = c.ends != Ends::PulseToJack, toJack = c.ends != Ends::JackToPulse;
    TDeviceTreeNode *inputNode = fromJack ? trees.InputTree.FindNode(usage->InputDevices.at(0))
                                          : NodeByText(trees.InputTree, "TestSinkA (loopback)");
    TDeviceTreeNode *outputNode = toJack ? trees.OutputTree.FindNode(usage->OutputDevices.at(0))
                                         : NodeByText(trees.OutputTree, "TestSinkB");
    ASSERT_TRUE(inputNode && outputNode);
    auto *output = static_cast<TOutputAudioDeviceStream *>(outputNode->Data.get());
    TInputSwitchRequest request = SwitchOn(inputNode, outputNode);
    auto *input = static_cast<TInputAudioDeviceStream *>(inputNode->Data.get());
    ASSERT_TRUE(input->Enabled(output));

    JackTestClient client("default", 1, 1, 20.0);
    ASSERT_TRUE(client.ok());
    if (fromJack) {
        const std::vector<std::string> ins = driverPorts(client, JackPortIsInput);
        ASSERT_EQ(ins.size(), 8u);
        ASSERT_TRUE(client.connect(client.outputName(0), ins[0]));
    }
    if (toJack) {
        const std::vector<std::string> outs = driverPorts(client, JackPortIsOutput);
        ASSERT_EQ(outs.size(), 8u);
        ASSERT_TRUE(client.connect(outs[0], client.inputName(0)));
    }
    std::unique_ptr<PulseEdgeProbe> probe;
    if (!fromJack || !toJack)
        probe = std::make_unique<PulseEdgeProbe>(fromJack ? "velmora_test_b.monitor" : "velmora_test_a.monitor", 30);
    TempDir dir;
    std::optional<Process> bursts;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // past the route's fade-in
    client.record();
    if (probe)
        probe->clear();
    if (!fromJack) {
        bursts.emplace(playBursts(dir, "velmora_test_a", 12));
        std::this_thread::sleep_for(std::chrono::milliseconds(9000));
    } else {
        for (int i = 0; i < 9; ++i) {
            client.play(JackTestClient::Signal::Sine, 1000.0, 0.5f);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            client.play(JackTestClient::Signal::Silence);
            std::this_thread::sleep_for(std::chrono::milliseconds(750));
        }
    }
    client.stopRecording();
    const std::vector<double> from = fromJack ? client.sineStarts() : probe->edges();
    const std::vector<double> to = toJack ? jackEdges(client) : probe->edges();
    const std::vector<double> delays = edgeDelays(from, to);
    ASSERT_GE(delays.size(), 5u) << from.size() << " edges sent, " << to.size() << " received";
    const double late = median(delays);
    std::printf("[ latency  ] %s: median %.1f ms over %zu edges\n", c.name, late * 1000, delays.size());
    // The PulseAudio side's buffer (150 ms by default), a JACK period and 10 ms; a margin for the
    // probes and a busy machine.
    const double period = 128.0 / 48000;
    const double bound = (fromJack && toJack ? period : WASAPIBufferSizeMs / 1000.0 + 0.020) + period + 0.010 + 0.040;
    EXPECT_LT(late, bound);

    TakeRouteDown(request, output);
}

INSTANTIATE_TEST_SUITE_P(Routes, LiveLatencyJack,
                         ::testing::Values(JackLatencyCase{"PulseAudioToJack", Ends::PulseToJack},
                                           JackLatencyCase{"JackToPulseAudio", Ends::JackToPulse},
                                           JackLatencyCase{"JackToJack", Ends::JackToJack}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
