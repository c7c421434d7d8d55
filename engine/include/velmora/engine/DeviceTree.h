// Aims: the two device trees as data the engine owns and the main window mirrors. A node has a
// text, an image index, children, an expanded flag and, when it stands for a device, the device
// object, which it owns: deleting a node closes and frees its device.
//
// Threads: user-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmora/engine/ASIODeviceUsage.h"
#include "velmora/engine/AudioDevice.h"

namespace velmora {

class TDeviceTreeNode {
public:
  std::string Text;
  int ImageIndex = 0;
  bool Expanded = false;
  std::unique_ptr<TAudioDeviceStream> Data; // the device, when the node stands for one
  TDeviceTreeNode *Parent = nullptr;
  std::vector<std::unique_ptr<TDeviceTreeNode>> Children;

  TDeviceTreeNode() = default;
  TDeviceTreeNode(const TDeviceTreeNode &) = delete;
  TDeviceTreeNode &operator=(const TDeviceTreeNode &) = delete;
  // Frees the children first, then the device (errors while freeing are swallowed).
  ~TDeviceTreeNode();

  TDeviceTreeNode *AddChild(std::string text, int imageIndex, std::unique_ptr<TAudioDeviceStream> data = {});
  // Expands or collapses this node, and with `recursive` all nodes below it.
  void SetExpanded(bool expanded, bool recursive);
  // Frees the device now and leaves the node without data.
  void FreeData();
};

class TDeviceTree {
public:
  std::vector<std::unique_ptr<TDeviceTreeNode>> Items; // top-level nodes

  TDeviceTreeNode *Add(std::string text, int imageIndex, std::unique_ptr<TAudioDeviceStream> data = {});
  // Every node in display order (depth first, parents before children).
  void ForEach(const std::function<void(TDeviceTreeNode &)> &visit) const;
  // The node that holds the device, or nullptr.
  TDeviceTreeNode *FindNode(const TAudioDevice *device) const;
  // The first device whose ID equals the text, or nullptr.
  TAudioDeviceStream *FindDeviceByID(const std::string &id) const;
  // Deletes every node (last to first), closing and freeing their devices.
  void Clear();
  ~TDeviceTree() { Clear(); }
};

// Everything discovery creates: both trees and the ASIO usage records. The destructor clears
// the input tree, then the output tree, then frees the usage records, so that every device is
// closed while its driver record still exists.
class TDeviceTrees {
public:
  TDeviceTree InputTree;
  TDeviceTree OutputTree;
  std::vector<std::unique_ptr<TASIODeviceUsage>> ASIODevicesUsage;

  TDeviceTrees() = default;
  TDeviceTrees(const TDeviceTrees &) = delete;
  TDeviceTrees &operator=(const TDeviceTrees &) = delete;
  ~TDeviceTrees() { Clear(); }
  void Clear();
};

} // namespace velmora
