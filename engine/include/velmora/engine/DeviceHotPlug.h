// Aims: devices that come and go while Velmora runs. TDeviceHotPlug hears the audio library's
// device notifications, which arrive on the library's server threads, and hands them to a
// poster that moves the work to the user-interface thread (the main window queues it); there
// RefreshDeviceTrees brings both trees in line with the library's device lists: new devices are
// added under their group, devices that went away are marked Removed (they stay listed, greyed)
// and devices back under the same ID lose the mark.
//
// Threads: TDeviceHotPlug may be created and destroyed on any thread but a server thread; the
// poster runs on a server thread and must only queue work. RefreshDeviceTrees: user-interface
// thread.
#pragma once

#include <functional>
#include <vector>

#include "velmora/engine/DeviceDiscovery.h"
#include "velmora/engine/DeviceTree.h"

namespace velmora {

struct TDeviceTreeChanges {
  std::vector<TDeviceTreeNode *> Added;        // new device nodes, in either tree
  std::vector<TAudioDeviceStream *> Removed;   // devices that went away (now marked Removed)
  std::vector<TAudioDeviceStream *> Returned;  // devices back under their old number and ID
  bool Any() const { return !Added.empty() || !Removed.empty() || !Returned.empty(); }
};

// Compares the trees with the library's WASAPI device list and updates them.
TDeviceTreeChanges RefreshDeviceTrees(TDeviceTrees &trees, const TDiscoveryOptions &options);

class TDeviceHotPlug {
public:
  // `post` is called on a server thread for every notification; several may come in a burst.
  explicit TDeviceHotPlug(std::function<void()> post);
  ~TDeviceHotPlug();
  TDeviceHotPlug(const TDeviceHotPlug &) = delete;
  TDeviceHotPlug &operator=(const TDeviceHotPlug &) = delete;

private:
  std::function<void()> FPost;
};

} // namespace velmora
