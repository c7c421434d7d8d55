// Aims: a tree view that mirrors one of the engine's device trees. Every item stands for one
// engine node (text, image, expanded state, children); the node keeps its device, the view only
// points at it. The images come from the window's image list by the node's image index. A right
// click selects the node under the pointer before the popup menu opens, and the selection stays
// visible while the tree has no focus.
//
// Threads: user-interface thread only.
#pragma once

#include <QList>
#include <QIcon>
#include <QTreeWidget>

#include "velmora/engine/DeviceTree.h"

namespace velmora::panels {

class TDeviceTreeView : public QTreeWidget {
  Q_OBJECT

public:
  explicit TDeviceTreeView(QWidget *parent = nullptr);

  // The image list the items take their icons from (index = the node's image index).
  void SetImages(const QList<QIcon> &images);
  const QList<QIcon> &Images() const { return FImages; }

  // Rebuilds every item from the tree (which must outlive the view's use of it).
  void Mirror(const TDeviceTree &tree);
  // Removes the items without touching the engine nodes.
  void ClearMirror();

  // The engine node of an item, and the item of a node (nullptr when none).
  static TDeviceTreeNode *NodeOf(const QTreeWidgetItem *item);
  QTreeWidgetItem *ItemOf(const TDeviceTreeNode *node) const;
  TDeviceTreeNode *SelectedNode() const;
  // Selects the node's item (emits the selection change like a user's pick).
  void SelectNode(const TDeviceTreeNode *node);
  // Copies every node's image index to its item's icon.
  void RefreshImages();

  // Indent in pixels at 96 pixels per inch, scaled by dpi ÷ 96.
  void SetDesignIndent(int indent, int dpi);

signals:
  // A left or right click on an item (after the selection has followed it).
  void nodeClicked(TDeviceTreeNode *node);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void AddItems(QTreeWidgetItem *parentItem, const TDeviceTreeNode &node);
  void ApplyIcon(QTreeWidgetItem *item) const;

  QList<QIcon> FImages;
  bool FPressedOnItem = false;
};

} // namespace velmora::panels
