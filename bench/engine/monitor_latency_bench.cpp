// Aims: how late the monitor is against the server's own loopback, in one run:
//   monitor_latency_ms         tone-burst edges on sink A's monitor and on sink B's monitor
//                              through Velmora's route (sink A's loopback input to sink B, WASAPI
//                              buffer 20 ms), median over 15 bursts
//   monitor_latency_after_switch_ms  the same after the route was made on "No output" and moved
//   server_loopback_ms         the same edges through the server's module-loopback
//                              latency_msec=20 between the same sinks
// Runs under the test audio servers (bench/engine/run).
#include <cstdio>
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

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        return 1;
    WASAPIBufferSizeMs = 20;
    const double m = throughVelmora(false);
    const double s = throughServerLoopback();
    const double switched = throughVelmora(true);
    std::printf("monitor_latency_ms: %.1f, server_loopback_ms: %.1f\n", m, s);
    std::printf("monitor_latency_after_switch_ms: %.1f\n", switched);
    BASS_Free();
    return 0;
}
