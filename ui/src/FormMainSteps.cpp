// Aims: the steps of start-up, running and shut-down that belong to other subsystems: device
// discovery and the device panels, presets, the device state file, level meters and peak
// readouts, recording readouts and the visualisation. Each is called by the main window's life
// cycle at its place in the fixed order; the subsystems fill them in as they join the window.
#include "velmora/ui/FormMain.h"

#include "velmora/app/Folders.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/engine/DeviceStateFile.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/panels/DeviceTreeView.h"
#include "velmora/recording/AACAddOn.h"
#include "velmora/recording/Recording.h"
#include "velmora/recording/ui/RecordingPanel.h"

#include <QDebug>
#include <QGroupBox>
#include <QLineEdit>
#include <QTreeWidget>

namespace velmora {

// Discovery, the device panels, level meters, peak readouts and the trees' handlers:
// FormMainDevicePanels.cpp.

// The recording panel is made with the presets it shows: the engine's recording hooks and the
// AAC add-on come with it.
void TFormMain::LoadFileNamePresets()
{
    if (!RecordingPanel) {
        recording::InstallRecordingHooks();
        recording::LoadAACAddOn();
        TRecordingPanelHost host;
        host.EditInputAudioDeviceStream = [this]() -> TAudioDeviceStream * { return EditInputAudioDeviceStream; };
        host.InputTree = [this] { return RecordingInputTree ? RecordingInputTree() : nullptr; };
        // A recording started on the panel locks both trees and the output sample-rate list
        // until it stops; the tree icons mark the devices that record.
        host.SetDeviceSelectionEnabled = [this](bool enabled) { DevicePanels->SetDeviceSelectionEnabled(enabled); };
        host.RefreshDeviceIcons = [this] {
            DevicePanels->UpdateAllInputDeviceIcons();
            DevicePanels->UpdateAllOutputDeviceIcons();
        };
        host.PreventSystemGoingToSleep = PreventSystemGoingToSleep1;
        host.PreventSystemDisplayTurnOff = PreventSystemDisplayTurnOff1;
        host.SettingsFileName = GetSettingsFileName();
        host.FileNamePresets = &FileNamePresets;
        RecordingPanel = new TRecordingPanel(std::move(host), GroupBoxRecording);
        if (ImageListRecordingButtons.Count() >= 2)
            RecordingPanel->SetRecordButtonImages(QIcon(ImageListRecordingButtons.Items[0]),
                                                  QIcon(ImageListRecordingButtons.Items[1]));
    }
    RecordingPanel->LoadFileNamePresets();
}
void TFormMain::SetDefaultRecordingFileName(const QString &fileName)
{
    if (RecordingPanel)
        RecordingPanel->EditInputRecordingFileName->setText(fileName);
}
// The device state file: routes are neither saved nor loaded by the window.
void TFormMain::LoadState(const QString &fileName)
{
    const auto askFutureVersion = [this] {
        return MessageDlg(this, TMsgDlgType::Warning,
                          QStringLiteral("Specified state file is from a future version for the app.. Do you wish to try to load it?"),
                          QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
    };
    LoadDeviceStateFile(fileName, DevicePanels->Trees.InputTree, false, askFutureVersion, [this](TDeviceTreeNode &node) {
        node.Text = node.Data->Name;
        if (QTreeWidgetItem *item = InputDevicePanel->TreeViewInputDevices->ItemOf(&node))
            item->setText(0, QString::fromStdString(node.Text));
    });
}

void TFormMain::SaveState(const QString &fileName)
{
    QString error;
    if (!SaveDeviceStateFile(fileName, DevicePanels->Trees.InputTree, false, &error))
        qWarning().noquote() << "Could not write" << fileName << ":" << error;
}

// The visualisation: FormMainVisualisation.cpp.

void TFormMain::UpdateInputRecordingStatus()
{
    if (RecordingPanel)
        RecordingPanel->UpdateInputRecordingStatus();
}

int TFormMain::CountActiveRecordings() const
{
    const TDeviceTree *tree = RecordingInputTree ? RecordingInputTree() : nullptr;
    return tree ? recording::CountActiveRecordings(*tree) : 0;
}



} // namespace velmora
