// Aims: listing the WASAPI and ASIO devices into the two device trees.
#include "velmora/engine/DeviceDiscovery.h"

#include <cstring>

#include <audiolib/asio.h>
#include <audiolib/wasapi.h>

#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/InputAudioDeviceStreamRecordAll.h"
#include "velmora/engine/OutputAudioDeviceStreamASIO.h"
#include "velmora/engine/OutputAudioDeviceStreamNULL.h"

namespace velmora {

namespace {

constexpr int NoImage = -1;

// Turns a null pointer into an empty string, since building a std::string from null is undefined
// behaviour.
std::string Text(const char *text) { return text ? text : ""; }

// A channel name is a fixed 32-byte array: cut at the first zero byte.
std::string ChannelNameOf(const BASS_ASIO_CHANNELINFO &info) { return std::string(info.name, strnlen(info.name, sizeof info.name)); }

// Fills the fields that inputs and outputs have in common. DeviceNumber is the library's index, by
// which RefreshDeviceTrees finds the device again, while ID is built from the device's own id
// string and so does not depend on its place in the list.
template <typename Stream> std::unique_ptr<Stream> WASAPIDevice(const BASS_WASAPI_DEVICEINFO &info, uint32_t number,
                                                                const std::string &name, const char *idPrefix,
                                                                uint64_t handle) {
  auto device = std::make_unique<Stream>();
  device->Name = name;
  device->DefaultName = name;
  device->ID = idPrefix + Text(info.id);
  device->DeviceNumber = static_cast<int32_t>(number);
  device->DeviceType = dtWASAPI;
  device->Handle = handle;
  return device;
}

} // namespace

// Serves both the first listing and the later refresh. The new node takes ownership of the stream
// and is returned so that the refresh can report it. The direction is taken from the caller and
// not checked against the flags here.
TDeviceTreeNode *AddWASAPIDevice(TDeviceTreeNode &group, const BASS_WASAPI_DEVICEINFO &info, uint32_t number, bool inputs,
                                 const TDiscoveryOptions &options) {
  const int image = inputs ? ImageIndexInputDevice : ImageIndexOutputDevice;
  std::string name = Text(info.name);
  // A loopback device is an input that captures what an output plays and can carry that output's
  // name; the suffix tells them apart.
  if (info.flags & BASS_DEVICE_LOOPBACK)
    name += " (loopback)";
  std::unique_ptr<TAudioDeviceStream> device;
  if (inputs)
    device = WASAPIDevice<TInputAudioDeviceStream>(info, number, name, "Input: WASAPI ", options.WindowHandle);
  else
    device = WASAPIDevice<TOutputAudioDeviceStream>(info, number, name, "Output: WASAPI ", options.WindowHandle);
  return group.AddChild(name, image, std::move(device));
}

namespace {

// Walks the whole device list and keeps one direction. The index also counts skipped devices: with
// 0 an output, 1 an input and 2 an output, the input pass adds a single node whose DeviceNumber is
// 1.
void ListWASAPI(TDeviceTree &tree, bool inputs, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  TDeviceTreeNode *group = tree.Add("WASAPI", NoImage);
  try {
    for (uint32_t i = 0;; ++i) {
      BASS_WASAPI_DEVICEINFO info{};
      // A failed query marks the end of the list. If nothing was added by then, a node without
      // data says so; RefreshDeviceTrees takes it out when a device appears.
      if (!BASS_WASAPI_GetDeviceInfo(i, &info)) {
        if (group->Children.empty())
          group->AddChild(NoCompatibleDeviceText, NoImage);
        break;
      }
      const bool enabled = (info.flags & BASS_DEVICE_ENABLED) != 0;
      const bool isInput = (info.flags & BASS_DEVICE_INPUT) != 0;
      // Disabled devices are left out here; RefreshDeviceTrees adds them once they are enabled.
      if (!enabled || isInput != inputs)
        continue;
      AddWASAPIDevice(*group, info, i, inputs, options);
    }
  } catch (...) {
    // An exception ends this group only and becomes a message; nodes added before it stay in the
    // tree.
    warnings.Messages.push_back(inputs ? "Error while enumerating WASAPI input devices."
                                       : "Error while enumerating WASAPI output devices.");
  }
  // The hide option merely skips the expanding; the devices are listed all the same.
  if (!(inputs ? options.HideInputWASAPIDevices : options.HideOutputWASAPIDevices))
    group->SetExpanded(true, true);
}

// The input pass makes a new record for each driver, and the output pass reuses the one of the
// same name, so both directions share one set of counts. The name includes the driver index, which
// keeps two drivers with equal names apart. Records are held by unique_ptr, so a returned pointer
// stays valid as the list grows.
TASIODeviceUsage *UsageRecord(TDeviceTrees &trees, const std::string &name, bool inputs) {
  if (!inputs)
    for (auto &record : trees.ASIODevicesUsage)
      if (record->Name == name)
        return record.get();
  trees.ASIODevicesUsage.push_back(std::make_unique<TASIODeviceUsage>());
  trees.ASIODevicesUsage.back()->Name = name;
  return trees.ASIODevicesUsage.back().get();
}

// The stream borrows the usage record and still reads it in Disable, so the record must outlive
// the stream. Returning the pointer lets the caller set a further field in the same expression.
template <typename Stream> Stream *Describe(Stream &stream, const std::string &name, const std::string &id,
                                            uint32_t driver, TASIODeviceUsage *usage) {
  stream.Name = name;
  stream.DefaultName = name;
  stream.ID = id;
  stream.DeviceNumber = static_cast<int32_t>(driver);
  stream.DeviceType = dtASIO;
  stream.ASIODeviceUsage = usage;
  return &stream;
}

// Adds the pairs and single channels of one direction under the driver node.
template <typename Pair, typename Mono, typename Base>
void ListChannels(TDeviceTreeNode &driverNode, bool inputs, uint32_t driver, uint32_t count, const std::string &driverName,
                  const std::string &driverString, TASIODeviceUsage *usage, std::vector<Base *> &list, bool expandPairs,
                  uint32_t firstPair = 0) {
  const int image = inputs ? ImageIndexInputDevice : ImageIndexOutputDevice;
  const std::string prefix = inputs ? "Input: ASIO " : "Output: ASIO ";
  // Integer division yields whole pairs: count 4 gives k = 0 and 1, which start at channels 0 and
  // 2. An odd last channel is not listed until its partner exists.
  for (uint32_t k = firstPair; k < count / 2; ++k) {
    const uint32_t b = 2 * k;
    // The struct starts zeroed, so a failed query results in an empty channel name.
    BASS_ASIO_CHANNELINFO info{};
    BASS_ASIO_ChannelGetInfo(inputs, b, &info);
    auto pair = std::make_unique<Pair>();
    // Names count from 1 and driver channels from 0: k = 1 gives b = 2, shown as "3/4" but stored
    // as Channel1 = 2 and Channel2 = 3. The channel name shown is that of the first of the two.
    const std::string pairName =
        driverName + " " + std::to_string(b + 1) + "/" + std::to_string(b + 2) + " " + ChannelNameOf(info);
    Describe(*pair, pairName, prefix + pairName + " " + driverString, driver, usage);
    pair->ChannelName = ChannelNameOf(info);
    pair->Channel1 = static_cast<int32_t>(b);
    pair->Channel2 = static_cast<int32_t>(b + 1);
    // The plain pointer must be taken before the move below, which leaves the unique_ptr empty.
    // The tree owns the stream; the list only refers to it.
    list.push_back(pair.get());
    TDeviceTreeNode *pairNode = driverNode.AddChild(pairName, image, std::move(pair));
    // The single channels become children of their pair: for b = 2 these are c = 2 and 3, named 3
    // and 4.
    for (uint32_t j = 0; j < 2; ++j) {
      const uint32_t c = b + j;
      BASS_ASIO_CHANNELINFO channelInfo{};
      BASS_ASIO_ChannelGetInfo(inputs, c, &channelInfo);
      auto mono = std::make_unique<Mono>();
      const std::string monoName = driverName + " " + std::to_string(c + 1) + " " + ChannelNameOf(channelInfo);
      Describe(*mono, monoName, prefix + monoName + " " + driverString, driver, usage);
      mono->ChannelName = ChannelNameOf(channelInfo);
      mono->ChannelNumber = static_cast<int32_t>(c);
      list.push_back(mono.get());
      pairNode->AddChild(monoName, image, std::move(mono));
    }
    pairNode->SetExpanded(expandPairs, !expandPairs);
  }
}

} // namespace

// Lists the channels a driver has gained since it was last counted. The driver must already be
// open and selected, because ListChannels queries the current one. Fewer channels change nothing
// here; MarkPresence flags those that are gone.
void AddASIOChannels(TDeviceTrees &trees, TASIODeviceUsage &usage, bool inputs, uint32_t count,
                     const TDiscoveryOptions &options) {
  TAudioDeviceStream *root = inputs ? static_cast<TAudioDeviceStream *>(usage.RootInputDevice)
                                    : static_cast<TAudioDeviceStream *>(usage.RootOutputDevice);
  // Without a root in this direction there is no node to add to, and the function returns before
  // touching the counts.
  TDeviceTreeNode *driverNode = root ? (inputs ? trees.InputTree : trees.OutputTree).FindNode(root) : nullptr;
  const uint32_t known = static_cast<uint32_t>(inputs ? usage.InputCount : usage.OutputCount);
  if (!driverNode || count <= known)
    return;
  BASS_ASIO_DEVICEINFO info{};
  BASS_ASIO_GetDeviceInfo(static_cast<uint32_t>(root->DeviceNumber), &info);
  const uint32_t driver = static_cast<uint32_t>(root->DeviceNumber);
  // Starting at known / 2 avoids listing a pair twice and picks up a formerly odd channel: growing
  // from 5 to 6 starts at pair 2, which adds 5/6.
  if (inputs) {
    ListChannels<TInputAudioDeviceStreamASIO, TInputAudioDeviceStreamASIOChannel>(
        *driverNode, true, driver, count, root->Name, Text(info.driver), &usage, usage.InputDevices,
        options.AutomaticallyExpandASIOChannelPairs, known / 2);
    // Raised after the listing, so that the next refresh starts beyond these channels.
    usage.InputCount = static_cast<int32_t>(count);
  } else {
    ListChannels<TOutputAudioDeviceStreamASIO, TOutputAudioDeviceStreamASIOChannel>(
        *driverNode, false, driver, count, root->Name, Text(info.driver), &usage, usage.OutputDevices,
        options.AutomaticallyExpandASIOChannelPairs, known / 2);
    usage.OutputCount = static_cast<int32_t>(count);
  }
}

namespace {

// Gives each driver a root node first and then probes it for channels, so a driver that is busy or
// fails still appears in the tree.
void ListASIO(TDeviceTrees &trees, bool inputs, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  TDeviceTree &tree = inputs ? trees.InputTree : trees.OutputTree;
  TDeviceTreeNode *group = tree.Add("ASIO", NoImage);
  const int image = inputs ? ImageIndexInputDevice : ImageIndexOutputDevice;
  try {
    for (uint32_t i = 0;; ++i) {
      BASS_ASIO_DEVICEINFO info{};
      if (!BASS_ASIO_GetDeviceInfo(i, &info)) {
        if (group->Children.empty())
          group->AddChild(NoCompatibleDeviceText, NoImage);
        break;
      }
      const std::string name = Text(info.name);
      const std::string driverString = Text(info.driver);
      // The index and name together form the key by which the output pass finds the input pass's
      // record.
      TASIODeviceUsage *usage = UsageRecord(trees, std::to_string(i) + " " + name, inputs);

      TDeviceTreeNode *driverNode = nullptr;
      if (inputs) {
        auto root = std::make_unique<TInputAudioDeviceStream>();
        Describe(*root, name, "Input: ASIO " + name + " " + driverString, i, usage)->IsASIORoot = true;
        // Taken before the move into the tree. This pointer is how AddASIOChannels later finds the
        // driver node.
        usage->RootInputDevice = root.get();
        driverNode = group->AddChild(name, image, std::move(root));
      } else {
        auto root = std::make_unique<TOutputAudioDeviceStream>();
        Describe(*root, name, "Output: ASIO " + name + " " + driverString, i, usage)->IsASIORoot = true;
        root->Handle = options.WindowHandle;
        usage->RootOutputDevice = root.get();
        driverNode = group->AddChild(name, image, std::move(root));
      }

      // Probe the driver for its channels; a driver that cannot be opened keeps its root only.
      try {
        if (BASS_ASIO_Init(static_cast<int>(i), 0)) {
          // Frees the driver when the block is left, also when listing throws. It is declared only
          // after a successful init, so a driver that did not open is not freed.
          struct FreeDriver {
            ~FreeDriver() { BASS_ASIO_Free(); }
          } freeDriver;
          // Zeroed, so that a failed query counts as no channels.
          BASS_ASIO_INFO driverInfo{};
          BASS_ASIO_GetInfo(&driverInfo);
          // Both counts are stored whichever direction is being listed; AddASIOChannels later
          // compares them with the driver's current ones.
          usage->InputCount = static_cast<int32_t>(driverInfo.inputs);
          usage->OutputCount = static_cast<int32_t>(driverInfo.outputs);
          if (inputs)
            ListChannels<TInputAudioDeviceStreamASIO, TInputAudioDeviceStreamASIOChannel>(
                *driverNode, true, i, driverInfo.inputs, name, driverString, usage, usage->InputDevices,
                options.AutomaticallyExpandASIOChannelPairs);
          else
            ListChannels<TOutputAudioDeviceStreamASIO, TOutputAudioDeviceStreamASIOChannel>(
                *driverNode, false, i, driverInfo.outputs, name, driverString, usage, usage->OutputDevices,
                options.AutomaticallyExpandASIOChannelPairs);
        }
        driverNode->Expanded = true;
      } catch (...) {
        // Go on with the next driver.
      }
    }
  } catch (...) {
    warnings.Messages.push_back(inputs ? "Error while enumerating ASIO input devices."
                                       : "Error while enumerating ASIO output devices.");
  }
  if (!(inputs ? options.HideInputASIODevices : options.HideOutputASIODevices))
    group->Expanded = true;
}

} // namespace

void ListInputDevicesWASAPI(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  ListWASAPI(trees.InputTree, true, options, warnings);
}

void ListOutputDevicesWASAPI(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  ListWASAPI(trees.OutputTree, false, options, warnings);
}

void ListInputDevicesASIO(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  ListASIO(trees, true, options, warnings);
}

void ListOutputDevicesASIO(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  ListASIO(trees, false, options, warnings);
}

// The record-all entry is added first and so leads the tree. Its ID is the fixed name, as there is
// no device behind it to supply one.
void ListInputDevices(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  auto recordAll = std::make_unique<TInputAudioDeviceStreamRecordAll>();
  recordAll->Name = RecordAllDeviceName;
  recordAll->DefaultName = RecordAllDeviceName;
  recordAll->ID = RecordAllDeviceName;
  trees.InputTree.Add(RecordAllDeviceName, ImageIndexRecordAll, std::move(recordAll));
  ListInputDevicesWASAPI(trees, options, warnings);
  ListInputDevicesASIO(trees, options, warnings);
}

// Where inputs are listed too, they must come first: UsageRecord looks for an existing record only
// in the output pass, and listing outputs first would leave a driver with two records and separate
// lock and reference counts.
void ListOutputDevices(TDeviceTrees &trees, const TDiscoveryOptions &options, TDiscoveryWarnings &warnings) {
  auto nullOutput = std::make_unique<TOutputAudioDeviceStreamNULL>();
  nullOutput->Name = NULLOutputName;
  nullOutput->DefaultName = NULLOutputName;
  nullOutput->ID = NULLOutputName;
  trees.OutputTree.Add(NoOutputNodeText, ImageIndexOutputDevice, std::move(nullOutput));
  ListOutputDevicesWASAPI(trees, options, warnings);
  ListOutputDevicesASIO(trees, options, warnings);
}

} // namespace velmora
