// Aims: the device tree nodes and their ownership of the device objects.
#include "velmora/engine/DeviceTree.h"

namespace velmora {

// Keeps the devices in a tree whose nodes own their children and their device, so removing a node
// destroys its whole branch. Children go first, from the last to the first, and then the node's
// own device, whose exceptions are swallowed. ForEach visits a parent before its children, and
// both searches are built on it.
TDeviceTreeNode::~TDeviceTreeNode() {
  while (!Children.empty())
    Children.pop_back();
  FreeData();
}

void TDeviceTreeNode::FreeData() {
  try {
    Data.reset();
  } catch (...) {
    // Shut-down always completes; a device that fails to close is dropped.
  }
}

TDeviceTreeNode *TDeviceTreeNode::AddChild(std::string text, int imageIndex, std::unique_ptr<TAudioDeviceStream> data) {
  auto node = std::make_unique<TDeviceTreeNode>();
  node->Text = std::move(text);
  node->ImageIndex = imageIndex;
  node->Data = std::move(data);
  node->Parent = this;
  Children.push_back(std::move(node));
  // The node lives on the heap, so this pointer stays valid when the list grows, until the node is
  // removed.
  return Children.back().get();
}

void TDeviceTreeNode::SetExpanded(bool expanded, bool recursive) {
  Expanded = expanded;
  if (recursive)
    for (auto &child : Children)
      child->SetExpanded(expanded, true);
}

TDeviceTreeNode *TDeviceTree::Add(std::string text, int imageIndex, std::unique_ptr<TAudioDeviceStream> data) {
  auto node = std::make_unique<TDeviceTreeNode>();
  node->Text = std::move(text);
  node->ImageIndex = imageIndex;
  node->Data = std::move(data);
  Items.push_back(std::move(node));
  return Items.back().get();
}

namespace {
void Visit(TDeviceTreeNode &node, const std::function<void(TDeviceTreeNode &)> &visit) {
  visit(node);
  for (auto &child : node.Children)
    Visit(*child, visit);
}
} // namespace

void TDeviceTree::ForEach(const std::function<void(TDeviceTreeNode &)> &visit) const {
  for (auto &item : Items)
    Visit(*item, visit);
}

TDeviceTreeNode *TDeviceTree::FindNode(const TAudioDevice *device) const {
  TDeviceTreeNode *found = nullptr;
  if (device)
    ForEach([&](TDeviceTreeNode &node) {
      // ForEach cannot be stopped early; the test on found keeps the first match.
      if (!found && node.Data.get() == device)
        found = &node;
    });
  return found;
}

TAudioDeviceStream *TDeviceTree::FindDeviceByID(const std::string &id) const {
  TAudioDeviceStream *found = nullptr;
  ForEach([&](TDeviceTreeNode &node) {
    if (!found && node.Data && node.Data->ID == id)
      found = node.Data.get();
  });
  return found;
}

void TDeviceTree::Clear() {
  while (!Items.empty())
    Items.pop_back();
}

void TDeviceTrees::Clear() {
  InputTree.Clear();
  OutputTree.Clear();
  // Cleared last, because an input's destructor still reaches into its driver's record to take
  // itself off the list.
  ASIODevicesUsage.clear();
}

} // namespace velmora
