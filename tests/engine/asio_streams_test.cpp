// Aims: ASIO inputs and outputs over the run's JACK servers: the shared driver start, slave
// pairs and the hand-over when the pulling pair closes, the driver freed with its last stream,
// an output pair placed on its own two driver outputs, a tone from a JACK client through an
// input pair to an output pair, and a server of 40 ports, whose channels run in two groups.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DeviceTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Streams are taken by index from a driver's usage record, opened with Enable, routed with
// AddInputDeviceStream and closed with Disable, while the usage's RefCount shows who still holds
// the driver. The root and each open pair or single channel count once, so one open pair makes 2,
// and the driver is released when the count returns to 0. Sound is checked from outside, by JACK
// clients that connect to the engine's ports once the streams are open. The tests take turns on
// the same default server, so they close what they open and several then probe that the driver is
// free.
constexpr uint32_t Rate = 48000;

// Probes by initializing the driver: that fails while the process still holds it. A successful
// probe is undone at once, so the next test finds the driver as it was. Call it after the last
// stream has closed.
bool DriverFree(int device) {
  if (!BASS_ASIO_Init(device, 0))
    return false;
  BASS_ASIO_Free();
  return true;
}

// The driver's ports of the engine on a JACK server: every port of the given direction that is
// neither a server port nor one of the test client's own.
std::vector<std::string> EnginePorts(const JackTestClient &client, unsigned long flags, const std::string &ownPrefix) {
  // The result keeps the order in which the client lists the ports, and callers use the index as
  // the zero-based driver channel, so the filter must not reorder it.
  std::vector<std::string> found;
  // rfind with position 0 matches at the start of the name only, so it works as a "starts with"
  // test. An empty name pattern asks for the ports of the direction without narrowing by name.
  for (const std::string &port : client.ports("", flags))
    if (port.rfind("system:", 0) != 0 && port.rfind("loopback:", 0) != 0 && port.rfind(ownPrefix, 0) != 0)
      found.push_back(port);
  return found;
}

} // namespace

// Follows the reference count through 2, 3, 2 and 0 while two input pairs open and close, with the
// pair that pulls from the shared root closing first, the harder of the two orders.
TEST(ASIOStreams, PairsShareTheDriverStartedOnceAndHandOverWhenThePullingPairCloses) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr) << "the default JACK server with 8 capture and 8 playback ports";
  auto *first = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage->InputDevices.at(0));
  // The list holds a pair followed by its two single channels, so index 3 is the second pair,
  // channels 3/4.
  auto *second = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage->InputDevices.at(3));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  TInputAudioDeviceStream *root = usage->RootInputDevice;
  const int driver = root->DeviceNumber;

  // Rate and depth are set before Enable because the root opens with the values of the pair that
  // starts it, as the checks on the root below show.
  first->SampleRate = Rate;
  first->BitDepth = abd24bit;
  first->Enable();
  ASSERT_TRUE(first->Initialized());
  EXPECT_TRUE(root->Initialized()) << "a pair opens its root first";
  EXPECT_EQ(root->SampleRate, int(Rate));
  EXPECT_EQ(root->BitDepth, abd24bit);
  // One reference for the root and one for the pair.
  EXPECT_EQ(usage->RefCount, 2);
  EXPECT_EQ(usage->InChannelRefCount.load(), 2);
  EXPECT_NE(usage->InChannel.load(), 0u);
  EXPECT_EQ(first->ChannelInfo.chans, 2u);
  // BASS_ASIO_IsStarted reports on the calling thread's current device, so the driver has to be
  // selected first.
  EXPECT_TRUE(BASS_ASIO_SetDevice(driver) && BASS_ASIO_IsStarted());
  EXPECT_EQ(root->GetActiveOutputChannelsCount(), 1) << "the pair reads the root";

  second->SampleRate = Rate;
  second->Enable();
  ASSERT_TRUE(second->Initialized());
  EXPECT_EQ(usage->RefCount, 3) << "the running driver is not started again";
  // Flags 0 with mask 0 change nothing and return the current flags. A slave splitter takes only
  // what another splitter has already pulled from the source, so two pairs do not compete for the
  // driver's data.
  EXPECT_NE(BASS_ChannelFlags(second->SourceChannel, 0, 0) & BASS_SPLIT_SLAVE, 0u) << "the second pair reads along";

  // These outputs have no thread of their own: data moves through a route only when the test pulls
  // it.
  TOutputAudioDeviceStream outFirst, outSecond;
  OpenManualOutput(outFirst, Rate, 2, "First");
  OpenManualOutput(outSecond, Rate, 2, "Second");
  outFirst.AddInputDeviceStream(first);
  outSecond.AddInputDeviceStream(second);
  EXPECT_FALSE(PullFor(outFirst.Channel, 2, 1.0).empty()) << "driver data reaches the first route";

  // This was the pair's only route, so removing it also closes the pair. The second pair must stop
  // being a slave at this moment, or nothing would pull from the root any more and it would run
  // dry.
  first->Disable(&outFirst, false);
  EXPECT_FALSE(first->Initialized());
  EXPECT_TRUE(root->Initialized());
  EXPECT_EQ(usage->RefCount, 2);
  EXPECT_EQ(BASS_ChannelFlags(second->SourceChannel, 0, 0) & BASS_SPLIT_SLAVE, 0u) << "the other pair pulls now";
  // Rate / 2 frames of two samples are 48000 samples, half a second of stereo. A mere non-empty
  // result could come from data buffered before the hand-over.
  EXPECT_GT(PullFor(outSecond.Channel, 2, 1.5).size(), size_t(Rate / 2) * 2) << "and keeps receiving data";

  // The root has no pair left to serve, so the count drops from 2 to 0 in one step.
  second->Disable(&outSecond, false);
  EXPECT_FALSE(second->Initialized());
  EXPECT_FALSE(root->Initialized()) << "the last pair takes its root down";
  EXPECT_EQ(usage->RefCount, 0);
  EXPECT_EQ(usage->InChannel.load(), 0u);
  EXPECT_TRUE(DriverFree(driver)) << "and the driver with it";
}

TEST(ASIOStreams, OutputPairThreeFourPlaysOnDriverOutputsThreeAndFourOnly) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  auto *pair = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(3));
  ASSERT_NE(pair, nullptr);
  // Channel1 counts from 0: index 3 is pair 3/4, whose first channel is 2.
  ASSERT_EQ(pair->Channel1, 2);

  JackTestClient client("default", 8, 0, 4.0);
  ASSERT_TRUE(client.ok());
  pair->SampleRate = Rate;
  pair->Enable();
  ASSERT_TRUE(pair->Initialized());
  EXPECT_TRUE(usage->RootOutputDevice->Initialized());
  EXPECT_EQ(usage->GetActiveOutputChannelCount(), 2);

  // The ports are looked up after Enable, when the driver has them on the server. All 8 are
  // present although one pair is open, which lets the test record the silent ones too.
  const std::vector<std::string> ports = EnginePorts(client, JackPortIsOutput, "velmora_test_");
  ASSERT_EQ(ports.size(), 8u);
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(client.connect(ports[size_t(i)], client.inputName(i))) << ports[size_t(i)];

  TInputAudioDeviceStream tone;
  OpenPushInput(tone, Rate, 2);
  pair->AddInputDeviceStream(&tone);
  {
    // The inner block ends the feeder's life before the tone's stream is closed below, so it does
    // not push into a freed stream.
    ToneFeeder feeder(tone.SourceChannel, Rate, 2, 1000.0, 0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the fade-in
    client.record();
    ASSERT_TRUE(waitFor([&] { return client.recordedFrames() >= Rate; }));
    client.stopRecording();
  }
  // The trace text is built when this line runs, so it has to come after the recording it
  // describes.
  SCOPED_TRACE(ServerSkips({&client}));
  // Exactly one second is analysed: 48000 frames hold 1000 whole periods of the 1000 Hz tone, so
  // no partial period smears energy into the measurement.
  const size_t frames = std::min<size_t>(client.recordedFrames(), Rate);
  for (int i = 0; i < 8; ++i) {
    const double amplitude = goertzelAmplitude(client.recorded(i).data(), frames, 1000.0, Rate);
    // Indices 2 and 3 are outputs 3 and 4. The limits leave a wide gap: the tone goes in at 0.5,
    // must arrive above 0.3, and may leak less than 0.01 elsewhere.
    if (i == 2 || i == 3)
      EXPECT_GT(amplitude, 0.3) << "driver output " << i + 1;
    else
      EXPECT_LT(amplitude, 0.01) << "driver output " << i + 1;
  }

  // The route goes first, while both of its ends are still open, then the output pair.
  tone.Disable(pair, false);
  pair->Disable();
  EXPECT_FALSE(pair->Initialized());
  EXPECT_FALSE(usage->RootOutputDevice->Initialized()) << "the last pair closes its root";
  EXPECT_EQ(usage->RefCount, 0);
}

TEST(ASIOStreams, ToneFromAJackClientThroughAnInputPairToAnOutputPair) {
  VELMORA_REQUIRE_ASIO_SLOT();
  // The stream enabled first starts the driver and the other joins it while it runs, so the cases
  // vary who is first and in which format. The 44100 Hz case asks for a rate that differs from the
  // running driver's 48000 Hz.
  const struct {
    const char *name;
    bool inputFirst; // the input starts the driver
    int32_t inputRate;
    TAudioBitDepth inputDepth;
    int32_t outputRate;
    TAudioBitDepth outputDepth;
  } cases[] = {
      {"output starts the driver, float", false, 48000, abd32bitfloat, 48000, abd32bitfloat},
      {"input starts it at 24 bit; output asks for 44100 Hz", true, 48000, abd24bit, 44100, abd32bitfloat},
      {"input starts it at 16 bit", true, 48000, abd16bit, 48000, abd32bitfloat},
  };
  // The trees are discovered anew for each case, and each case must leave the driver free, or the
  // next one would join a running driver instead of starting it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceTrees trees;
    Discover(trees);
    TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
    ASSERT_NE(usage, nullptr);
    auto *input = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage->InputDevices.at(0));
    auto *output = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(0));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);

    // One client plays into the input pair, another records the output pair (see TAsioPairRoute).
    JackTestClient source("default", 0, 2), client("default", 2, 0, 4.0);
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(client.ok());
    input->SampleRate = c.inputRate;
    input->BitDepth = c.inputDepth;
    output->SampleRate = c.outputRate;
    output->BitDepth = c.outputDepth;
    if (c.inputFirst) {
      input->Enable();
      output->Enable();
    } else {
      output->Enable();
      input->Enable();
    }
    ASSERT_TRUE(output->Initialized());
    ASSERT_TRUE(input->Initialized());
    // The route is made after both ends are open, whichever of them started the driver.
    output->AddInputDeviceStream(input);
    EXPECT_EQ(usage->InputDevicesAssigned, std::vector<TInputAudioDeviceStream *>{input});
    EXPECT_EQ(usage->GetActiveInputChannelCount(), 2);

    // The engine's input ports are where the source client sends its tone. The prefix keeps out
    // the ports of both test clients, not just those of the client that asks.
    const std::vector<std::string> ins = EnginePorts(source, JackPortIsInput, "velmora_test_");
    const std::vector<std::string> outs = EnginePorts(client, JackPortIsOutput, "velmora_test_");
    ASSERT_EQ(ins.size(), 8u);
    ASSERT_EQ(outs.size(), 8u);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(source.connect(source.outputName(i), ins[size_t(i)]));
      ASSERT_TRUE(client.connect(outs[size_t(i)], client.inputName(i)));
    }
    source.play(JackTestClient::Signal::Sine, 750.0, 0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    client.record();
    ASSERT_TRUE(waitFor([&] { return client.recordedFrames() >= Rate; }));
    client.stopRecording();
    SCOPED_TRACE(ServerSkips({&source, &client}));
    const size_t frames = std::min<size_t>(client.recordedFrames(), Rate);
    for (int i = 0; i < 2; ++i) {
      // The pitch shows a rate mix-up: samples made for 44100 Hz but played at 48000 Hz would turn
      // 750 Hz into about 816 Hz, far outside the 5 Hz allowed.
      EXPECT_NEAR(zeroCrossingFrequency(client.recorded(i).data(), frames, Rate), 750.0, 5.0) << "output " << i + 1;
      // Zero crossings say nothing about loudness, so the level is checked separately.
      EXPECT_GT(goertzelAmplitude(client.recorded(i).data(), frames, 750.0, Rate), 0.3);
    }

    input->Disable(output, false);
    output->Disable();
    EXPECT_EQ(usage->RefCount, 0);
    EXPECT_TRUE(DriverFree(input->DeviceNumber));
  }
}

TEST(ASIOStreams, SwitchingOnAPairWithAnOpenSingleChannelIsRefusedButNotTheReverse) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  TDeviceTreeNode *pairNode = trees.InputTree.FindNode(usage->InputDevices.at(0));
  // Index 2 is the second single channel of the pair at index 0, so the two nodes overlap on
  // driver channel 2.
  TDeviceTreeNode *channel2 = trees.InputTree.FindNode(usage->InputDevices.at(2));
  ASSERT_NE(pairNode, nullptr);
  ASSERT_NE(channel2, nullptr);
  TOutputAudioDeviceStream output;
  OpenManualOutput(output, Rate, 2, "Out");

  // One request is reused for all steps; only the node and Checked change between them. A result
  // without a Message means that the switch was accepted.
  TInputSwitchRequest request;
  request.CurrentOutput = &output;
  request.Checked = true;
  request.SampleRateIndex = 1;
  request.SelectedInputNode = channel2;
  EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  ASSERT_TRUE(channel2->Data->Initialized());

  request.SelectedInputNode = pairNode;
  const TInputSwitchResult refused = EnableInputDeviceStream(request);
  ASSERT_TRUE(refused.Message.has_value());
  EXPECT_EQ(refused.Message->Text, "One of selected input ASIO channel pair's mono channels is already enabled.");
  // A refusal must leave the pair closed, not half open beside its channel.
  EXPECT_FALSE(pairNode->Data->Initialized());

  // The channel is switched off first, so that the same two nodes can be opened in the opposite
  // order.
  request.SelectedInputNode = channel2;
  request.Checked = false;
  EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  request.SelectedInputNode = pairNode;
  request.Checked = true;
  EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  request.SelectedInputNode = channel2;
  EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value()) << "a single channel beside its open pair";
  EXPECT_TRUE(channel2->Data->Initialized());

  // The results are not looked at here; the count of 0 below shows that both streams and the root
  // have let go.
  for (TDeviceTreeNode *node : {channel2, pairNode}) {
    request.SelectedInputNode = node;
    request.Checked = false;
    EnableInputDeviceStream(request);
  }
  EXPECT_EQ(usage->RefCount, 0);
}

TEST(ASIOStreams, AFailedOutputOpenReleasesTheDriverSoThatTheNextOpenStartsIt) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  auto *pair = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(0));
  ASSERT_NE(pair, nullptr);
  const int driver = pair->DeviceNumber;

  pair->SampleRate = 0; // no mixer can be made at this rate
  // FAIL leaves the test by returning, not by throwing, so the handler below sees only the
  // engine's own error.
  try {
    pair->Enable();
    FAIL() << "opening at 0 Hz succeeded";
  } catch (const EAudioEngineError &e) {
    // Only the start of the message is compared, which leaves the error code at its end open.
    EXPECT_EQ(std::string(e.what()).rfind("Error while initializing ASIO output mixer, BASS error code: ", 0), 0u) << e.what();
  }
  // The failed open has to undo everything it did on the way: the root, the references and the
  // mixer handle.
  EXPECT_FALSE(pair->Initialized());
  EXPECT_FALSE(usage->RootOutputDevice->Initialized());
  EXPECT_EQ(usage->RefCount, 0);
  EXPECT_EQ(usage->OutMixer.load(), 0u);
  EXPECT_TRUE(DriverFree(driver)) << "the failed try left the driver initialized";

  // The same stream object is opened again with nothing but the rate changed, so any state left by
  // the failed try would show here.
  pair->SampleRate = Rate;
  pair->Enable();
  ASSERT_TRUE(pair->Initialized());
  EXPECT_EQ(usage->RefCount, 2);
  // The count alone would not prove this: with a stale reference, an open takes the driver for
  // running and skips the start.
  EXPECT_TRUE(BASS_ASIO_SetDevice(driver) && BASS_ASIO_IsStarted()) << "this time the driver really starts";
  pair->Disable();
  EXPECT_EQ(usage->RefCount, 0);
}

TEST(ASIOStreams, ClosingOneOutputPairLeavesTheOtherPairsAndTheRootOpen) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  auto *first = usage->OutputDevices.at(0);
  auto *second = usage->OutputDevices.at(3);
  for (TOutputAudioDeviceStream *pair : {first, second}) {
    pair->SampleRate = Rate;
    pair->Enable();
    ASSERT_TRUE(pair->Initialized());
  }
  // Two pairs and one root; the root is shared and counted once.
  EXPECT_EQ(usage->RefCount, 3);
  EXPECT_EQ(usage->GetActiveOutputChannelCount(), 4);

  // Closing one pair gives back one reference, from 3 to 2, and must not touch the root while the
  // sibling needs it.
  first->Disable();
  EXPECT_FALSE(first->Initialized());
  EXPECT_TRUE(second->Initialized()) << "a sibling pair keeps playing";
  EXPECT_TRUE(usage->RootOutputDevice->Initialized());
  EXPECT_EQ(usage->RefCount, 2);

  second->Disable();
  EXPECT_FALSE(usage->RootOutputDevice->Initialized()) << "the last pair takes the root down";
  EXPECT_EQ(usage->RefCount, 0);
  EXPECT_TRUE(DriverFree(second->DeviceNumber));
}

// Closes from the top down, the reverse of the other tests, where the last stream to close takes
// its root along.
TEST(ASIOStreams, ClosingTheOutputRootClosesItsOpenPairsAndGivesBackEachReferenceOnce) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 8);
  ASSERT_NE(usage, nullptr);
  TOutputAudioDeviceStream *pair = usage->OutputDevices.at(0);
  TOutputAudioDeviceStream *mono = usage->OutputDevices.at(5); // channel 4 of pair 3/4
  for (TOutputAudioDeviceStream *s : {pair, mono}) {
    s->SampleRate = Rate;
    s->Enable();
    ASSERT_TRUE(s->Initialized());
  }
  TInputAudioDeviceStream tone;
  OpenPushInput(tone, Rate, 2);
  pair->AddInputDeviceStream(&tone);
  // Root, pair and single channel. The count is 3 and not 4 because the single channel does not
  // open the pair 3/4 it belongs to.
  EXPECT_EQ(usage->RefCount, 3);

  // Each of the three holders must give back its reference exactly once: a missed one would leave
  // the driver held, a doubled one would push the count below 0.
  usage->RootOutputDevice->Disable();
  EXPECT_FALSE(usage->RootOutputDevice->Initialized());
  EXPECT_FALSE(pair->Initialized());
  EXPECT_FALSE(mono->Initialized());
  // The tone lives on this test's stack, so no route may still refer to it after the output has
  // closed.
  EXPECT_FALSE(tone.IsOutputAssigned(pair)) << "the pair's routes were removed first";
  EXPECT_TRUE(pair->InputDevicesAssigned.empty());
  EXPECT_EQ(usage->RefCount, 0);
  EXPECT_TRUE(DriverFree(pair->DeviceNumber));
}

// A server with more ports than one stream can carry: the driver's channels run in groups of 32.
// Input channel 35 (second group) feeds output pair 35/36, input channel 2 (first group) output
// pair 3/4, and mono input 38 mono output 40; every other playback port stays silent.
TEST(ASIOStreams, AFortyPortServerOpensPairsAndChannelsOfBothChannelGroups) {
  VELMORA_REQUIRE_ASIO_SLOT();
  // The server object stays in scope until the child process has finished, so the child has its
  // server for the whole run.
  PrivateJackServer server(40, 40);
  ASSERT_TRUE(server.ready());
  RunChild("ASIOStreams.DISABLED_ChildFortyPorts", {"AUDIOLIB_JACK_SERVERS=" + server.name(),
                                                     "VELMORA_WIDE_JACK_SERVER=" + server.name()});
}

// The DISABLED_ prefix keeps this out of a normal run, since it needs the server that the test
// above starts. That test runs it in a child process and passes the server's name in the
// environment.
TEST(ASIOStreams, DISABLED_ChildFortyPorts) {
  const char *serverName = std::getenv("VELMORA_WIDE_JACK_SERVER");
  ASSERT_NE(serverName, nullptr);
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 40, 40);
  // The drivers found are collected before the check, so that a failure tells which ones were
  // there and with how many channels.
  std::string listed;
  for (const auto &u : trees.ASIODevicesUsage)
    listed += " [" + u->Name + ": " + std::to_string(u->InputCount) + "/" + std::to_string(u->OutputCount) + "]";
  ASSERT_NE(usage, nullptr) << "the driver of the 40-port server is listed; listed:" << listed;
  // Every pair with its two channels, in both directions.
  for (const TDeviceTree *tree : {&trees.InputTree, &trees.OutputTree}) {
    const TDeviceTreeNode *driver =
        tree == &trees.InputTree ? tree->FindNode(usage->RootInputDevice) : tree->FindNode(usage->RootOutputDevice);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->Children.size(), 20u);
    // Child 17 counts from 0, so its channels are 2 * 17 + 1 = 35 and 36, the second pair beyond
    // the first group of 32.
    EXPECT_NE(driver->Children[17]->Text.find(" 35/36 "), std::string::npos) << driver->Children[17]->Text;
    for (const auto &pair : driver->Children)
      EXPECT_EQ(pair->Children.size(), 2u);
  }
  // 40 channels make 20 pairs, and each pair adds three entries: itself and its two channels.
  ASSERT_EQ(usage->InputDevices.size(), 60u);
  ASSERT_EQ(usage->OutputDevices.size(), 60u);

  // Pair k sits at 3k, its channels at 3k + 1 and 3k + 2.
  auto *widePairIn = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage->InputDevices.at(51));
  auto *widePairOut = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(51));
  auto *firstPairIn = dynamic_cast<TInputAudioDeviceStreamASIO *>(usage->InputDevices.at(0));
  auto *firstGroupOut = dynamic_cast<TOutputAudioDeviceStreamASIO *>(usage->OutputDevices.at(3));
  // 56 = 3 * 18 + 2 is the second channel of pair 18, zero-based channel 2 * 18 + 1 = 37. In the
  // same way 59 = 3 * 19 + 2 gives channel 39, and pair 51 / 3 = 17 starts at channel 34.
  auto *monoIn = dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(usage->InputDevices.at(56));
  auto *monoOut = dynamic_cast<TOutputAudioDeviceStreamASIOChannel *>(usage->OutputDevices.at(59));
  ASSERT_TRUE(widePairIn && widePairOut && firstPairIn && firstGroupOut && monoIn && monoOut);
  ASSERT_EQ(widePairIn->Channel1, 34);
  ASSERT_EQ(widePairOut->Channel1, 34);
  ASSERT_EQ(monoIn->ChannelNumber, 37);
  ASSERT_EQ(monoOut->ChannelNumber, 39);

  JackTestClient client(serverName, 40, 3, 4.0);
  ASSERT_TRUE(client.ok());
  // The second route moves from pair 1/2 to pair 3/4 and the third from channel 38 to 40, so sound
  // that merely stayed on its own channel number would be caught.
  const std::pair<TInputAudioDeviceStream *, TOutputAudioDeviceStream *> routes[] = {
      {widePairIn, widePairOut}, {firstPairIn, firstGroupOut}, {monoIn, monoOut}};
  for (const auto &[input, output] : routes) {
    input->SampleRate = int(Rate);
    input->BitDepth = abd32bitfloat;
    output->SampleRate = int(Rate);
    output->BitDepth = abd32bitfloat;
    input->Enable();
    output->Enable();
    ASSERT_TRUE(input->Initialized()) << input->Name;
    ASSERT_TRUE(output->Initialized()) << output->Name;
    output->AddInputDeviceStream(input);
  }
  // The 40 channels split into 32 and 8. The root's width stays 32 even though the first pair
  // opened belongs to the second group.
  EXPECT_EQ(usage->RootInputDevice->ChannelInfo.chans, 32u) << "the root covers the first group";
  EXPECT_EQ(usage->RootOutputDevice->ChannelInfo.chans, 32u) << "the root covers the first group";
  EXPECT_EQ(widePairIn->ChannelInfo.chans, 2u);
  EXPECT_EQ(monoIn->ChannelInfo.chans, 1u);

  const std::vector<std::string> ins = EnginePortsSeenBy(client, JackPortIsInput);
  const std::vector<std::string> outs = EnginePortsSeenBy(client, JackPortIsOutput);
  ASSERT_EQ(ins.size(), 40u);
  ASSERT_EQ(outs.size(), 40u);
  // The tone goes into one channel of each pair only, so that a swapped or shifted channel shows.
  ASSERT_TRUE(client.connect(client.outputName(0), ins[34]));
  // ins[1] is the right channel of pair 1/2 and must leave on the right channel of pair 3/4, index
  // 3. ins[34] is a left channel and must stay left, at index 34.
  ASSERT_TRUE(client.connect(client.outputName(1), ins[1]));
  ASSERT_TRUE(client.connect(client.outputName(2), ins[37]));
  // All 40 outputs are recorded, not just the three expected to sound, so that a stray signal on
  // any other port is found.
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(client.connect(outs[size_t(i)], client.inputName(i))) << outs[size_t(i)];
  client.play(JackTestClient::Signal::Sine, 750.0, 0.5f);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the fade-in
  client.record();
  ASSERT_TRUE(waitFor([&] { return client.recordedFrames() >= Rate; }));
  client.stopRecording();
  const size_t frames = std::min<size_t>(client.recordedFrames(), Rate);
  for (int i = 0; i < 40; ++i) {
    const double amplitude = goertzelAmplitude(client.recorded(i).data(), frames, 750.0, Rate);
    // The window of 0.45 to 0.55 is narrow enough to show a tone that was added twice or halved on
    // its way, besides one on the wrong port.
    if (i == 34 || i == 3 || i == 39)
      EXPECT_NEAR(amplitude, 0.5, 0.05) << "playback port " << i + 1;
    else
      EXPECT_LT(amplitude, 0.01) << "playback port " << i + 1;
  }
  // Each group's callback writes its own range of the output levels.
  ASSERT_EQ(usage->OutputLevels.size(), 40u);
  // The driver's callbacks write the levels while the test reads them, so the second group's
  // values are polled until they appear. The client is still playing its tone at this point.
  ASSERT_TRUE(waitFor([&] { return usage->OutputLevels[34] > 0.4f && usage->OutputLevels[39] > 0.4f; }));
  EXPECT_GT(usage->OutputLevels[3], 0.4f);
  // Index 35 is the silent partner of 34, and index 2 that of 3: a level written one place off
  // would land there.
  EXPECT_LT(usage->OutputLevels[35], 0.01f);
  EXPECT_LT(usage->OutputLevels[2], 0.01f);

  // The routes close one after another while the remaining ones stay open; the last one must
  // release both roots and the driver.
  for (const auto &[input, output] : routes) {
    input->Disable(output, false);
    output->Disable();
  }
  EXPECT_EQ(usage->RefCount, 0);
  EXPECT_TRUE(DriverFree(widePairIn->DeviceNumber));
}
