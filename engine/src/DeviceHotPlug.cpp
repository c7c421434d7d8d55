// Aims: following the WASAPI slot's devices that come and go, and refreshing the trees.
#include "velmora/engine/DeviceHotPlug.h"

#include <algorithm>
#include <mutex>

#include <audiolib/wasapi.h>

namespace velmora {

namespace {

// The live watchers; a notification reaches each while it is registered (the mutex is held
// while posting, so that a watcher being destroyed is never called after its destructor).
std::mutex &WatchersMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::function<void()> *> &Posters() {
  static std::vector<std::function<void()> *> p;
  return p;
}

void Notified(uint32_t, uint32_t, void *) {
  std::lock_guard lock(WatchersMutex());
  for (auto *post : Posters())
    (*post)();
}

TDeviceTreeNode *GroupOf(TDeviceTree &tree, const char *name) {
  for (auto &item : tree.Items)
    if (item->Text == name && !item->Data)
      return item.get();
  return nullptr;
}

TAudioDeviceStream *WASAPIDeviceNumbered(TDeviceTree &tree, uint32_t number) {
  TAudioDeviceStream *found = nullptr;
  tree.ForEach([&](TDeviceTreeNode &node) {
    if (!found && node.Data && node.Data->DeviceType == dtWASAPI && node.Data->DeviceNumber == static_cast<int32_t>(number))
      found = node.Data.get();
  });
  return found;
}

} // namespace

TDeviceHotPlug::TDeviceHotPlug(std::function<void()> post) : FPost(std::move(post)) {
  {
    std::lock_guard lock(WatchersMutex());
    Posters().push_back(&FPost);
  }
  BASS_WASAPI_SetNotify(&Notified, nullptr);
}

TDeviceHotPlug::~TDeviceHotPlug() {
  std::lock_guard lock(WatchersMutex());
  Posters().erase(std::remove(Posters().begin(), Posters().end(), &FPost), Posters().end());
}

TDeviceTreeChanges RefreshDeviceTrees(TDeviceTrees &trees, const TDiscoveryOptions &options) {
  TDeviceTreeChanges changes;
  BASS_WASAPI_DEVICEINFO info{};
  for (uint32_t i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
    const bool inputs = (info.flags & BASS_DEVICE_INPUT) != 0;
    const bool enabled = (info.flags & BASS_DEVICE_ENABLED) != 0;
    TDeviceTree &tree = inputs ? trees.InputTree : trees.OutputTree;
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
  return changes;
}

} // namespace velmora
