// Aims: discovery against the run's real servers: the fixed nodes of both trees, the WASAPI
// devices with their loopback names and IDs, the tree of an ASIO driver with 8 inputs and 2
// outputs, the usage records of all drivers, and (in child processes with servers of their own)
// a driver with 3 inputs and a server without capture devices.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Collects the labels of one level only, in tree order and without descending into children, so a
// caller can compare a whole list at once and catch a wrong count or order as well as a wrong
// name.
std::vector<std::string> Texts(const std::vector<std::unique_ptr<TDeviceTreeNode>> &nodes) {
  std::vector<std::string> texts;
  for (const auto &n : nodes)
    texts.push_back(n->Text);
  return texts;
}

// Matches the whole text, not a part of it: "TestSinkA" is not found in a list that holds just
// "TestSinkA (loopback)", which the check that outputs are not inputs relies on.
bool Contains(const std::vector<std::string> &texts, const std::string &text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

// Device names are looked up rather than compared as a full list, so further devices on the server
// do not fail the test. The top level of each tree, in contrast, must match exactly.
TEST(Discovery, FixedNodesAndWASAPIDevices) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  TDeviceTrees trees;
  TDiscoveryOptions options;
  // A recognisable non-zero value, looked for again in the Handle of each WASAPI input below.
  options.WindowHandle = 0x1234;
  // Hiding only collapses the group: the sinks are still expected among its children, with
  // Expanded false.
  options.HideOutputWASAPIDevices = true;
  Discover(trees, options);

  // Fatal on a mismatch, because the code below picks Items[0] and Items[1] by position.
  ASSERT_EQ(Texts(trees.InputTree.Items),
            (std::vector<std::string>{RecordAllDeviceName, "WASAPI", "ASIO"}));
  ASSERT_EQ(Texts(trees.OutputTree.Items), (std::vector<std::string>{"No output", "WASAPI", "ASIO"}));
  const TDeviceTreeNode &recordAll = *trees.InputTree.Items[0];
  EXPECT_EQ(recordAll.ImageIndex, 3);
  // The cast gives null for missing Data as well as for another type, so this assertion also
  // guards the dereferences that follow.
  ASSERT_NE(dynamic_cast<TInputAudioDeviceStreamRecordAll *>(recordAll.Data.get()), nullptr);
  EXPECT_EQ(recordAll.Data->Name, RecordAllDeviceName);
  EXPECT_EQ(recordAll.Data->ID, RecordAllDeviceName);
  const TDeviceTreeNode &noOutput = *trees.OutputTree.Items[0];
  EXPECT_EQ(noOutput.ImageIndex, 7);
  ASSERT_NE(dynamic_cast<TOutputAudioDeviceStreamNULL *>(noOutput.Data.get()), nullptr);
  EXPECT_EQ(noOutput.Data->Name, "NULL output");
  EXPECT_EQ(noOutput.Data->ID, "NULL output");

  const TDeviceTreeNode &inputs = *trees.InputTree.Items[1];
  const std::vector<std::string> inputNames = Texts(inputs.Children);
  EXPECT_TRUE(Contains(inputNames, "TestSinkA (loopback)"));
  EXPECT_TRUE(Contains(inputNames, "TestSinkB (loopback)"));
  EXPECT_TRUE(Contains(inputNames, "TestSource"));
  EXPECT_FALSE(Contains(inputNames, "TestSinkA")) << "outputs are not inputs";
  EXPECT_TRUE(inputs.Expanded);
  for (const auto &node : inputs.Children) {
    ASSERT_NE(dynamic_cast<TInputAudioDeviceStream *>(node->Data.get()), nullptr) << node->Text;
    EXPECT_EQ(node->ImageIndex, 6);
    EXPECT_EQ(node->Data->DeviceType, dtWASAPI);
    EXPECT_EQ(node->Data->Handle, 0x1234u);
    EXPECT_EQ(node->Data->Name, node->Text);
    EXPECT_EQ(node->Data->DefaultName, node->Text);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and anything else is npos.
    EXPECT_EQ(node->Data->ID.rfind("Input: WASAPI ", 0), 0u) << node->Data->ID;
  }
  const TAudioDeviceStream *loopbackA = NodeByText(trees.InputTree, "TestSinkA (loopback)")->Data.get();
  // The ID is built from the server's own name for the device, while the tree shows its
  // description.
  EXPECT_EQ(loopbackA->ID, "Input: WASAPI velmora_test_a.monitor");

  const TDeviceTreeNode &outputs = *trees.OutputTree.Items[1];
  const std::vector<std::string> outputNames = Texts(outputs.Children);
  EXPECT_TRUE(Contains(outputNames, "TestSinkA"));
  EXPECT_TRUE(Contains(outputNames, "TestSinkB"));
  EXPECT_FALSE(outputs.Expanded) << "hidden by the settings";
  const TAudioDeviceStream *sinkB = NodeByText(trees.OutputTree, "TestSinkB")->Data.get();
  ASSERT_NE(dynamic_cast<const TOutputAudioDeviceStream *>(sinkB), nullptr);
  EXPECT_EQ(sinkB->ID, "Output: WASAPI velmora_test_b");
  EXPECT_NE(sinkB->DeviceNumber, loopbackA->DeviceNumber);
}

TEST(Discovery, ASIODriverWithEightInputsAndTwoOutputs) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  TDiscoveryOptions options;
  options.WindowHandle = 0x99;
  Discover(trees, options);
  TASIODeviceUsage *usage = DriverWith(trees, 8, 2);
  ASSERT_NE(usage, nullptr) << "the JACK server with 8 capture and 2 playback ports";

  TInputAudioDeviceStream *inRoot = usage->RootInputDevice;
  TOutputAudioDeviceStream *outRoot = usage->RootOutputDevice;
  ASSERT_NE(inRoot, nullptr);
  ASSERT_NE(outRoot, nullptr);
  EXPECT_TRUE(inRoot->IsASIORoot);
  EXPECT_TRUE(outRoot->IsASIORoot);
  EXPECT_EQ(inRoot->ASIODeviceUsage, usage);
  EXPECT_EQ(outRoot->ASIODeviceUsage, usage);
  // The device number leads the name: driver 0 called "Foo" gets the record name "0 Foo".
  EXPECT_EQ(usage->Name, std::to_string(inRoot->DeviceNumber) + " " + inRoot->Name);
  // Only the output root is expected to carry the window handle from the options; the input root
  // keeps 0.
  EXPECT_EQ(inRoot->Handle, 0u);
  EXPECT_EQ(outRoot->Handle, 0x99u);
  EXPECT_EQ(inRoot->ID.rfind("Input: ASIO " + inRoot->Name + " ", 0), 0u);

  const TDeviceTreeNode *inDriver = trees.InputTree.FindNode(inRoot);
  ASSERT_NE(inDriver, nullptr);
  EXPECT_TRUE(inDriver->Expanded);
  // Eight inputs make four pairs. The count must hold before the loop indexes the children.
  ASSERT_EQ(inDriver->Children.size(), 4u);
  const char *pairs[] = {"1/2", "3/4", "5/6", "7/8"};
  for (size_t k = 0; k < 4; ++k) {
    const TDeviceTreeNode &pairNode = *inDriver->Children[k];
    auto *pair = dynamic_cast<TInputAudioDeviceStreamASIO *>(pairNode.Data.get());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->Name, inRoot->Name + " " + pairs[k] + " " + pair->ChannelName);
    // The substr takes whatever follows the driver's name in the root's ID, so a pair's ID is the
    // prefix, the pair's own name and that same tail. A root ID "Input: ASIO Foo X" would give the
    // tail " X".
    EXPECT_EQ(pair->ID, "Input: ASIO " + pair->Name + inRoot->ID.substr(("Input: ASIO " + inRoot->Name).size()));
    // Labels count from 1 and channels from 0: for k = 1 the label is "3/4" and the channels are 2
    // and 3.
    EXPECT_EQ(pair->Channel1, int(2 * k));
    EXPECT_EQ(pair->Channel2, int(2 * k + 1));
    EXPECT_EQ(pair->DeviceNumber, inRoot->DeviceNumber);
    EXPECT_FALSE(pairNode.Expanded) << "pairs stay collapsed unless the settings expand them";
    ASSERT_EQ(pairNode.Children.size(), 2u);
    for (size_t j = 0; j < 2; ++j) {
      auto *mono = dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(pairNode.Children[j]->Data.get());
      ASSERT_NE(mono, nullptr);
      // For k = 2 and j = 1 the channel number is 5, while the name checked below shows 6.
      EXPECT_EQ(mono->ChannelNumber, int(2 * k + j));
      EXPECT_EQ(mono->Channels, 1);
      EXPECT_EQ(mono->Name, inRoot->Name + " " + std::to_string(2 * k + j + 1) + " " + mono->ChannelName);
      EXPECT_FALSE(mono->ChannelName.empty());
    }
  }
  // Four pairs and eight single channels, kept in one flat list. Each pair is followed by its two
  // channels, so index 0 is the first pair, 1 its first channel and 3 the second pair.
  ASSERT_EQ(usage->InputDevices.size(), 12u);
  EXPECT_EQ(usage->InputDevices[0], inDriver->Children[0]->Data.get());
  EXPECT_EQ(usage->InputDevices[1], inDriver->Children[0]->Children[0]->Data.get());
  EXPECT_EQ(usage->InputDevices[3], inDriver->Children[1]->Data.get());

  const TDeviceTreeNode *outDriver = trees.OutputTree.FindNode(outRoot);
  ASSERT_NE(outDriver, nullptr);
  ASSERT_EQ(outDriver->Children.size(), 1u);
  EXPECT_NE(outDriver->Children[0]->Text.find(" 1/2 "), std::string::npos);
  // One pair and its two channels.
  ASSERT_EQ(usage->OutputDevices.size(), 3u);
  EXPECT_EQ(usage->OutputDevices[0]->ID.rfind("Output: ASIO ", 0), 0u);
}

// The parent only starts the server and hands its name over in the environment; the checks run in
// the child process, whose discovery then meets this server.
TEST(Discovery, ADriverWithThreeInputsListsOnePair) {
  VELMORA_REQUIRE_ASIO_SLOT();
  PrivateJackServer server(3, 2);
  ASSERT_TRUE(server.ready());
  RunChild("Discovery.DISABLED_ChildThreeInputs", {"AUDIOLIB_JACK_SERVERS=" + server.name()});
}

// The DISABLED_ prefix keeps this out of a normal run, where the server it expects would not be
// there.
TEST(Discovery, DISABLED_ChildThreeInputs) {
  TDeviceTrees trees;
  Discover(trees);
  TASIODeviceUsage *usage = DriverWith(trees, 3, 2);
  ASSERT_NE(usage, nullptr);
  const TDeviceTreeNode *driver = trees.InputTree.FindNode(usage->RootInputDevice);
  ASSERT_NE(driver, nullptr);
  // Three inputs give one full pair, and the odd one gets no node.
  ASSERT_EQ(driver->Children.size(), 1u);
  EXPECT_EQ(driver->Children[0]->Children.size(), 2u);
  // The three entries are the pair and its two channels; that this equals the number of inputs is
  // a coincidence.
  EXPECT_EQ(usage->InputDevices.size(), 3u) << "input 3 is not listed";
}

TEST(Discovery, EveryDriverHasOneUsageRecordNamedByItsIndexSharedByBothDirections) {
  VELMORA_REQUIRE_ASIO_SLOT();
  TDeviceTrees trees;
  Discover(trees);
  const TDeviceTreeNode &inputGroup = *trees.InputTree.Items.at(2);
  const TDeviceTreeNode &outputGroup = *trees.OutputTree.Items.at(2);
  // Equal sizes are required first, since one index walks the records and both groups in step.
  ASSERT_EQ(trees.ASIODevicesUsage.size(), inputGroup.Children.size());
  ASSERT_EQ(outputGroup.Children.size(), inputGroup.Children.size());
  ASSERT_GE(trees.ASIODevicesUsage.size(), 3u) << "the run's three JACK servers";
  for (size_t i = 0; i < trees.ASIODevicesUsage.size(); ++i) {
    const TASIODeviceUsage &usage = *trees.ASIODevicesUsage[i];
    // The index leads the name, so drivers that report the same name keep separate records.
    EXPECT_EQ(usage.Name, std::to_string(i) + " " + inputGroup.Children[i]->Text);
    // Compares addresses: the record must point at the very objects the tree nodes hold, not at
    // equal copies.
    EXPECT_EQ(usage.RootInputDevice, inputGroup.Children[i]->Data.get());
    EXPECT_EQ(usage.RootOutputDevice, outputGroup.Children[i]->Data.get());
    EXPECT_EQ(usage.RootInputDevice->DeviceNumber, int(i));
    for (const TOutputAudioDeviceStream *s : usage.OutputDevices)
      EXPECT_EQ(s->ASIODeviceUsage, &usage);
  }
}

// A sink would bring a loopback input with it, so the server is started with an empty sink list.
TEST(Discovery, AServerWithoutCaptureDevicesListsNoCompatibleDevice) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  PrivatePulseServer server(std::vector<PrivatePulseServer::Sink>{});
  ASSERT_TRUE(server.ready());
  RunChild("Discovery.DISABLED_ChildNoCapture", server.env());
}

TEST(Discovery, DISABLED_ChildNoCapture) {
  TDeviceTrees trees;
  Discover(trees);
  const TDeviceTreeNode &wasapi = *trees.InputTree.Items.at(1);
  // An empty group still gets one child, a placeholder that carries text but no device.
  ASSERT_EQ(wasapi.Children.size(), 1u);
  EXPECT_EQ(wasapi.Children[0]->Text, "No compatible device found.");
  EXPECT_EQ(wasapi.Children[0]->Data, nullptr) << "that node cannot be opened";
  // Sends the placeholder through the same call that switches on a real input. Its null Data must
  // lead to a message. The request holds plain pointers, so the tree and the local output have to
  // outlive the call.
  TInputSwitchRequest request;
  request.SelectedInputNode = wasapi.Children[0].get();
  TOutputAudioDeviceStream output;
  request.CurrentOutput = &output;
  request.Checked = true;
  EXPECT_EQ(EnableInputDeviceStream(request).Message->Text,
            "Please first select an input and an enabled output audio device.");
}
