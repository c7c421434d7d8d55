// Aims: WASAPI inputs and outputs over the run's PulseAudio server: a tone played into one null
// sink, captured from its monitor, routed to the other null sink and found on that sink's
// monitor; a device already open in this process, which opens nothing and says so; an output
// whose render side fails, which is released; the message when the server is down; and a
// capture that moves the mix of "No output" itself (in larger steps while nobody watches), with
// the pull thread standing in for it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>

#include "DeviceTestSupport.h"
#include "fault_injection.h"

using namespace velmora;
using namespace velmora::testing;

TEST(WASAPIStreams, ToneCapturedFromOneSinkArrivesOnTheOtherSink) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
  TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
  TDeviceTreeNode *fromB = NodeByText(trees.InputTree, "TestSinkB (loopback)");
  ASSERT_TRUE(fromA && toB && fromB);
  auto *sinkB = static_cast<TOutputAudioDeviceStream *>(toB->Data.get());
  auto *monitorB = static_cast<TInputAudioDeviceStream *>(fromB->Data.get());

  TempDir dir;
  Process tone = playTone(dir, "velmora_test_a", 1000.0, 30.0, 0.5);

  // The main window's road: the output becomes current and opens, the input is switched on.
  ASSERT_FALSE(EnableOutputDeviceStream(toB, sinkB, nullptr, 1, 1).has_value());
  ASSERT_TRUE(sinkB->Initialized());
  TInputSwitchRequest request;
  request.SelectedInputNode = fromA;
  request.CurrentOutput = sinkB;
  request.Checked = true;
  request.SampleRateIndex = 1;
  request.ChannelsIndex = 1;
  ASSERT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  auto *monitorA = static_cast<TInputAudioDeviceStream *>(fromA->Data.get());
  ASSERT_TRUE(monitorA->Enabled(sinkB));
  EXPECT_EQ(monitorA->ChannelInfo.freq, 48000u);

  // What reaches sink B is captured from its monitor and read here.
  TInputReader reader;
  ASSERT_TRUE(reader.Open(monitorB));
  ASSERT_TRUE(reader.PullUntil(
      [](const std::vector<float> &got) {
        return got.size() >= 48000 * 2 * 4 && goertzelAmplitude(got.data() + got.size() - 48000 * 2, 48000, 1000.0, 48000, 2) > 0.2;
      },
      40.0))
      << "no 1 kHz tone on sink B's monitor";
  const float *last = reader.Got.data() + reader.Got.size() - 48000 * 2;
  // Windows of a quarter second, so that one burst gap of the null sinks' monitors does not
  // skew the whole measurement.
  EXPECT_NEAR(medianOverWindows(last, 48000, 12000,
                                [](const float *w, size_t n) { return zeroCrossingFrequency(w, n, 48000, 2); }, 2),
              1000.0, 5.0);

  reader.Close();
  request.Checked = false;
  EXPECT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  EXPECT_FALSE(monitorA->Initialized());
  sinkB->Disable();
  EXPECT_FALSE(sinkB->Initialized());
  tone.stop();
}

// The message a failed open raises (empty when it opened).
template <typename Stream>
std::string EnableMessage(Stream &stream) {
  try {
    stream.Enable();
  } catch (const EAudioEngineError &e) {
    return e.what();
  }
  return "";
}

TEST(WASAPIStreams, ADeviceAlreadyOpenInThisProcessOpensNothingAndSaysSo) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *inputNode = NodeByText(trees.InputTree, "TestSource");
  TDeviceTreeNode *outputNode = NodeByText(trees.OutputTree, "TestSinkA");
  ASSERT_TRUE(inputNode && outputNode);
  auto *source = static_cast<TInputAudioDeviceStream *>(inputNode->Data.get());
  auto *sink = static_cast<TOutputAudioDeviceStream *>(outputNode->Data.get());
  source->SampleRate = 48000;
  sink->SampleRate = 48000;
  source->Enable();
  sink->Enable();
  ASSERT_TRUE(source->Initialized());
  ASSERT_TRUE(sink->Initialized());

  TInputAudioDeviceStream inputTwin;
  TOutputAudioDeviceStream outputTwin;
  inputTwin.DeviceNumber = source->DeviceNumber;
  outputTwin.DeviceNumber = sink->DeviceNumber;
  const auto expectRefused = [](auto &twin, const std::string &start) {
    twin.DeviceType = dtWASAPI;
    twin.SampleRate = 48000;
    const std::string message = EnableMessage(twin);
    EXPECT_EQ(message.rfind(start + ", BASS error code: 14\r\n", 0), 0u) << message;
    EXPECT_NE(message.find("The device is already open."), std::string::npos) << message;
    EXPECT_FALSE(twin.Initialized());
    twin.DeviceType = dtUnknown; // the twin does not own the device: its destructor leaves it alone
  };
  expectRefused(inputTwin, "Error while initializing WASAPI input device TestSource");
  expectRefused(outputTwin, "Error while initializing WASAPI output device TestSinkA");
  // The first opener still holds its device.
  EXPECT_TRUE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(source->DeviceNumber)));
  EXPECT_TRUE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(sink->DeviceNumber)));

  source->Disable(nullptr, false);
  sink->Disable();
  EXPECT_FALSE(source->Initialized());
  EXPECT_FALSE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(source->DeviceNumber))) << "the device was released";
  EXPECT_FALSE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(sink->DeviceNumber))) << "the device was released";
}

// An output whose render side cannot be made or started is left closed with its device
// released, says which step failed, and opens normally the next time.
TEST(WASAPIStreams, AnOutputThatCannotBeCompletedIsReleasedAndReported) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *node = NodeByText(trees.OutputTree, "TestSinkB");
  ASSERT_NE(node, nullptr);
  auto *sink = static_cast<TOutputAudioDeviceStream *>(node->Data.get());
  sink->SampleRate = 48000;
  const struct {
    const char *call;
    int pass;
    const char *message;
  } cases[] = {
      {"BASS_Mixer_StreamCreate", 1, "Error while initializing WASAPI TestSinkB output render mixer, BASS error code: "},
      {"BASS_Mixer_StreamAddChannel", 0,
       "Error while adding WASAPI TestSinkB output stream to its render mixer, BASS error code: "},
      {"BASS_WASAPI_Start", 0, "Error while starting WASAPI TestSinkB output, BASS error code: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    {
      faults::Scope armed;
      faults::FailNext(c.call, c.pass);
      const std::string message = EnableMessage(*sink);
      ASSERT_EQ(faults::Failed(c.call), 1);
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
    EXPECT_FALSE(sink->Initialized());
    EXPECT_EQ(sink->WASAPIOutputMixer, 0u);
    EXPECT_EQ(sink->Channel, 0u);
    EXPECT_FALSE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(sink->DeviceNumber))) << "the device was left open";
    // Nothing is left behind that keeps the next open from working.
    EXPECT_EQ(EnableMessage(*sink), "");
    EXPECT_TRUE(sink->Initialized());
    EXPECT_NE(sink->WASAPIOutputMixer, 0u);
    sink->Disable();
    EXPECT_FALSE(sink->Initialized());
  }
}

// Run as a child of the test below: the child's devices are those of a private server, which it
// kills after listing them; switching its devices on then says that the server is gone.
TEST(WASAPIServerDown, ChildScenario) {
  if (!isTestChild())
    GTEST_SKIP() << "runs only as the child of WASAPIServerDown.SwitchingOnSaysTheServerIsNotReachable";
  const pid_t serverPid = pid_t(std::atoi(std::getenv("VELMORA_PRIVATE_PULSE_PID")));
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *outputNode = NodeByText(trees.OutputTree, "PrivateSink");
  TDeviceTreeNode *inputNode = NodeByText(trees.InputTree, "PrivateSink (loopback)");
  ASSERT_TRUE(outputNode && inputNode);
  ASSERT_EQ(::kill(serverPid, SIGKILL), 0);
  const std::vector<std::string> env = {"PULSE_SERVER=" + std::string(std::getenv("PULSE_SERVER"))};
  ASSERT_TRUE(waitUntil([&] { return runCommand({"pactl", "info"}, env) != 0; }));
  const auto expectServerDown = [](auto &stream) {
    stream.SampleRate = 48000;
    const std::string message = EnableMessage(stream);
    EXPECT_NE(message.find(", BASS error code: 5000\r\nThe sound server is not running or not reachable."),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("mystery"), std::string::npos) << message;
    EXPECT_EQ(message.find("Adjusting the channel parameters"), std::string::npos)
        << "no setting mends a server that is down: " << message;
    EXPECT_FALSE(stream.Initialized());
  };
  expectServerDown(*static_cast<TOutputAudioDeviceStream *>(outputNode->Data.get()));
  expectServerDown(*static_cast<TInputAudioDeviceStream *>(inputNode->Data.get()));
}

TEST(WASAPIServerDown, SwitchingOnSaysTheServerIsNotReachable) {
  VELMORA_REQUIRE_AUDIO_SERVERS();
  PrivatePulseServer server;
  ASSERT_TRUE(server.ready());
  std::vector<std::string> env = server.env();
  env.push_back("VELMORA_PRIVATE_PULSE_PID=" + std::to_string(server.pid()));
  std::string out;
  EXPECT_EQ(runSelfAsChild("WASAPIServerDown.ChildScenario", env, &out), 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(WASAPIStreams, LoopbackInputsOpenSharedWhateverTheExclusiveAndEventSettingsSay) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *node = NodeByText(trees.InputTree, "TestSinkA (loopback)");
  ASSERT_NE(node, nullptr);
  auto *loopback = static_cast<TInputAudioDeviceStream *>(node->Data.get());
  const bool exclusive = WASAPIExclusive, eventDriven = WASAPIEventDriven;
  WASAPIExclusive = true;
  WASAPIEventDriven = true;
  loopback->SampleRate = 48000;
  EXPECT_NO_THROW(loopback->Enable());
  WASAPIExclusive = exclusive;
  WASAPIEventDriven = eventDriven;
  ASSERT_TRUE(loopback->Initialized());
  BASS_WASAPI_INFO info{};
  ASSERT_TRUE(BASS_WASAPI_SetDevice(static_cast<uint32_t>(loopback->DeviceNumber)) && BASS_WASAPI_GetInfo(&info));
  EXPECT_EQ(info.initflags & (BASS_WASAPI_EXCLUSIVE | BASS_WASAPI_EVENT), 0u);
  loopback->Disable(nullptr, false);
  EXPECT_FALSE(loopback->Initialized());
}

// What the "No output" device read, and on which thread: its own pull thread or another one
// (a capture callback).
struct NULLReads {
  std::atomic<uint64_t> byCapture{0}, byThread{0};
  std::atomic<uint64_t> gotByCapture{0}, wantedByThread{0};
  void add(uint32_t wanted, uint32_t got) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const bool own = std::string(name) == "No output pull";
    (own ? byThread : byCapture)++;
    if (own)
      wantedByThread += wanted;
    else if (got != static_cast<uint32_t>(-1))
      gotByCapture += got;
  }
  uint64_t total() const { return byCapture.load() + byThread.load(); }
};

TEST(WASAPIStreams, ACaptureRoutedToNoOutputMovesItsMixAtRealTimePaceAndThePullThreadTakesOverWhenItStops) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  TDeviceTreeNode *fromA = NodeByText(trees.InputTree, "TestSinkA (loopback)");
  TDeviceTreeNode *toNull = NodeByText(trees.OutputTree, "No output");
  TDeviceTreeNode *toB = NodeByText(trees.OutputTree, "TestSinkB");
  ASSERT_TRUE(fromA && toNull && toB);
  auto *none = static_cast<TOutputAudioDeviceStreamNULL *>(toNull->Data.get());
  NULLReads reads;
  none->ReadObserver = [&reads](uint32_t wanted, uint32_t got) { reads.add(wanted, got); };
  TempDir dir;
  Process tone = playTone(dir, "velmora_test_a", 1000.0, 30.0, 0.5);

  TInputSwitchRequest request = SwitchOn(fromA, toNull, 1);
  auto *input = static_cast<TInputAudioDeviceStream *>(fromA->Data.get());
  ASSERT_TRUE(input->Enabled(none));
  const double bytesPerSecond = 48000.0 * 2 * sizeof(float);
  ASSERT_TRUE(waitFor([&] { return reads.gotByCapture.load() > bytesPerSecond / 2; }))
      << "the capture never moved the mix of \"No output\": " << DescribeHandOver(none->HandOverState());

  // While the capture runs it does the reading, and what it reads keeps up with real time.
  const uint64_t threadBefore = reads.byThread.load(), captureBefore = reads.byCapture.load();
  const uint64_t gotBefore = reads.gotByCapture.load();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double pace = static_cast<double>(reads.gotByCapture.load() - gotBefore) / (seconds * bytesPerSecond);
  EXPECT_GT(pace, 0.8);
  EXPECT_LT(pace, 1.2);
  EXPECT_GT(reads.byCapture.load() - captureBefore, 3u * 20u) << "a read at least every 50 ms";
  EXPECT_LE(reads.byThread.load() - threadBefore, 3u) << "the pull thread read beside the capture";

  // Unwatched (the window minimised), the capture reads in steps of 50 ms, still in real time.
  struct Watch {
    Watch() { TOutputAudioDeviceStreamNULL::SetWatched(false); }
    ~Watch() { TOutputAudioDeviceStreamNULL::SetWatched(true); }
  };
  {
    Watch unwatched;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t readsBefore = reads.byCapture.load(), bytesBefore = reads.gotByCapture.load();
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const double stepPace = static_cast<double>(reads.gotByCapture.load() - bytesBefore) / (span * bytesPerSecond);
    EXPECT_GT(stepPace, 0.8);
    EXPECT_LT(stepPace, 1.2);
    const double perSecond = static_cast<double>(reads.byCapture.load() - readsBefore) / span;
    EXPECT_LE(perSecond, 1.0 / 0.05 + 2) << "reads of less than 50 ms";
    EXPECT_GE(perSecond, 5.0);
  }

  // Switched off, the input no longer reads; the pull thread takes over at real-time pace.
  request.Checked = false;
  ASSERT_FALSE(EnableInputDeviceStream(request).Message.has_value());
  ASSERT_FALSE(input->Initialized());
  ASSERT_TRUE(waitFor([&] { return reads.byThread.load() >= threadBefore + 10; }))
      << "the pull thread did not take over: " << DescribeHandOver(none->HandOverState());
  const uint64_t wantedBefore = reads.wantedByThread.load();
  const uint64_t captureAfterOff = reads.byCapture.load(), callsAfterOff = none->HandOverState().CaptureCalls;
  const auto restart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - restart).count();
  const double threadPace = static_cast<double>(reads.wantedByThread.load() - wantedBefore) / (alone * bytesPerSecond);
  EXPECT_GT(threadPace, 0.9);
  EXPECT_LT(threadPace, 1.4);
  EXPECT_EQ(reads.byCapture.load(), captureAfterOff);

  // Back on, then the route moved to a real output: "No output" closes while the capture
  // runs, and nothing reads it afterwards.
  request = SwitchOn(fromA, toNull, 1);
  ASSERT_TRUE(waitFor([&] { return reads.byCapture.load() > captureAfterOff + 10; }))
      << "the capture did not take the reads back (" << reads.byCapture.load() - captureAfterOff << " reads in "
      << none->HandOverState().CaptureCalls - callsAfterOff << " callbacks since it was switched on, the thread's "
      << reads.byThread.load() << " reads): " << DescribeHandOver(none->HandOverState());
  auto *sinkB = static_cast<TOutputAudioDeviceStream *>(toB->Data.get());
  const TOutputSwitchResult moved = SwitchOutputDeviceStream(trees.InputTree, none, toB, 1, 1);
  ASSERT_FALSE(moved.Message.has_value());
  ASSERT_EQ(moved.CurrentOutput, sinkB);
  EXPECT_FALSE(none->Initialized());
  EXPECT_FALSE(none->ThreadRunning());
  const uint64_t afterClose = reads.total();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(reads.total(), afterClose);
  EXPECT_TRUE(input->Enabled(sinkB));

  input->DisableAll();
  sinkB->Disable();
  tone.stop();
}
