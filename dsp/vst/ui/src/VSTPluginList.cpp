// Aims: the main window's plugin list and its handlers.
#include "velmora/dsp/vst/ui/VSTPluginList.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <exception>

#include "velmora/app/MessageBoxes.h"
#include "velmora/dsp/vst/PluginFPU.h"

namespace velmora {

namespace {

// Keeps the tick boxes of a plugin tree in step with the plugins applied to the edited stream.
// Each entry carries a raw pointer to a plugin owned by FPlugins, which the handlers use to find
// the plugin's record on the stream. A user's tick applies or removes the plugin, while ticks set
// by code are hidden from the handler by a flag shared with the window. TFlagGuard clears that
// flag at its end instead of restoring it, so guards must not be nested. Editors are closed before
// their plugin is removed.
struct TFlagGuard {
  bool &Flag;
  explicit TFlagGuard(bool &flag) : Flag(flag) { Flag = true; }
  ~TFlagGuard() { Flag = false; }
};

} // namespace

// noAssign and hostForms are kept as references, so both must outlive this object.
TVSTPluginList::TVSTPluginList(QGroupBox *group, QWidget *owner, bool &noAssign, QList<QWidget *> &hostForms,
                               std::function<TAudioDeviceStream *()> editedStream)
    : QObject(owner), FOwner(owner), NoVSTDSPPluginItemAssign(noAssign), VSTHostForms(hostForms),
      FEditedStream(std::move(editedStream)) {
  ListViewVSTPlugins = new QTreeWidget(group);
  ListViewVSTPlugins->setObjectName(QStringLiteral("ListViewVSTPlugins"));
  ListViewVSTPlugins->setRootIsDecorated(false);
  ListViewVSTPlugins->setColumnCount(2);
  ListViewVSTPlugins->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Channels supported")});
  ListViewVSTPlugins->setColumnWidth(0, 300);
  ListViewVSTPlugins->header()->setStretchLastSection(true);
  ListViewVSTPlugins->header()->setSectionsClickable(false);
  ListViewVSTPlugins->setSortingEnabled(false);
  ListViewVSTPlugins->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewVSTPlugins->setSelectionMode(QAbstractItemView::SingleSelection);
  ListViewVSTPlugins->setContextMenuPolicy(Qt::CustomContextMenu);
  if (!group->layout()) {
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 6, 6, 6);
  }
  group->layout()->addWidget(ListViewVSTPlugins);

  PopupMenuVSTPlugins = new QMenu(ListViewVSTPlugins);
  ResetPluginToDefaultsdisable1 = PopupMenuVSTPlugins->addAction(QStringLiteral("Reset Plugin To Defaults (disable)"));
  connect(ResetPluginToDefaultsdisable1, &QAction::triggered, this, &TVSTPluginList::ResetPluginToDefaultsdisable1Click);
  connect(ListViewVSTPlugins, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    if (ListViewVSTPlugins->itemAt(at))
      PopupMenuVSTPlugins->popup(ListViewVSTPlugins->viewport()->mapToGlobal(at));
  });
  // itemChanged also fires for texts, data and ticks set by code, which is why such changes are
  // made with NoVSTDSPPluginItemAssign set.
  connect(ListViewVSTPlugins, &QTreeWidget::itemChanged, this, &TVSTPluginList::ListViewVSTPluginsItemChanged);
  connect(ListViewVSTPlugins, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewVSTPluginsDblClick(); });
}

TVSTPluginList::~TVSTPluginList() = default;

void TVSTPluginList::DiscoverVSTDSPPlugins(const QString &folder) {
  ClearPluginList();
  // The qualifier selects the namespace's function, which fills FPlugins, instead of this method.
  velmora::DiscoverVSTDSPPlugins(folder, FPlugins, ScanOptions, &FStats);
  // Taken only now, because the guard inside ClearPluginList leaves the flag cleared.
  const TFlagGuard guard(NoVSTDSPPluginItemAssign);
  for (const auto &plugin : FPlugins) {
    auto *item = new QTreeWidgetItem(ListViewVSTPlugins);
    item->setText(0, VSTDSPPluginCaption(*plugin));
    item->setText(1, QString::number(plugin->Info.chansIn));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // The address stays valid if FPlugins reallocates, since only the unique_ptrs move; it ends
    // with ClearPluginList.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(plugin.get())));
  }
}

void TVSTPluginList::ClearPluginList() {
  const TFlagGuard guard(NoVSTDSPPluginItemAssign);
  // Entries go before the plugins, so that none is left pointing at a deleted one.
  ListViewVSTPlugins->clear();
  FPlugins.clear();
}

void TVSTPluginList::SizePluginList() {
  ListViewVSTPlugins->setColumnWidth(0, 300);
}

TVSTDSPPlugin *TVSTPluginList::PluginOf(QTreeWidgetItem *item) const {
  return item ? reinterpret_cast<TVSTDSPPlugin *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem *TVSTPluginList::ItemOf(const TVSTDSPPlugin *plugin) const {
  for (int i = 0; i < ListViewVSTPlugins->topLevelItemCount(); ++i)
    if (PluginOf(ListViewVSTPlugins->topLevelItem(i)) == plugin)
      return ListViewVSTPlugins->topLevelItem(i);
  return nullptr;
}

// Puts the flag back to its former value, so a call under a caller's guard, as from
// ShowPluginTicks, does not end that guard early.
void TVSTPluginList::SetChecked(QTreeWidgetItem *item, bool checked) {
  const bool was = NoVSTDSPPluginItemAssign;
  NoVSTDSPPluginItemAssign = true;
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  NoVSTDSPPluginItemAssign = was;
}

void TVSTPluginList::ShowPluginTicks(TAudioDeviceStream &stream) {
  for (int i = 0; i < ListViewVSTPlugins->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = ListViewVSTPlugins->topLevelItem(i);
    SetChecked(item, stream.FindVSTDSPPlugin(PluginOf(item)) != nullptr);
  }
}

void TVSTPluginList::ListViewVSTPluginsItemChanged(QTreeWidgetItem *item, int column) {
  if (NoVSTDSPPluginItemAssign || column != 0)
    return;
  TAudioDeviceStream *stream = FEditedStream ? FEditedStream() : nullptr;
  TVSTDSPPlugin *plugin = PluginOf(item);
  if (!stream || !plugin)
    return;
  const bool ticked = item->checkState(0) == Qt::Checked;
  if (!stream->Initialized()) {
    MessageDlg(FOwner, TMsgDlgType::Error, QStringLiteral("First enable the selected input or output audio device."));
    // SetChecked keeps this correction from entering the handler again as if the user had unticked
    // the entry.
    SetChecked(item, false);
    return;
  }
  SetFPUControlWord(PluginFPUControlWord);
  if (ticked) {
    try {
      plugin->Apply(*stream);
    } catch (const std::exception &error) {
      // Apply reports failure by throwing; the tick is taken back so that the list shows only what
      // is applied.
      SetChecked(item, false);
      MessageDlg(FOwner, TMsgDlgType::Error, QString::fromStdString(error.what()));
    }
  } else {
    // Has to run before Remove, because it finds the windows through the plugin's record on the
    // stream.
    CloseVSTEditors(*plugin, *stream);
    plugin->Remove(*stream);
  }
}

void TVSTPluginList::CloseVSTEditors(TVSTDSPPlugin &plugin, TAudioDeviceStream &stream) {
  TVSTDSPPluginAssigned *record = stream.FindVSTDSPPlugin(&plugin);
  if (!record)
    return;
  // Runs backwards because a closing window takes itself out of the list: after closing index 2 of
  // 3, indexes 0 and 1 are unchanged. The size test below covers a close that removes more than
  // one entry.
  for (int i = VSTHostForms.size() - 1; i >= 0; --i) {
    if (i >= VSTHostForms.size())
      continue;
    auto *form = qobject_cast<TFormVSTHost *>(VSTHostForms[i]);
    // The handle belongs to one plugin on one stream, so editors of the same plugin on other
    // streams stay open.
    if (form && form->VSTHandle == record->Handle) {
      form->close(); // removes itself from VSTHostForms
      if (VSTHostForms.contains(form))
        VSTHostForms.removeAll(form);
    }
  }
}

bool TVSTPluginList::SelectedOnEditedStream(TVSTDSPPlugin *&plugin, TAudioDeviceStream *&stream) const {
  plugin = PluginOf(ListViewVSTPlugins->currentItem());
  stream = FEditedStream ? FEditedStream() : nullptr;
  return plugin && stream;
}

void TVSTPluginList::ListViewVSTPluginsDblClick() {
  TVSTDSPPlugin *plugin;
  TAudioDeviceStream *stream;
  if (!SelectedOnEditedStream(plugin, stream))
    return;
  TVSTDSPPluginAssigned *record = stream->FindVSTDSPPlugin(plugin);
  if (!record) {
    MessageDlg(FOwner, TMsgDlgType::Information,
               QStringLiteral("VST DSP plugins's configuration window requires that the VST DSP plugin is applyed to a "
                              "channel. Please checkmark the plugin before opening it's configuration window."));
    return;
  }
  auto *form = new TFormVSTHost(FOwner, AppDataFolder);
  // Created once and shared by all editor windows, because setStyle does not take ownership. It is
  // null if Qt has no such style, and the window then keeps its usual look.
  static QStyle *const platformLook = QStyleFactory::create(QStringLiteral("Windows"));
  if (platformLook)
    form->setStyle(platformLook);
  // Handle and Info must be set before EmbedEditor, which reads both.
  form->VSTHandle = static_cast<uint32_t>(record->Handle);
  form->Info = plugin->Info;
  QList<QWidget *> *forms = &VSTHostForms;
  bool embedded = false;
  try {
    embedded = form->EmbedEditor();
  } catch (...) {
  }
  if (!embedded)
    return; // the window closed itself and deletes itself
  // Set only after embedding succeeded, as a window that failed was never in the list. The
  // callback holds the list's address and not this object, so it needs only the list to exist when
  // the window closes.
  form->OnClose = [forms](TFormVSTHost *closing) { forms->removeAll(closing); };
  form->show();
  VSTHostForms.append(form);
}

// Goes further than unticking by emptying the record's Params. That happens before Remove, and the
// record is not touched afterwards.
void TVSTPluginList::ResetPluginToDefaultsdisable1Click() {
  TVSTDSPPlugin *plugin;
  TAudioDeviceStream *stream;
  if (!SelectedOnEditedStream(plugin, stream))
    return;
  TVSTDSPPluginAssigned *record = stream->FindVSTDSPPlugin(plugin);
  if (!record)
    return;
  CloseVSTEditors(*plugin, *stream);
  record->Params.clear();
  plugin->Remove(*stream);
}

} // namespace velmora
