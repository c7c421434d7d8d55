// Aims: how late the monitor is against the server's own loopback, in one run:
//   monitor_latency_ms         tone-burst edges on sink A's monitor and on sink B's monitor
//                              through Velmora's route (sink A's loopback input to sink B, WASAPI
//                              buffer 20 ms), median over 15 bursts
//   monitor_latency_after_switch_ms  the same after the route was made on "No output" and moved
//   server_loopback_ms         the same edges through the server's module-loopback
//                              latency_msec=20 between the same sinks
//   monitor_latency_growth_ms_10min  the same route (one clock: no resampling) kept running for
//                              10 minutes (--growth-seconds S shortens it), measured in windows of
//                              10 bursts: the largest window median minus the one after 15 s
// Runs under the test audio servers (bench/engine/run).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DeviceTestSupport.h"
#include "bench_tools.h"
#include "edge_probe.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Median delay of burst edges from sink A's monitor to sink B's monitor over `seconds`.
double measure(double seconds)
{
    PulseEdgeProbe atA("velmora_test_a.monitor", seconds + 5), atB("velmora_test_b.monitor", seconds + 5);
    if (!atA.ok() || !atB.ok())
        return -1.0;
    TempDir dir;
    const std::string wav = (dir.path() / "bursts.wav").string();
    runCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "0.25", "sine", "1000", "vol", "0.5",
                "pad", "0", "0.75", "repeat", std::to_string(int(seconds) + 1)});
    Process bursts({"paplay", "-d", "velmora_test_a", "--latency-msec=20", wav});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    atA.clear();
    atB.clear();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return bench::median(edgeDelays(atA.edges(), atB.edges())) * 1000.0;
}

double throughVelmora(bool viaNoOutput)
{
    TDeviceTrees trees;
    Discover(trees);
    TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
    TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
    TDeviceTreeNode *toNull = NodeByText(trees.OutputTree, "No output");
    if (!fromA || !toB || !toNull)
        return -1.0;
    TDeviceTreeNode *firstNode = viaNoOutput ? toNull : toB;
    auto *first = static_cast<TOutputAudioDeviceStream *>(firstNode->Data.get());
    EnableOutputDeviceStream(firstNode, first, nullptr, 1, 1);
    TInputSwitchRequest request;
    request.SelectedInputNode = fromA;
    request.CurrentOutput = first;
    request.Checked = true;
    request.SampleRateIndex = 1;
    request.ChannelsIndex = 1;
    EnableInputDeviceStream(request);
    TOutputAudioDeviceStream *current = first;
    if (viaNoOutput) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        current = SwitchOutputDeviceStream(trees.InputTree, first, toB, 1, 1).CurrentOutput;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the route's fade-in
    const double ms = measure(15);
    request.CurrentOutput = current;
    request.Checked = false;
    EnableInputDeviceStream(request);
    current->Disable();
    return ms;
}

// The route kept running; returns the growth in ms (see the top of the file).
double growthThroughVelmora(double seconds)
{
    TDeviceTrees trees;
    Discover(trees);
    TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
    TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
    if (!fromA || !toB)
        return -1.0;
    auto *sinkB = static_cast<TOutputAudioDeviceStream *>(toB->Data.get());
    TInputSwitchRequest request = SwitchOn(fromA, toB);
    const uint64_t dropped0 = AUDIOLIB_GetDroppedFrames();
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    double reference = -1.0, largest = -1.0;
    std::string series;
    while (since() < seconds) {
        const bool settled = since() >= 15.0;
        const double ms = measure(10);
        if (ms < 0)
            continue;
        // Beside each window: what the server reports for Velmora's playback stream.
        BASS_WASAPI_SetDevice(uint32_t(sinkB->DeviceNumber));
        const uint32_t buffered = BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE);
        series += " " + std::to_string(int(std::lround(ms))) + "/" +
                  std::to_string(buffered == uint32_t(-1) ? -1 : int(buffered / 8 / 48));
        if (settled && reference < 0)
            reference = ms;
        if (reference >= 0)
            largest = std::max(largest, ms);
    }
    std::fprintf(stderr, "monitor latency per window / playback stream delay (ms):%s; %.1f ms dropped\n", series.c_str(),
                 double(AUDIOLIB_GetDroppedFrames() - dropped0) / 48.0);
    request.Checked = false;
    EnableInputDeviceStream(request);
    sinkB->Disable();
    return reference < 0 ? -1.0 : largest - reference;
}

double throughServerLoopback()
{
    std::string out;
    if (runCommand({"pactl", "load-module", "module-loopback", "source=velmora_test_a.monitor", "sink=velmora_test_b",
                    "latency_msec=20"},
                   {}, &out) != 0)
        return -1.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double ms = measure(15);
    runCommand({"pactl", "unload-module", out.substr(0, out.find('\n'))});
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    double growthSeconds = 600.0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--growth-seconds") == 0 && i + 1 < argc)
            growthSeconds = std::atof(argv[++i]);
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        return 1;
    WASAPIBufferSizeMs = 20;
    const double m = throughVelmora(false);
    const double s = throughServerLoopback();
    const double switched = throughVelmora(true);
    std::printf("monitor_latency_ms: %.1f, server_loopback_ms: %.1f\n", m, s);
    std::printf("monitor_latency_after_switch_ms: %.1f\n", switched);
    if (growthSeconds > 0) {
        const double growth = growthThroughVelmora(growthSeconds);
        std::printf("%s: %.1f\n", growthSeconds >= 600 ? "monitor_latency_growth_ms_10min" : "monitor_latency_growth_ms",
                    growth);
    }
    BASS_Free();
    return 0;
}
