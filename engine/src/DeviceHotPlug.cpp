// Aims: following the WASAPI slot's devices that come and go, and refreshing the trees.
#include "velmora/engine/DeviceHotPlug.h"

#include <algorithm>
#include <mutex>

#include <audiolib/asio.h>
#include <audiolib/wasapi.h>

#include "velmora/engine/InputAudioDeviceStreamASIO.h"
#include "velmora/engine/OutputAudioDeviceStreamASIO.h"

namespace velmora {

namespace {

// The live watchers; a notification reaches each while it is registered (the mutex is held
// while posting, so that a watcher being destroyed is never called after its destructor).
std::mutex &WatchersMutex() {
  // A function-local static is created on first use and its initialization is thread-safe, so the
  // mutex exists before the first watcher needs it.
  static std::mutex m;
  return m;
}

// Holds addresses of the watchers' own FPost members, not copies. Touch it only with WatchersMutex
// held.
std::vector<std::function<void()> *> &Posters() {
  static std::vector<std::function<void()> *> p;
  return p;
}

// The mutex is held during the posts and is not recursive, so a post must not create or destroy a
// watcher: that would lock it again on the same thread. The arguments are dropped, so a post
// learns that something changed but not what.
void NotifiedASIO(uint32_t, uint32_t, void *) {
  std::lock_guard lock(WatchersMutex());
  for (auto *post : Posters())
    (*post)();
}

void Notified(uint32_t, uint32_t, void *) {
  std::lock_guard lock(WatchersMutex());
  for (auto *post : Posters())
    (*post)();
}

// Requiring an empty Data keeps a device that happens to bear the group's text from being taken
// for the group.
TDeviceTreeNode *GroupOf(TDeviceTree &tree, const char *name) {
  for (auto &item : tree.Items)
    if (item->Text == name && !item->Data)
      return item.get();
  return nullptr;
}

TAudioDeviceStream *WASAPIDeviceNumbered(TDeviceTree &tree, uint32_t number) {
  TAudioDeviceStream *found = nullptr;
  tree.ForEach([&](TDeviceTreeNode &node) {
    // The callback cannot stop the walk, so testing found first keeps the first match.
    if (!found && node.Data && node.Data->DeviceType == dtWASAPI && node.Data->DeviceNumber == static_cast<int32_t>(number))
      found = node.Data.get();
  });
  return found;
}

// Whether every driver channel a pair or single channel stands on is there.
bool ChannelsPresent(TAudioDeviceStream &device, bool inputs) {
  const auto present = [&](int32_t c) { return BASS_ASIO_ChannelIsPresent(inputs, static_cast<uint32_t>(c)) != 0; };
  if (auto *p = dynamic_cast<TInputAudioDeviceStreamASIO *>(&device))
    return present(p->Channel1) && present(p->Channel2);
  if (auto *m = dynamic_cast<TInputAudioDeviceStreamASIOChannel *>(&device))
    return present(m->ChannelNumber);
  if (auto *p = dynamic_cast<TOutputAudioDeviceStreamASIO *>(&device))
    return present(p->Channel1) && present(p->Channel2);
  if (auto *m = dynamic_cast<TOutputAudioDeviceStreamASIOChannel *>(&device))
    return present(m->ChannelNumber);
  // Streams of other types have no driver channel to ask about and count as present.
  return true;
}

// Reports changes of state only: a channel that stays away is put in Removed once, not at each
// refresh. The stream itself is kept, so pointers to it remain valid and it can return.
template <typename List> void MarkPresence(List &devices, bool inputs, TDeviceTreeChanges &changes) {
  for (auto *device : devices) {
    const bool gone = !ChannelsPresent(*device, inputs);
    if (gone && !device->Removed) {
      device->Removed = true;
      changes.Removed.push_back(device);
    } else if (!gone && device->Removed) {
      device->Removed = false;
      changes.Returned.push_back(device);
    }
  }
}

// Each driver's channels: new ones listed, gone ones marked. A driver the engine has open is
// asked as it is; one that is closed is opened for the look and closed again.
void RefreshASIO(TDeviceTrees &trees, const TDiscoveryOptions &options, TDeviceTreeChanges &changes) {
  std::vector<int32_t> seen;
  for (auto &usage : trees.ASIODevicesUsage) {
    // Either root will do, as both carry the same driver number.
    TAudioDeviceStream *root = usage->RootInputDevice ? static_cast<TAudioDeviceStream *>(usage->RootInputDevice)
                                                      : static_cast<TAudioDeviceStream *>(usage->RootOutputDevice);
    if (!root || std::find(seen.begin(), seen.end(), root->DeviceNumber) != seen.end())
      continue;
    seen.push_back(root->DeviceNumber);
    const auto driver = static_cast<uint32_t>(root->DeviceNumber);
    // Init fails with BASS_ERROR_ALREADY when the driver is open already; it is then just
    // selected. The result is kept because only a driver opened here may be freed below, or
    // running streams would lose theirs.
    const bool opened = BASS_ASIO_Init(static_cast<int>(driver), 0) != 0;
    if (!opened && !(BASS_ASIO_ErrorGetCode() == BASS_ERROR_ALREADY && BASS_ASIO_SetDevice(driver)))
      continue;
    BASS_ASIO_INFO info{};
    if (BASS_ASIO_GetInfo(&info)) {
      // New streams are appended, so the old sizes mark where they begin. Four channels make 6
      // entries, 2 pairs and 4 singles; growing to six channels adds entries 6 to 8.
      const size_t inputsBefore = usage->InputDevices.size(), outputsBefore = usage->OutputDevices.size();
      AddASIOChannels(trees, *usage, true, info.inputs, options);
      AddASIOChannels(trees, *usage, false, info.outputs, options);
      const auto added = [&](auto &list, size_t from, TDeviceTree &tree) {
        for (size_t k = from; k < list.size(); ++k)
          if (TDeviceTreeNode *node = tree.FindNode(list[k]))
            changes.Added.push_back(node);
      };
      added(usage->InputDevices, inputsBefore, trees.InputTree);
      added(usage->OutputDevices, outputsBefore, trees.OutputTree);
      // Comes after the adding, so new channels are checked for presence as well.
      MarkPresence(usage->InputDevices, true, changes);
      MarkPresence(usage->OutputDevices, false, changes);
    }
    if (opened)
      BASS_ASIO_Free();
  }
}

} // namespace

// Registers the address of FPost before notifications are switched on. The watcher must therefore
// stay at one address for its whole life.
TDeviceHotPlug::TDeviceHotPlug(std::function<void()> post) : FPost(std::move(post)) {
  {
    std::lock_guard lock(WatchersMutex());
    Posters().push_back(&FPost);
  }
  BASS_WASAPI_SetNotify(&Notified, nullptr);
  BASS_ASIO_SetChannelsNotify(&NotifiedASIO, nullptr);
}

// Waits for a notification in progress, then takes this watcher off the list. The library
// callbacks stay set and do nothing while the list is empty.
TDeviceHotPlug::~TDeviceHotPlug() {
  std::lock_guard lock(WatchersMutex());
  Posters().erase(std::remove(Posters().begin(), Posters().end(), &FPost), Posters().end());
}

// Compares the library's present state with the trees and returns the differences. The result
// refers to streams and nodes that the trees own, so it must not be used after those are
// destroyed.
TDeviceTreeChanges RefreshDeviceTrees(TDeviceTrees &trees, const TDiscoveryOptions &options) {
  TDeviceTreeChanges changes;
  BASS_WASAPI_DEVICEINFO info{};
  for (uint32_t i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
    const bool inputs = (info.flags & BASS_DEVICE_INPUT) != 0;
    const bool enabled = (info.flags & BASS_DEVICE_ENABLED) != 0;
    TDeviceTree &tree = inputs ? trees.InputTree : trees.OutputTree;
    // A device already in the tree is matched by index and merely has its Removed flag switched;
    // it is neither deleted nor added again.
    if (TAudioDeviceStream *device = WASAPIDeviceNumbered(tree, i)) {
      if (!enabled && !device->Removed) {
        device->Removed = true;
        changes.Removed.push_back(device);
      } else if (enabled && device->Removed) {
        device->Removed = false;
        changes.Returned.push_back(device);
      }
      continue;
    }
    // A device that is neither listed nor enabled stays out until a later refresh finds it
    // enabled.
    if (!enabled)
      continue;
    TDeviceTreeNode *group = GroupOf(tree, "WASAPI");
    if (!group)
      continue;
    // The first device of an empty group takes the place of "No compatible device found.".
    auto &children = group->Children;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const auto &c) { return !c->Data && c->Text == NoCompatibleDeviceText; }),
                   children.end());
    changes.Added.push_back(AddWASAPIDevice(*group, info, i, inputs, options));
  }
  RefreshASIO(trees, options, changes);
  return changes;
}

} // namespace velmora
