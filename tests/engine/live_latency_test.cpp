// Aims: how late the monitor is, measured from outside: tone bursts played into sink A, their
// edges found on sink A's monitor and on the monitor of the output the route plays on, through
// the engine's real routes over the run's servers, whichever way the route was made (straight to
// the output, first to "No output" and then moved, moved between outputs). The bound is what the
// servers report for the route's two streams plus one device period plus a margin for the
// probes and a busy machine; a route that starts from old data is seconds late.
#include <gtest/gtest.h>

#include <audiolib/wasapi.h>

#include "DeviceTestSupport.h"
#include "edge_probe.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Bursts of 0.25 s every second, 48 kHz stereo.
Process playBursts(const TempDir &dir, const std::string &sink, double seconds)
{
    const std::string wav = (dir.path() / "bursts.wav").string();
    const std::string repeats = std::to_string(int(seconds) - 1);
    if (runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.25", "sine", "1000", "vol", "0.5",
                    "pad", "0", "0.75", "repeat", repeats}) != 0)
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
    ASSERT_FALSE(EnableOutputDeviceStream(firstNode, first, nullptr, c.rateIndex, 1).has_value());
    TInputSwitchRequest request;
    request.SelectedInputNode = fromA;
    request.CurrentOutput = first;
    request.Checked = true;
    request.SampleRateIndex = c.rateIndex;
    request.ChannelsIndex = 1;
    ASSERT_FALSE(EnableInputDeviceStream(request).Message.has_value());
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
    const auto within = std::count_if(delays.begin(), delays.end(), [&](double d) { return d < bound + 0.100; });
    EXPECT_GE(double(within), 0.8 * double(delays.size())) << "the route grew late while it ran";

    request.CurrentOutput = current;
    request.Checked = false;
    EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
    current->Disable();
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

} // namespace
