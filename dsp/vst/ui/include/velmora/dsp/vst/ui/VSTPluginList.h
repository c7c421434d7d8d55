// Aims: the main window's plugin list (group " VST DSP plugins: "): discovery into the list,
// ticking and unticking plugins on the edited input stream, the ticks of a stream shown again,
// the editor windows (double click), closing a plugin's editors on one stream, and "Reset
// Plugin To Defaults (disable)". Every list entry carries its TVSTDSPPlugin, which this object
// owns. The open editor windows are kept in the window's VSTHostForms.
//
// User-interface thread only.
#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include "velmora/dsp/vst/VSTDSPPluginsManagement.h"
#include "velmora/dsp/vst/ui/FormVSTHost.h"
#include "velmora/engine/AudioDevice.h"

class QGroupBox;

namespace velmora {

class TVSTPluginList : public QObject {
  Q_OBJECT

public:
  // The list is made inside group; owner parents the editor windows and message boxes;
  // noAssign is the window's NoVSTDSPPluginItemAssign; hostForms its VSTHostForms;
  // editedStream returns the edited input stream (EditInputAudioDeviceStream) or null.
  TVSTPluginList(QGroupBox *group, QWidget *owner, bool &noAssign, QList<QWidget *> &hostForms,
                 std::function<TAudioDeviceStream *()> editedStream);
  ~TVSTPluginList() override;

  QTreeWidget *ListViewVSTPlugins = nullptr;
  QMenu *PopupMenuVSTPlugins = nullptr;
  QAction *ResetPluginToDefaultsdisable1 = nullptr;
  TVSTScanOptions ScanOptions;
  // Where editor windows keep their settings and presets (empty: the application-data folder).
  QString AppDataFolder;

  // Discovery into the list (the list is emptied first).
  void DiscoverVSTDSPPlugins(const QString &folder);
  // Deletes every entry and its plugin.
  void ClearPluginList();
  // Unticks every entry, then ticks those applied to the stream (the caller guards the handler).
  void ShowPluginTicks(TAudioDeviceStream &stream);
  // Width of the first column for the group's width.
  void SizePluginList();
  // Closes the editor windows of the plugin on the stream.
  void CloseVSTEditors(TVSTDSPPlugin &plugin, TAudioDeviceStream &stream);

  TVSTDSPPlugin *PluginOf(QTreeWidgetItem *item) const;
  QTreeWidgetItem *ItemOf(const TVSTDSPPlugin *plugin) const;
  const std::vector<std::unique_ptr<TVSTDSPPlugin>> &Plugins() const { return FPlugins; }
  const TVSTScanStats &LastScanStats() const { return FStats; }

  // Handlers.
  void ListViewVSTPluginsItemChanged(QTreeWidgetItem *item, int column);
  void ListViewVSTPluginsDblClick();
  void ResetPluginToDefaultsdisable1Click();

private:
  void SetChecked(QTreeWidgetItem *item, bool checked);
  // The selected entry's plugin and the edited stream; false when either is missing.
  bool SelectedOnEditedStream(TVSTDSPPlugin *&plugin, TAudioDeviceStream *&stream) const;

  QWidget *FOwner;
  bool &NoVSTDSPPluginItemAssign;
  QList<QWidget *> &VSTHostForms;
  std::function<TAudioDeviceStream *()> FEditedStream;
  std::vector<std::unique_ptr<TVSTDSPPlugin>> FPlugins;
  TVSTScanStats FStats;
};

} // namespace velmora
