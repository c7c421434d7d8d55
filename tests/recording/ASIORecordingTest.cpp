// Aims: recordings of an ASIO driver's root over the run's JACK dummy server: all active
// channel pairs side by side (pair i in file channels 2i and 2i+1) and all active mono channels
// (channel stream i in file channel i), with a tone from a JACK client on chosen driver inputs
// only, so that a channel in the wrong place shows; and the messages when there is nothing to
// record. The inputs are pulled by the "No output" device, as in the program.
#include "DeviceTestSupport.h"
#include "support/Decoded.h"
#include "velmora/recording/Recording.h"

#include <QTemporaryDir>
#include <map>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr uint32_t Rate = 48000;
constexpr double Tone = 750.0;

// The engine's driver input ports on a JACK server: those of the one client (neither the
// server's nor the test client's) that has a port per driver input. Other clients may come and
// go meanwhile (a device probe), so the ports are grouped by client.
std::vector<std::string> DriverInputPorts(const JackTestClient &client, size_t inputs)
{
    std::map<std::string, std::vector<std::string>> byClient;
    for (const std::string &port : client.ports("", JackPortIsInput))
        if (port.rfind("system:", 0) != 0 && port.rfind("loopback:", 0) != 0 && port.rfind("velmora_test_", 0) != 0)
            byClient[port.substr(0, port.find(':'))].push_back(port);
    for (const auto &[name, ports] : byClient)
        if (ports.size() == inputs)
            return ports;
    return {};
}

class ASIORecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_ASIO_SLOT();
        recording::InstallRecordingHooks();
        Discover(FTrees);
        FUsage = DriverWith(FTrees, 8, 8);
        ASSERT_NE(FUsage, nullptr) << "the default JACK server with 8 capture and 8 playback ports";
        FClient = std::make_unique<JackTestClient>("default", 0, 1, 1.0);
        ASSERT_TRUE(FClient->ok());
        FNull.SampleRate = Rate;
        FNull.Enable();
        ASSERT_TRUE(FNull.Initialized());
    }
    void TearDown() override
    {
        for (TInputAudioDeviceStream *input : FOpened)
            input->Disable(&FNull, false);
        if (FNull.Initialized())
            FNull.Disable();
    }
    // Opens the driver's input stream number `index` (pairs at 3k, mono channels 2k and 2k+1 at
    // 3k+1 and 3k+2) and routes it to "No output".
    TInputAudioDeviceStream *Open(size_t index)
    {
        TInputAudioDeviceStream *input = FUsage->InputDevices.at(index);
        input->SampleRate = Rate;
        input->Enable();
        EXPECT_TRUE(input->Initialized());
        FNull.AddInputDeviceStream(input);
        FOpened.push_back(input);
        return input;
    }
    // The tone goes to these driver inputs only.
    void PlayInto(const std::vector<int> &driverInputs)
    {
        const std::vector<std::string> ports = DriverInputPorts(*FClient, 8);
        ASSERT_EQ(ports.size(), 8u) << "no client with a port per driver input";
        for (int i : driverInputs)
            ASSERT_TRUE(FClient->connect(FClient->outputName(0), ports[size_t(i)]));
        FClient->play(JackTestClient::Signal::Sine, Tone, 0.5f);
    }
    DecodedAudio RecordRoot(int channels)
    {
        TInputAudioDeviceStream *root = FUsage->RootInputDevice;
        TAudioDeviceRecording &r = root->DeviceRecording;
        r.EncodingPresetType = eptWAV;
        r.BitDepth = abd32bitfloat;
        r.SampleRate = Rate;
        r.Channels = channels;
        r.FileName = FDir.filePath("root.wav").toStdString();
        recording::StartRecording(*root);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        recording::StopRecording(*root);
        return Decode(QString::fromStdString(r.FileNameActual), Rate);
    }

    QTemporaryDir FDir;
    TDeviceTrees FTrees;
    TASIODeviceUsage *FUsage = nullptr;
    std::unique_ptr<JackTestClient> FClient;
    TOutputAudioDeviceStreamNULL FNull;
    std::vector<TInputAudioDeviceStream *> FOpened;
};

TEST_F(ASIORecording, ActivePairsLieSideBySide)
{
    Open(0); // driver inputs 1 and 2
    Open(3); // driver inputs 3 and 4
    PlayInto({0, 3});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the routes' fade-in
    const DecodedAudio audio = RecordRoot(-2);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    ASSERT_EQ(audio.channels, 4);
    EXPECT_GT(audio.Seconds(), 2.0);
    EXPECT_GT(audio.Level(0, Tone), 0.3);
    EXPECT_LT(audio.Level(1, Tone), 0.01);
    EXPECT_LT(audio.Level(2, Tone), 0.01);
    EXPECT_GT(audio.Level(3, Tone), 0.3);
}

TEST_F(ASIORecording, ActiveMonoChannelsLieSideBySide)
{
    Open(1); // driver input 1
    Open(5); // driver input 4
    PlayInto({3});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const DecodedAudio audio = RecordRoot(-3);
    ASSERT_TRUE(audio.ok) << audio.error.toStdString();
    ASSERT_EQ(audio.channels, 2);
    EXPECT_GT(audio.Seconds(), 2.0);
    EXPECT_LT(audio.Level(0, Tone), 0.01);
    EXPECT_GT(audio.Level(1, Tone), 0.3);
}

TEST_F(ASIORecording, NothingToRecordIsSaidByName)
{
    Open(1); // a mono channel only: no pair is active
    TInputAudioDeviceStream *root = FUsage->RootInputDevice;
    root->DeviceRecording.EncodingPresetType = eptWAV;
    root->DeviceRecording.FileName = FDir.filePath("none.wav").toStdString();
    root->DeviceRecording.Channels = -2;
    try {
        recording::StartRecording(*root);
        FAIL() << "started without an active pair";
    } catch (const EAudioEngineError &error) {
        EXPECT_EQ(std::string(error.what()), "There are no active channel pairs for the device " + root->Name + ".");
    }
    FOpened.back()->Disable(&FNull, false);
    FOpened.pop_back();
    Open(0);
    root->DeviceRecording.Channels = -3;
    try {
        recording::StartRecording(*root);
        FAIL() << "started without an active mono channel";
    } catch (const EAudioEngineError &error) {
        EXPECT_EQ(std::string(error.what()), "There are no active mono channels for the device " + root->Name + ".");
    }
    EXPECT_FALSE(root->DeviceRecording.RecordingActive);
    EXPECT_EQ(root->DeviceRecording.RecordingMixerStream, 0u);
}

} // namespace
