// Aims: a device whose server dies while it is routed: the loss is found with its reason, the
// device is switched off with one message, and once the server is back the same device switches
// on again and delivers, without a new process. JACK: a private server stopped with SIGTERM and
// started again under its name (the driver is released, so a switch-on while it is down fails
// with "not initialized" error 3 rather than "already"). PulseAudio: a private server killed and
// started again on the same socket. Each runs in a child with only that server named, so the
// run's servers stay up.
#include <gtest/gtest.h>

#include <audiolib/asio.h>

#include "DeviceTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Switches `inputNode` on to "No output"; the request switches it on again later.
TInputSwitchRequest routeToNoOutput(TDeviceTrees &trees, TDeviceTreeNode *inputNode, TOutputAudioDeviceStream *&null)
{
    TDeviceTreeNode *toNull = NodeByText(trees.OutputTree, "No output");
    null = static_cast<TOutputAudioDeviceStream *>(toNull->Data.get());
    return SwitchOn(inputNode, toNull);
}

std::vector<std::string> waitForLoss(TDeviceTrees &trees)
{
    std::vector<std::string> messages;
    waitUntil([&] {
        messages = CloseLostDevices(trees.InputTree, trees.OutputTree);
        return !messages.empty();
    }, 10.0);
    return messages;
}

TEST(DeviceLoss, DISABLED_ChildJackLoss)
{
    const std::string name = std::getenv("VELMORA_PRIVATE_JACK_NAME");
    TDeviceTrees trees;
    Discover(trees);
    TASIODeviceUsage *usage = DriverWith(trees, 2, 2);
    ASSERT_NE(usage, nullptr) << "the private JACK server";
    TInputAudioDeviceStream *pair = usage->InputDevices.at(0);
    TDeviceTreeNode *pairNode = trees.InputTree.FindNode(pair);
    ASSERT_NE(pairNode, nullptr);
    TOutputAudioDeviceStream *null = nullptr;
    const TInputSwitchRequest request = routeToNoOutput(trees, pairNode, null);
    ASSERT_TRUE(pair->Enabled(null));
    EXPECT_TRUE(CloseLostDevices(trees.InputTree, trees.OutputTree).empty()) << "nothing is lost yet";

    ASSERT_EQ(::kill(pid_t(std::stol(std::getenv("VELMORA_PRIVATE_JACK_PID"))), SIGTERM), 0);
    const std::vector<std::string> messages = waitForLoss(trees);
    ASSERT_EQ(messages.size(), 1u) << "one message for the driver";
    EXPECT_EQ(messages[0], usage->Name + " was switched off: its JACK server stopped.");
    EXPECT_FALSE(pair->Initialized());
    EXPECT_FALSE(usage->RootInputDevice->Initialized());
    EXPECT_FALSE(BASS_ASIO_SetDevice(static_cast<uint32_t>(pair->DeviceNumber))) << "the driver was released";

    // While the server is down the switch-on fails, saying the driver could not start.
    try {
        EnableInputDeviceStream(request);
        ADD_FAILURE() << "switched on without a server";
    } catch (const EAudioEngineError &error) {
        EXPECT_NE(std::string(error.what()).find("error code: 3\r\n"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(pair->Initialized());

    // The server is back under its name: the same pair switches on and is read again.
    PrivateJackServer again(2, 2, 0, 128, name);
    ASSERT_TRUE(again.ready());
    EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
    ASSERT_TRUE(pair->Enabled(null));
    ASSERT_TRUE(BASS_ASIO_SetDevice(static_cast<uint32_t>(pair->DeviceNumber)));
    EXPECT_TRUE(BASS_ASIO_IsStarted());
    EXPECT_TRUE(CloseLostDevices(trees.InputTree, trees.OutputTree).empty());
    pair->DisableAll();
    null->Disable();
}

TEST(DeviceLoss, JackServerStoppedMidRouteAndStartedAgain)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_ASIO_SLOT();
    // Started here and handed to the child, which stops it and starts it again itself.
    PrivateJackServer server(2, 2);
    ASSERT_TRUE(server.ready());
    RunChild("DeviceLoss.DISABLED_ChildJackLoss",
             {"AUDIOLIB_JACK_SERVERS=" + server.name(), "VELMORA_PRIVATE_JACK_NAME=" + server.name(),
              "VELMORA_PRIVATE_JACK_PID=" + std::to_string(server.pid())});
}

// A PulseAudio server on a socket of the test's choosing, so that it can be started again there.
class PulseAt {
public:
    explicit PulseAt(const std::string &dir) : dir_(dir)
    {
        std::filesystem::create_directories(dir_ + "/run");
        std::filesystem::create_directories(dir_ + "/state");
        std::filesystem::create_directories(dir_ + "/home");
        process_.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                        "--high-priority=no", "--log-target=stderr", "-L",
                        "module-native-protocol-unix auth-anonymous=1 socket=" + dir_ + "/run/native", "-L",
                        "module-null-sink sink_name=lossy_sink rate=48000 channels=2 sink_properties=device.description=LossySink"},
                       {"PULSE_RUNTIME_PATH=" + dir_ + "/run", "PULSE_STATE_PATH=" + dir_ + "/state", "HOME=" + dir_ + "/home"},
                       dir_ + "/log");
        ready_ = waitUntil([&] {
            std::string out;
            return runCommand({"pactl", "list", "short", "sinks"}, {"PULSE_SERVER=" + address()}, &out) == 0 &&
                   out.find("lossy_sink") != std::string::npos;
        });
    }
    bool ready() const { return ready_; }
    std::string address() const { return "unix:" + dir_ + "/run/native"; }
    pid_t pid() const { return process_.pid(); }

private:
    std::string dir_;
    Process process_;
    bool ready_ = false;
};

TEST(DeviceLoss, DISABLED_ChildPulseLoss)
{
    const std::string dir = std::getenv("VELMORA_PRIVATE_PULSE_DIR");
    TDeviceTrees trees;
    Discover(trees);
    TDeviceTreeNode *node = NodeByText(trees.InputTree, "LossySink (loopback)");
    ASSERT_NE(node, nullptr);
    auto *input = static_cast<TInputAudioDeviceStream *>(node->Data.get());
    TOutputAudioDeviceStream *null = nullptr;
    const TInputSwitchRequest request = routeToNoOutput(trees, node, null);
    ASSERT_TRUE(input->Enabled(null));

    ASSERT_EQ(::kill(pid_t(std::stol(std::getenv("VELMORA_PRIVATE_PULSE_PID"))), SIGKILL), 0);
    const std::vector<std::string> messages = waitForLoss(trees);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "LossySink (loopback) was switched off: the sound server went away.");
    EXPECT_FALSE(input->Initialized());

    PulseAt again(dir);
    ASSERT_TRUE(again.ready());
    EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
    ASSERT_TRUE(input->Enabled(null));
    ASSERT_TRUE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(input->DeviceNumber)));
    EXPECT_TRUE(waitUntil([] { return BASS_WASAPI_IsStarted() != 0; }, 5.0));
    EXPECT_TRUE(CloseLostDevices(trees.InputTree, trees.OutputTree).empty());
    input->DisableAll();
    null->Disable();
}

TEST(DeviceLoss, PulseAudioKilledMidRouteAndStartedAgain)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_AUDIO_SERVERS();
    TempDir dir;
    PulseAt server(dir.path().string()); // killed by the child, which starts it again
    ASSERT_TRUE(server.ready());
    const pid_t pid = server.pid();
    RunChild("DeviceLoss.DISABLED_ChildPulseLoss",
             {"PULSE_SERVER=unix:" + dir.path().string() + "/run/native", "VELMORA_PRIVATE_PULSE_DIR=" + dir.path().string(),
              "VELMORA_PRIVATE_PULSE_PID=" + std::to_string(pid)});
}

} // namespace
