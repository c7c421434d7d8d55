// Aims: routes of inputs into output mixers measured sample by sample: the one-second fade-in,
// default and custom matrices, the hand-over of the pulling splitter, moving every route to
// another output, reopening an output with its inputs, and the refusals of the main window's
// switches. Inputs are fed from push streams, outputs are pulled by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Frames per second of the streams unless a test sets another rate, so `Rate * 3 / 2` frames is
// 1.5 seconds: the one-second fade and half a second at full level. The tests connect an input to
// an output, let the output read once, push constant frames into the input and pull the mix. As
// the pushed level never varies, a change of level in the result comes from the route itself.
constexpr uint32_t Rate = 48000;

// The audio layer is checked before each test. A fatal failure in SetUp keeps the test body from
// running, so a missing layer is reported once by name and not as a string of wrong samples.
class Routing : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string missing = MissingMixingLayer();
    ASSERT_TRUE(missing.empty()) << "the audio layer fails: " << missing;
  }
};

// Frames of the first `channels` channels after a route's start: the fade from 0 to full.
void ExpectFadeIn(const std::vector<float> &out, uint32_t channels, uint32_t channel, float full) {
  // The last window below ends at frame 62400 (1.3 * 48000), so a shorter pull must stop here. A
  // fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_GE(out.size(), size_t(Rate * 1.3) * channels);
  // The first 960 frames are 20 ms, over which a linear fade averages about 1% of full level. The
  // 5% limit leaves room for that but not for a route that starts at full volume.
  EXPECT_LT(MeanAbs(out, 0, Rate / 50, channels, channel), full * 0.05f) << "start of the fade";
  // The window is 480 frames, or 10 ms, centred on frame 24000. It is short so that the slope of
  // the fade hardly matters to the mean.
  EXPECT_NEAR(MeanAbs(out, Rate / 2 - 240, Rate / 2 + 240, channels, channel), full * 0.5f, full * 0.1f) << "half-way";
  // Frames 52800 to 62400 begin 100 ms after the fade should have ended, so the tolerance can be
  // much tighter than half-way.
  EXPECT_NEAR(MeanAbs(out, size_t(Rate * 1.1), size_t(Rate * 1.3), channels, channel), full, full * 0.02f) << "after 1 s";
}

} // namespace

TEST_F(Routing, StereoRouteFadesInOverOneSecondWithTheDefaultMatrix) {
  TInputAudioDeviceStream input;
  input.Name = "In";
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream output;
  OpenManualOutput(output, Rate, 2, "Out");

  output.AddInputDeviceStream(&input);
  ASSERT_TRUE(input.Enabled(&output));
  ASSERT_EQ(output.InputDevicesAssigned, std::vector<TInputAudioDeviceStream *>{&input});
  const TOutputChannel &route = input.OutputChannels.at(0);
  EXPECT_EQ(route.OutputDeviceID, "Out");
  EXPECT_NE(route.SplitterChannel, 0u);
  // One row per output channel and one column per input channel: output 0 takes input 0 and output
  // 1 takes input 1.
  EXPECT_EQ(route.DefaultMixingMatrix, (TBASSMixingMatrix{{1, 0}, {0, 1}}));
  EXPECT_EQ(route.MixingMatrix, route.DefaultMixingMatrix);
  EXPECT_FALSE(route.MixingMatrixEnabled);

  // This must come before the push. A route starts at the newest data when its output first reads,
  // so frames queued earlier would be skipped and the pull would come up short.
  StartPlaying(output.Channel, 2);
  // The two channels carry different levels, so swapped or summed channels would show. The minus
  // sign is lost in the measurement, which is why 0.25 is expected for the right channel.
  Push(input.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, -0.25f}));
  const std::vector<float> out = Pull(output.Channel, Rate * 3 / 2, 2);
  ExpectFadeIn(out, 2, 0, 0.5f);
  ExpectFadeIn(out, 2, 1, 0.25f);
}

// An output that starts playing later than its route was made (a sink that starts late, a
// busy machine) would otherwise play everything that queued meanwhile, late by that much for
// as long as the route runs. Made straight and moved alike.
TEST_F(Routing, ARouteStartsAtTheNewestDataWhenItsOutputFirstReads) {
  TInputAudioDeviceStream input;
  input.Name = "In";
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream first, second;
  OpenManualOutput(first, Rate, 2, "First");
  OpenManualOutput(second, Rate, 2, "Second");
  first.AddInputDeviceStream(&input);
  Push(input.SourceChannel, ConstantFrames(Rate, {0.9f, 0.9f})); // queued before the output plays
  // This pull does two jobs: it shows that the queued second is not played, and it is the first
  // read that starts the route for the next push.
  EXPECT_TRUE(Pull(first.Channel, Rate, 2).empty()) << "the route played what queued before its output read";
  // The level differs from the 0.9 queued before, so leftovers of the old data would push the
  // measured fade off its expected values.
  Push(input.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, 0.5f}));
  ExpectFadeIn(Pull(first.Channel, Rate * 3 / 2, 2), 2, 0, 0.5f);

  // A moved route has to behave like a new one: it waits for the first read of its new output,
  // skips what queued until then and fades in from zero again.
  input.SwapOutputDeviceStream(&first, &second);
  Push(input.SourceChannel, ConstantFrames(Rate, {0.9f, 0.9f}));
  EXPECT_TRUE(Pull(second.Channel, Rate, 2).empty()) << "the moved route played what queued before its output read";
  Push(input.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, 0.5f}));
  ExpectFadeIn(Pull(second.Channel, Rate * 3 / 2, 2), 2, 0, 0.5f);
}

// The cases cover both ways a matrix is chosen. A mono input goes to the first two outputs only,
// giving rows {1}, {1} and then four of {0}. A loaded matrix is kept only if its size fits the
// route: 2x2 fits stereo on stereo, but stereo on six channels needs six rows, so it is dropped.
TEST_F(Routing, DefaultAndLoadedMatricesOfANewRoute) {
  const TBASSMixingMatrix swap = {{0, 1}, {1, 0}};
  const struct {
    const char *name;
    uint32_t inputChannels;
    int32_t outputChannels;
    TBASSMixingMatrix loaded; // empty: no record loaded
    TBASSMixingMatrix expectedDefault;
    bool expectedEnabled;
  } cases[] = {
      {"stereo to stereo", 2, 2, {}, {{1, 0}, {0, 1}}, false},
      {"mono to 6", 1, 6, {}, {{1}, {1}, {0}, {0}, {0}, {0}}, false},
      {"2x2 custom on 6 is dropped", 2, 6, swap, {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, false},
      {"2x2 custom on stereo is applied", 2, 2, swap, {{1, 0}, {0, 1}}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TInputAudioDeviceStream input;
    OpenPushInput(input, Rate, c.inputChannels);
    TOutputAudioDeviceStream output;
    OpenManualOutput(output, Rate, c.outputChannels, "Out");
    if (!c.loaded.empty()) {
      // A record as the state file restores it: the output by ID only, a custom matrix.
      TOutputChannel loaded;
      loaded.OutputDeviceID = "Out";
      loaded.MixingMatrix = c.loaded;
      loaded.MixingMatrixEnabled = true;
      // The record goes in before the route is made, because adding the input to the output is the
      // step that looks for a record with the output's ID.
      input.OutputChannels.push_back(loaded);
    }
    output.AddInputDeviceStream(&input);
    // Still one record: the loaded one was taken over by the new route and no second one was added
    // beside it.
    ASSERT_EQ(input.OutputChannels.size(), 1u);
    const TOutputChannel &route = input.OutputChannels[0];
    // The loaded record carried only the ID; making the route fills in the pointer to the live
    // output.
    EXPECT_EQ(route.OutputAudioDeviceStream, &output);
    EXPECT_EQ(route.DefaultMixingMatrix, c.expectedDefault);
    EXPECT_EQ(route.MixingMatrixEnabled, c.expectedEnabled);
    // A dropped matrix must not linger in the record. In the six-channel case the loaded swap is
    // replaced by the six-row default, while an accepted one stays as loaded and the default is
    // kept beside it.
    EXPECT_EQ(route.MixingMatrix, c.expectedEnabled ? c.loaded : c.expectedDefault);
  }
}

TEST_F(Routing, AppliedCustomMatrixSwapsTheChannels) {
  TInputAudioDeviceStream input;
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream output;
  OpenManualOutput(output, Rate, 2, "Out");
  TOutputChannel loaded;
  loaded.OutputDeviceID = "Out";
  loaded.MixingMatrix = {{0, 1}, {1, 0}};
  loaded.MixingMatrixEnabled = true;
  input.OutputChannels.push_back(loaded);
  output.AddInputDeviceStream(&input);

  StartPlaying(output.Channel, 2);
  // Only the left input carries a signal. Row 0 of the matrix is {0, 1}, so the left output takes
  // the silent right input; row 1 is {1, 0}, so the 0.5 comes out on the right.
  Push(input.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, 0.0f}));
  const std::vector<float> out = Pull(output.Channel, Rate * 3 / 2, 2);
  ASSERT_GE(out.size(), size_t(Rate * 1.3) * 2);
  // Measured after the first second only, so the result does not depend on how the matrix is faded
  // in.
  EXPECT_LT(MeanAbs(out, size_t(Rate * 1.1), size_t(Rate * 1.3), 2, 0), 0.01f);
  EXPECT_NEAR(MeanAbs(out, size_t(Rate * 1.1), size_t(Rate * 1.3), 2, 1), 0.5f, 0.01f);
}

TEST_F(Routing, ApplyChannelMatrixRefusesEmptyMatricesAndUnroutedOutputs) {
  TInputAudioDeviceStream input;
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream routed, other;
  OpenManualOutput(routed, Rate, 2, "Routed");
  OpenManualOutput(other, Rate, 2, "Other");
  routed.AddInputDeviceStream(&input);

  // A refusal has to leave the record alone, hence the check of the flag right after it.
  EXPECT_FALSE(input.ApplyChannelMatrix(&routed, {}, true));
  EXPECT_FALSE(input.OutputChannels[0].MixingMatrixEnabled);
  // The matrix itself would fit here. The call is refused because the input has no route to this
  // output, and a null output is refused in the same way.
  EXPECT_FALSE(input.ApplyChannelMatrix(&other, {{0, 1}, {1, 0}}, false));
  EXPECT_FALSE(input.ApplyChannelMatrix(nullptr, {{0, 1}, {1, 0}}, false));

  // The accepted matrix sets the flag but leaves `MixingMatrix` at the default, so that field
  // alone does not tell which gains are in use after a call like this one.
  EXPECT_TRUE(input.ApplyChannelMatrix(&routed, {{0.5f, 0}, {0, 0.5f}}, false));
  EXPECT_TRUE(input.OutputChannels[0].MixingMatrixEnabled);
  EXPECT_EQ(input.OutputChannels[0].MixingMatrix, input.OutputChannels[0].DefaultMixingMatrix)
      << "the record's own matrix is not changed";
}

TEST_F(Routing, RemovingThePullingRouteHandsOverAndTheOtherRouteKeepsPlaying) {
  TInputAudioDeviceStream input;
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream first, second;
  OpenManualOutput(first, Rate, 2, "First");
  OpenManualOutput(second, Rate, 2, "Second");
  first.AddInputDeviceStream(&input);
  second.AddInputDeviceStream(&input);
  // The handle is kept because the record moves from index 1 to index 0 once the first route is
  // removed.
  const HSTREAM secondSplitter = input.OutputChannels.at(1).SplitterChannel;
  // A mask of 0 makes this call read the flags without changing them. A slave splitter gets only
  // data that another splitter of the same source has already taken, so it would fall silent if
  // the pulling one went away without a hand-over.
  EXPECT_NE(BASS_ChannelFlags(secondSplitter, 0, 0) & BASS_SPLIT_SLAVE, 0u) << "a later route reads along";

  input.Disable(&first, false);
  EXPECT_TRUE(input.Initialized()) << "the other route keeps the input open";
  ASSERT_EQ(input.OutputChannels.size(), 1u);
  EXPECT_EQ(input.OutputChannels[0].OutputAudioDeviceStream, &second);
  EXPECT_TRUE(first.InputDevicesAssigned.empty());
  // The same handle has lost the slave flag, so the hand-over changes the running splitter in
  // place and does not build a new one.
  EXPECT_EQ(BASS_ChannelFlags(secondSplitter, 0, 0) & BASS_SPLIT_SLAVE, 0u) << "it pulls now";

  StartPlaying(second.Channel, 2);
  Push(input.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, 0.5f}));
  const std::vector<float> out = Pull(second.Channel, Rate * 3 / 2, 2);
  ASSERT_GE(out.size(), size_t(Rate * 1.3) * 2);
  EXPECT_NEAR(MeanAbs(out, size_t(Rate * 1.1), size_t(Rate * 1.3), 2, 0), 0.5f, 0.02f);

  // The input closes with its last route and not before, and its source handle goes back to 0.
  input.Disable(&second, false);
  EXPECT_FALSE(input.Initialized()) << "the last route closes the input";
  EXPECT_EQ(input.SourceChannel, 0u);
}

namespace {

// A small device tree on each side: open push inputs under a group, an open old output and a new
// one that is still closed. The trees own the streams and the raw pointers only borrow them, so
// they are good for as long as the fixture lives. `streams` is in tree order.
struct SwitchFixture {
  TDeviceTree inputs;
  TDeviceTree outputs;
  std::vector<TInputAudioDeviceStream *> streams;
  TOutputAudioDeviceStream *oldOutput = nullptr;
  TDeviceTreeNode *newNode = nullptr;

  explicit SwitchFixture(int inputCount) {
    auto recordAll = std::make_unique<TInputAudioDeviceStreamRecordAll>();
    // Stands at the top of the tree although nothing routes it, so a walk over all inputs meets a
    // stream that has no route to move.
    inputs.Add(RecordAllDeviceName, ImageIndexRecordAll, std::move(recordAll));
    TDeviceTreeNode *group = inputs.Add("WASAPI", -1);
    for (int i = 0; i < inputCount; ++i) {
      auto input = std::make_unique<TInputAudioDeviceStream>();
      input->Name = "In " + std::to_string(i);
      input->ID = "Input: " + input->Name;
      OpenPushInput(*input, Rate, 2);
      // The raw pointer has to be taken before ownership moves into the tree below.
      streams.push_back(input.get());
      // Copied first because the same call moves `input` away, and the order in which arguments
      // are evaluated is not fixed.
      const std::string text = input->Name;
      group->AddChild(text, ImageIndexInputDevice, std::move(input));
    }
    group->AddChild(NoCompatibleDeviceText, -1); // nodes without data are skipped
    auto oldOne = std::make_unique<TOutputAudioDeviceStream>();
    OpenManualOutput(*oldOne, Rate, 2, "Old");
    oldOutput = oldOne.get();
    outputs.Add("Old", ImageIndexOutputDevice, std::move(oldOne));
    auto newOne = std::make_unique<TOutputAudioDeviceStream>();
    newOne->DeviceType = dtNULL; // a mixer the test pulls, opened by the switch
    newOne->Name = "New";
    newOne->ID = "New";
    newNode = outputs.Add("New", ImageIndexOutputDevice, std::move(newOne));
  }
  // The node holds its data as a base type. The cast is valid because the constructor put exactly
  // this output type into the node.
  TOutputAudioDeviceStream *newOutput() const { return static_cast<TOutputAudioDeviceStream *>(newNode->Data.get()); }
};

} // namespace

TEST_F(Routing, SwitchingTheOutputMovesEveryRouteInTreeOrderAndClosesTheOldOne) {
  SwitchFixture f(3);
  // Routed in reverse order, so that tree order shows.
  for (auto it = f.streams.rbegin(); it != f.streams.rend(); ++it)
    f.oldOutput->AddInputDeviceStream(*it);
  // Only the middle input gets a custom matrix, so the loop below can show that the move resets it
  // to the default.
  ASSERT_TRUE(f.streams[1]->ApplyChannelMatrix(f.oldOutput, {{0, 1}, {1, 0}}, false));

  std::vector<std::string> moved;
  int switchedFrom = 0;
  TRoutingEvents events;
  // Adds 1 only if the event names the old output, so the expected 1 covers both the right stream
  // and a single call.
  events.BeforeOutputSwitch = [&](TOutputAudioDeviceStream &old) { switchedFrom += &old == f.oldOutput; };
  events.BeforeRouteMove = [&](TInputAudioDeviceStream &input, TOutputAudioDeviceStream &, TOutputAudioDeviceStream &) {
    moved.push_back(input.Name);
  };
  // The last two numbers are list positions and not values: rate index 1 gives the 48000 Hz and
  // channel index 1 the two channels found below.
  const TOutputSwitchResult result = SwitchOutputDeviceStream(f.inputs, f.oldOutput, f.newNode, 1, 1, events);

  EXPECT_FALSE(result.Message.has_value());
  ASSERT_EQ(result.CurrentOutput, f.newOutput());
  EXPECT_EQ(switchedFrom, 1);
  EXPECT_EQ(moved, (std::vector<std::string>{"In 0", "In 1", "In 2"}));
  EXPECT_FALSE(f.oldOutput->Initialized());
  EXPECT_TRUE(f.oldOutput->InputDevicesAssigned.empty());
  EXPECT_EQ(f.newOutput()->SampleRate, 48000);
  // The old output held the inputs in reverse order. Equality with `streams` shows that the order
  // comes from the tree and not from the old list.
  EXPECT_EQ(f.newOutput()->InputDevicesAssigned, f.streams);
  for (TInputAudioDeviceStream *input : f.streams) {
    ASSERT_EQ(input->OutputChannels.size(), 1u);
    const TOutputChannel &route = input->OutputChannels[0];
    EXPECT_EQ(route.OutputAudioDeviceStream, f.newOutput());
    EXPECT_EQ(route.OutputDeviceID, "New");
    EXPECT_FALSE(route.MixingMatrixEnabled) << "a custom matrix does not survive a move";
    EXPECT_EQ(route.MixingMatrix, (TBASSMixingMatrix{{1, 0}, {0, 1}}));
    EXPECT_TRUE(route.MixingMatrixFaded);
  }

  // Each moved route fades in again: one input on the left, one on the right.
  StartPlaying(f.newOutput()->Channel, 2);
  // Inputs 0 and 2 play on opposite sides and input 1 gets no data, so each output channel can be
  // traced to one input: 0.4 on the left from the first, 0.2 on the right from the third.
  Push(f.streams[0]->SourceChannel, ConstantFrames(Rate * 3 / 2, {0.4f, 0.0f}));
  Push(f.streams[2]->SourceChannel, ConstantFrames(Rate * 3 / 2, {0.0f, 0.2f}));
  const std::vector<float> out = Pull(f.newOutput()->Channel, Rate * 3 / 2, 2);
  ExpectFadeIn(out, 2, 0, 0.4f);
  ExpectFadeIn(out, 2, 1, 0.2f);
}

TEST_F(Routing, ReInitializeReconnectsEveryRoutedInputWithAFadeIn) {
  TInputAudioDeviceStream left, right;
  left.Name = "Left";
  right.Name = "Right";
  OpenPushInput(left, Rate, 2);
  OpenPushInput(right, Rate, 2);
  // A second route keeps each push input open while its route here is renewed (a device input
  // would be closed and opened again, which a push stream cannot be).
  TOutputAudioDeviceStream side;
  OpenManualOutput(side, Rate, 2, "Side");
  side.AddInputDeviceStream(&left);
  side.AddInputDeviceStream(&right);
  TOutputAudioDeviceStream output;
  OpenManualOutput(output, 44100, 2, "Out");
  output.AddInputDeviceStream(&left);
  output.AddInputDeviceStream(&right);

  // Setting the field alone does not touch the open mixer. It takes effect when ReInitialize
  // closes and opens the output, which the mixer's own `freq` confirms below.
  output.SampleRate = Rate; // the user picked another rate
  output.ReInitialize();

  ASSERT_TRUE(output.Initialized());
  EXPECT_EQ(output.ChannelInfo.freq, Rate);
  // Reopening must put back both inputs, in the order in which they were first added.
  EXPECT_EQ(output.InputDevicesAssigned, (std::vector<TInputAudioDeviceStream *>{&left, &right}));
  ASSERT_TRUE(left.Enabled(&output));
  ASSERT_TRUE(right.Enabled(&output));
  EXPECT_EQ(left.OutputChannels.size(), 2u);

  // Both outputs must have read once before the push, or their routes would skip the pushed data.
  StartPlaying(side.Channel, 2);
  StartPlaying(output.Channel, 2);
  Push(left.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, 0.0f}));
  Push(right.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.0f, 0.3f}));
  // The order of the two pulls matters: a splitter that reads along gets only what the pulling one
  // has already fetched, so pulling `output` first would find no data.
  Pull(side.Channel, Rate * 3 / 2, 2); // the side routes pull now; the renewed ones read along
  const std::vector<float> out = Pull(output.Channel, Rate * 3 / 2, 2);
  ExpectFadeIn(out, 2, 0, 0.5f);
  ExpectFadeIn(out, 2, 1, 0.3f);
}

TEST_F(Routing, ReInitializeOfTheNULLOutputLeavesAPullThreadReadingTheNewChain) {
  TInputAudioDeviceStream first, second;
  OpenPushInput(first, Rate, 2);
  OpenPushInput(second, Rate, 2);
  // A second "No output" keeps the push inputs open (see above) and pulls them.
  TOutputAudioDeviceStreamNULL side;
  side.Name = "Side";
  side.ID = "Side";
  side.SampleRate = Rate;
  side.Channels = 2;
  side.Enable();
  side.AddInputDeviceStream(&first);
  side.AddInputDeviceStream(&second);
  TOutputAudioDeviceStreamNULL output;
  output.Name = NULLOutputName;
  output.ID = NULLOutputName;
  output.SampleRate = 44100;
  output.Channels = 2;
  // Atomic because the observer below runs on the output's pull thread while the test reads and
  // resets the counters.
  std::atomic<uint64_t> received{0};
  std::atomic<int> reads{0};
  output.ReadObserver = [&](uint32_t, uint32_t got) {
    ++reads;
    // A read of -1 is a failed one. Added as an unsigned number it would count as about 4 GB and
    // satisfy the wait below at once.
    if (got != static_cast<uint32_t>(-1))
      received += got;
  };
  output.Enable();
  output.AddInputDeviceStream(&first);
  output.AddInputDeviceStream(&second);
  // Kept before the reopening, since the field is overwritten with the handle of the new mixer.
  const HSTREAM oldPull = output.PullChannel;

  output.SampleRate = Rate;
  output.ReInitialize();
  EXPECT_TRUE(output.ThreadRunning());
  EXPECT_NE(output.PullChannel, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(oldPull), 0u) << "the old pull mixer was freed";
  ASSERT_TRUE(first.Enabled(&output));
  ASSERT_TRUE(second.Enabled(&output));

  // The renewed pull thread reads the mix of both inputs through the new chain (its routes
  // start at their first read, so the data comes after that).
  reads = 0;
  ASSERT_TRUE(waitFor([&] { return reads.load() > 2; }, 20.0));
  // Reset after the wait and before the push, so that bytes from the earlier reads do not count
  // towards the target.
  received = 0;
  for (TInputAudioDeviceStream *input : {&first, &second})
    Push(input->SourceChannel, ConstantFrames(Rate * 2, {0.1f, 0.1f}));
  // The target is 176400 bytes, a little under half a second of stereo float at 48000 Hz. Two
  // seconds were pushed, which leaves ample data to reach it.
  EXPECT_TRUE(waitFor([&] { return received.load() > 44100u * 2 * sizeof(float) / 2; }, 20.0));
  output.Disable();
  EXPECT_FALSE(output.ThreadRunning());
  EXPECT_EQ(output.PullChannel, 0u);
}

// --- the main window's switches ---

TEST_F(Routing, InputSwitchRefusals) {
  TASIODeviceUsage noChannels, eightChannels; // outlive the streams that point at them
  // With inputs present the pair is not refused for lack of channels, which leaves its open single
  // channel as the reason.
  eightChannels.InputCount = 8;
  TDeviceTree tree;
  TDeviceTreeNode *recordAll = tree.Add(RecordAllDeviceName, ImageIndexRecordAll, std::make_unique<TInputAudioDeviceStreamRecordAll>());
  TDeviceTreeNode *group = tree.Add("WASAPI", -1);
  TDeviceTreeNode *plain = group->AddChild("In", ImageIndexInputDevice, std::make_unique<TInputAudioDeviceStream>());
  OpenPushInput(static_cast<TInputAudioDeviceStream &>(*plain->Data), Rate, 2);

  auto asioWithout = std::make_unique<TInputAudioDeviceStreamASIO>();
  asioWithout->DeviceType = dtASIO;
  asioWithout->ASIODeviceUsage = &noChannels;
  TDeviceTreeNode *driverless = group->AddChild("Pair", ImageIndexInputDevice, std::move(asioWithout));
  auto pair = std::make_unique<TInputAudioDeviceStreamASIO>();
  pair->DeviceType = dtASIO;
  pair->ASIODeviceUsage = &eightChannels;
  TDeviceTreeNode *pairNode = group->AddChild("Pair 1/2", ImageIndexInputDevice, std::move(pair));
  pairNode->AddChild("1", ImageIndexInputDevice, std::make_unique<TInputAudioDeviceStreamASIOChannel>());
  TDeviceTreeNode *mono2 = pairNode->AddChild("2", ImageIndexInputDevice, std::make_unique<TInputAudioDeviceStreamASIOChannel>());
  // The single channel is open but has no route. Being open is enough to block its pair, which
  // finds it as a child of its own node.
  OpenPushInput(static_cast<TInputAudioDeviceStream &>(*mono2->Data), Rate, 1); // single channel 2 is open

  TOutputAudioDeviceStream open, closed;
  OpenManualOutput(open, Rate, 2, "Open");
  // Never enabled, so it stands for an output that is selected but not open.
  closed.DeviceType = dtNULL;

  const auto error = [](const char *text) { return TRoutingMessage{TMessageKind::Error, text}; };
  const struct {
    const char *name;
    TDeviceTreeNode *node;
    TOutputAudioDeviceStream *output;
    bool checked;
    TRoutingMessage expected;
  } cases[] = {
      {"nothing selected", nullptr, &open, true, error("Please first select an input and an enabled output audio device.")},
      {"a group node", group, &open, true, error("Please first select an input and an enabled output audio device.")},
      {"no current output", plain, nullptr, true, error("Please first select an input and an enabled output audio device.")},
      {"record-all", recordAll, &open, true,
       {TMessageKind::Information, "Record all active input channels to a multi-channel audio file device is always enabled."}},
      {"ASIO driver without inputs", driverless, &open, true,
       error("Selected ASIO device has no input channels. Please make sure the device is turned on and restart Velmora.")},
      {"pair with an open single channel", pairNode, &open, true,
       error("One of selected input ASIO channel pair's mono channels is already enabled.")},
      {"output closed", plain, &closed, true, error("Please first select and enable the output device.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TInputSwitchRequest request;
    request.SelectedInputNode = c.node;
    request.CurrentOutput = c.output;
    request.Checked = c.checked;
    const TInputSwitchResult result = EnableInputDeviceStream(request);
    ASSERT_TRUE(result.Message.has_value());
    // Compares the whole message, so the kind counts as well as the text: record-all is
    // information, the other cases are errors.
    EXPECT_EQ(*result.Message, c.expected);
    EXPECT_TRUE(open.InputDevicesAssigned.empty()) << "a refusal changes nothing";
  }
}

TEST_F(Routing, InputSwitchOnRoutesAndOffCloses) {
  TDeviceTree tree;
  TDeviceTreeNode *node = tree.Add("In", ImageIndexInputDevice, std::make_unique<TInputAudioDeviceStream>());
  auto &input = static_cast<TInputAudioDeviceStream &>(*node->Data);
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream output;
  OpenManualOutput(output, Rate, 2, "Out");

  std::vector<std::string> seen;
  TRoutingEvents events;
  events.InputOpened = [&](TInputAudioDeviceStream &) { seen.push_back("opened"); };
  events.InputRouted = [&](TInputAudioDeviceStream &) { seen.push_back("routed"); };
  events.BeforeInputClosed = [&](TInputAudioDeviceStream &) { seen.push_back("closing"); };
  events.InputClosed = [&](TInputAudioDeviceStream &) { seen.push_back("closed"); };

  TInputSwitchRequest request;
  request.SelectedInputNode = node;
  request.CurrentOutput = &output;
  request.Checked = true;
  // List positions again: rate index 3 stands for 96000 Hz and channel index 0 for one channel, as
  // the checks after the call show.
  request.SampleRateIndex = 3;
  request.ChannelsIndex = 0;
  EXPECT_FALSE(EnableInputDeviceStream(request, events).Message.has_value());
  EXPECT_TRUE(input.Enabled(&output));
  EXPECT_EQ(input.SampleRate, 96000);
  EXPECT_EQ(input.Channels, 1);

  // Switching on again while routed does nothing.
  EXPECT_FALSE(EnableInputDeviceStream(request, events).Message.has_value());
  // A second record here would mean the input is mixed twice into the same output.
  EXPECT_EQ(input.OutputChannels.size(), 1u);

  // Switching off with the output closed is refused and the box is ticked again.
  TOutputAudioDeviceStream *const current = &output;
  // Closing the output does not close its inputs: this one is still open after the refusal below.
  output.TOutputAudioDeviceStream::Disable();
  request.Checked = false;
  TInputSwitchResult refused = EnableInputDeviceStream(request, events);
  EXPECT_TRUE(refused.CheckAgain);
  ASSERT_TRUE(refused.Message.has_value());
  EXPECT_EQ(refused.Message->Text, "Please first select an enabled output device.");
  EXPECT_TRUE(input.Initialized());

  // Once the output is open again the same unticked request goes through and, as this is the only
  // route, closes the input.
  output.TOutputAudioDeviceStream::Enable();
  request.CurrentOutput = current;
  EXPECT_FALSE(EnableInputDeviceStream(request, events).Message.has_value());
  EXPECT_FALSE(input.Initialized());
  // The repeated switch-on and the refused switch-off add no entries, so events are raised only
  // for real changes. The closing event comes while the input is still to be closed, the closed
  // one afterwards.
  EXPECT_EQ(seen, (std::vector<std::string>{"opened", "routed", "closing", "closed"}));
}

TEST_F(Routing, OutputSwitchOpensTheOutputAndRoutesTheGivenInputOnce) {
  TInputAudioDeviceStream input;
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream output;
  output.DeviceType = dtNULL;
  output.Name = "Out";
  output.ID = "Out";

  EXPECT_EQ(EnableOutputDeviceStream(nullptr, nullptr, &input, 1, 1),
            (TRoutingMessage{TMessageKind::Error, "Please first select an output audio device."}));
  // A usage record left at its defaults has no outputs, which is what the second refusal needs.
  TASIODeviceUsage noOutputs;
  TOutputAudioDeviceStreamASIO asio;
  asio.DeviceType = dtASIO;
  asio.ASIODeviceUsage = &noOutputs;
  EXPECT_EQ(EnableOutputDeviceStream(nullptr, &asio, &input, 1, 1),
            (TRoutingMessage{TMessageKind::Error, "Selected ASIO device has no output channels. Please make sure the device "
                                                  "is turned on and restart Velmora."}));

  int opened = 0;
  TRoutingEvents events;
  events.OutputOpened = [&](TOutputAudioDeviceStream &) { ++opened; };
  // Channel index 5 selects eight channels, so the open mixer's channel count shows that the index
  // was looked up and not used as a number.
  EXPECT_FALSE(EnableOutputDeviceStream(nullptr, &output, &input, 1, 5, events).has_value());
  EXPECT_TRUE(output.Initialized());
  EXPECT_EQ(output.ChannelInfo.chans, 8u);
  EXPECT_TRUE(input.Enabled(&output));
  EXPECT_EQ(opened, 1);
  // Already open: no second route.
  EXPECT_FALSE(EnableOutputDeviceStream(nullptr, &output, &input, 1, 5, events).has_value());
  EXPECT_EQ(input.OutputChannels.size(), 1u);
  EXPECT_EQ(output.InputDevicesAssigned.size(), 1u);
  // The second call raised no event either, so code that reacts to an opened output runs once per
  // opening.
  EXPECT_EQ(opened, 1);
}

TEST_F(Routing, AnOutputThatCannotOpenLeavesEveryRouteWhereItPlays) {
  SwitchFixture f(2);
  // Added in tree order here, so the list can be compared with `streams` directly afterwards.
  for (TInputAudioDeviceStream *input : f.streams)
    f.oldOutput->AddInputDeviceStream(input);
  TASIODeviceUsage noOutputs; // a driver that could not be opened at start
  TDeviceTree asioTree;
  auto driver = std::make_unique<TOutputAudioDeviceStream>();
  driver->DeviceType = dtASIO;
  driver->IsASIORoot = true;
  driver->ASIODeviceUsage = &noOutputs;
  TDeviceTreeNode *driverNode = asioTree.Add("Driver", ImageIndexOutputDevice, std::move(driver));

  // The failure has to be found before a route is given up: these inputs have no other route, so
  // removing it would close them, and a push stream cannot be opened again.
  const TOutputSwitchResult result = SwitchOutputDeviceStream(f.inputs, f.oldOutput, driverNode, 1, 1);
  ASSERT_TRUE(result.Message.has_value());
  EXPECT_EQ(result.Message->Text,
            "Selected ASIO device has no output channels. Please make sure the device is turned on and restart Velmora.");
  EXPECT_EQ(result.CurrentOutput, f.oldOutput) << "the old output stays current";
  EXPECT_TRUE(f.oldOutput->Initialized());
  EXPECT_EQ(f.oldOutput->InputDevicesAssigned, f.streams);
  for (TInputAudioDeviceStream *input : f.streams)
    EXPECT_TRUE(input->Enabled(f.oldOutput));
}

TEST_F(Routing, MovingOneOfTwoRoutesOfAnInputKeepsBothPlaying) {
  TInputAudioDeviceStream input;
  input.Name = "In";
  OpenPushInput(input, Rate, 2);
  TOutputAudioDeviceStream first, second, third;
  OpenManualOutput(first, Rate, 2, "First");
  OpenManualOutput(second, Rate, 2, "Second");
  OpenManualOutput(third, Rate, 2, "Third");
  first.AddInputDeviceStream(&input);  // pulls
  second.AddInputDeviceStream(&input); // reads along

  // Moves the pulling route, the harder case: the remaining route must take over the pulling, or
  // it would wait for data that nobody fetches.
  input.SwapOutputDeviceStream(&first, &third);
  ASSERT_TRUE(input.Enabled(&third));
  EXPECT_FALSE(input.IsOutputAssigned(&first));
  EXPECT_EQ(input.OutputChannels[0].OutputAudioDeviceStream, &third) << "the record keeps its place";
  EXPECT_EQ(BASS_ChannelFlags(input.OutputChannels[1].SplitterChannel, 0, 0) & BASS_SPLIT_SLAVE, 0u)
      << "the route left behind pulls now";

  StartPlaying(second.Channel, 2);
  StartPlaying(third.Channel, 2);
  Push(input.SourceChannel, ConstantFrames(Rate * 3 / 2, {0.5f, 0.5f}));
  // Pulled first because this route now fetches the data from the source; the moved one then reads
  // what was fetched.
  const std::vector<float> fromSecond = Pull(second.Channel, Rate * 3 / 2, 2);
  const std::vector<float> fromThird = Pull(third.Channel, Rate * 3 / 2, 2);
  ASSERT_GE(fromSecond.size(), size_t(Rate * 1.3) * 2);
  // For the route that stayed only the steady level is checked. The moved route is held to the
  // full fade in the next line.
  EXPECT_NEAR(MeanAbs(fromSecond, size_t(Rate * 1.1), size_t(Rate * 1.3), 2, 0), 0.5f, 0.02f);
  ExpectFadeIn(fromThird, 2, 0, 0.5f);
}
