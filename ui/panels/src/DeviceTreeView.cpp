// Aims: mirroring an engine device tree into a tree widget.
#include "velmora/panels/DeviceTreeView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>

#include "PanelLayout.h"

namespace velmora::panels {

namespace {
// Data role under which each item keeps the pointer to its engine node. AddItems writes it and
// NodeOf reads it.
constexpr int NodeRole = Qt::UserRole + 1;
}

TDeviceTreeView::TDeviceTreeView(QWidget *parent) : QTreeWidget(parent) {
  setColumnCount(1);
  header()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setExpandsOnDoubleClick(true);
  setUniformRowHeights(true);
  // The selection stays visible when the tree loses the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);
}

// Items that already exist get their icons again, so images may be set before or after mirroring.
void TDeviceTreeView::SetImages(const QList<QIcon> &images) {
  FImages = images;
  RefreshImages();
}

void TDeviceTreeView::SetDesignIndent(int indent, int dpi) { setIndentation(detail::Scaled(indent, dpi)); }

// Rebuilds all items from scratch. They hold plain pointers into the tree, so its nodes must stay
// alive until the next Mirror or ClearMirror. Signals are blocked so that listeners don't react to
// the changing current item.
void TDeviceTreeView::Mirror(const TDeviceTree &tree) {
  const QSignalBlocker blocker(this);
  clear();
  for (const auto &node : tree.Items)
    AddItems(nullptr, *node);
}

void TDeviceTreeView::ClearMirror() {
  const QSignalBlocker blocker(this);
  clear();
}

void TDeviceTreeView::AddItems(QTreeWidgetItem *parentItem, const TDeviceTreeNode &node) {
  auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(node.Text));
  // Must be set before ApplyIcon, which finds the image index through this pointer.
  item->setData(0, NodeRole, QVariant::fromValue(static_cast<void *>(const_cast<TDeviceTreeNode *>(&node))));
  ApplyIcon(item);
  // A device its server took away stays listed, greyed, until it comes back.
  if (node.Data && node.Data->Removed)
    item->setDisabled(true);
  for (const auto &child : node.Children)
    AddItems(item, *child);
  item->setExpanded(node.Expanded);
}

TDeviceTreeNode *TDeviceTreeView::NodeOf(const QTreeWidgetItem *item) {
  if (!item)
    return nullptr;
  return static_cast<TDeviceTreeNode *>(item->data(0, NodeRole).value<void *>());
}

// Compares node addresses item by item over the whole tree, so equal texts don't matter. The cast
// is needed because the iterator takes a non-const widget.
QTreeWidgetItem *TDeviceTreeView::ItemOf(const TDeviceTreeNode *node) const {
  if (!node)
    return nullptr;
  for (QTreeWidgetItemIterator it(const_cast<TDeviceTreeView *>(this)); *it; ++it)
    if (NodeOf(*it) == node)
      return *it;
  return nullptr;
}

TDeviceTreeNode *TDeviceTreeView::SelectedNode() const { return NodeOf(currentItem()); }

// A null node or one not in the mirror leaves the current selection as it is. Signals are not
// blocked here, unlike in Mirror.
void TDeviceTreeView::SelectNode(const TDeviceTreeNode *node) {
  QTreeWidgetItem *item = ItemOf(node);
  if (item)
    setCurrentItem(item);
}

void TDeviceTreeView::ApplyIcon(QTreeWidgetItem *item) const {
  const TDeviceTreeNode *node = NodeOf(item);
  if (!node)
    return;
  const int index = node->ImageIndex;
  // An index outside the list sets an empty icon, which also clears an earlier one. With 8 images,
  // 0 to 7 are valid, and -1 or 8 give no icon.
  item->setIcon(0, index >= 0 && index < FImages.size() ? FImages.at(index) : QIcon());
}

void TDeviceTreeView::RefreshImages() {
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    ApplyIcon(*it);
}

void TDeviceTreeView::mousePressEvent(QMouseEvent *event) {
  QTreeWidgetItem *item = itemAt(event->position().toPoint());
  // Kept for the release: a press on empty space followed by a release over an item must not count
  // as a click.
  FPressedOnItem = item != nullptr;
  if (event->button() == Qt::RightButton) {
    // A right click selects the node before the popup menu shows.
    if (item)
      setCurrentItem(item);
    // The right press stops here and doesn't reach the base class, so the selection made above is
    // the only effect.
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void TDeviceTreeView::mouseReleaseEvent(QMouseEvent *event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (FPressedOnItem && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton))
    emit nodeClicked(SelectedNode());
  FPressedOnItem = false;
}

} // namespace velmora::panels
