// Aims: the main window's steps that belong to the device panels: building the input and output
// panels inside their group boxes, listing the devices into the trees, opening "No output",
// the sample-rate lists' start position, the meters and peak readouts that TimerUI drives, the
// peak DSPs around showing and minimising, and clearing the trees at shut-down. The panels'
// logic lives in velmora_panels (ui/panels); these steps only bind it to the window.
#include "velmora/ui/FormMain.h"

#include "velmora/app/FormSettings.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/recording/ui/RecordingPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

namespace velmora {

void TFormMain::BuildDevicePanels()
{
    const auto place = [](QWidget *panel) { panel->setGeometry(8, 18, 766, 309); };
    InputDevicePanel = new panels::TInputDevicePanel(96, GroupBoxInputChannel);
    OutputDevicePanel = new panels::TOutputDevicePanel(96, GroupBoxOutputChannel);
    place(InputDevicePanel);
    place(OutputDevicePanel);
    TreeViewInputDevices = InputDevicePanel->TreeViewInputDevices;
    TreeViewOutputDevices = OutputDevicePanel->TreeViewOutputDevices;

    panels::TDevicePanelsFields fields;
    fields.EditInputAudioDeviceStream = &EditInputAudioDeviceStream;
    fields.EditOutputAudioDeviceStream = &EditOutputAudioDeviceStream;
    fields.NoCheckBoxInputDeviceEnableUpdate = &NoCheckBoxInputDeviceEnableUpdate;
    fields.NOEqualizerEnableCheckBoxUpdate = &NOEqualizerEnableCheckBoxUpdate;
    fields.NoVSTDSPPluginItemAssign = &NoVSTDSPPluginItemAssign;
    fields.PeakInputHDSP = &PeakInputHDSP;
    fields.PeakOutputHDSP = &PeakOutputHDSP;
    const panels::TDevicePanelsGroups groups{GroupBoxInputChannel, GroupBoxOutputChannel, GroupBoxRecording, GroupBoxEQ,
                                             GroupBoxVSTPlugins};
    // The window runs TimerUI and the show and minimise steps itself.
    DevicePanels = new panels::TDevicePanels(InputDevicePanel, OutputDevicePanel, groups, this, fields, false, this);
    DevicePanels->SetPeakSettings(&ShowPeakInput, &ShowPeakOutput);
    DevicePanels->SetTreeHandlersAttached(false);

    panels::TDevicePanelsHooks &hooks = DevicePanels->Hooks;
    hooks.ShowRecordingSettings = [this](TAudioDeviceStream &stream) {
        if (RecordingPanel) RecordingPanel->ShowInputStream(&stream);
    };
    hooks.SetRecordingChannelEntries = [this](const QStringList &entries) {
        if (RecordingPanel) RecordingPanel->FillChannelsList(entries.contains(QStringLiteral("Multi-channel")));
    };
    hooks.StartVisualisation = [this] { StartVisualisation(); };
    hooks.StopVisualisation = [this] { StopVisualisation(); };
    hooks.StopVisualisationWaveform = [this] { StopVisualisationWaveform(); };
    hooks.DefaultSampleRateIndex = [this] {
        return FormSettings() ? FormSettings()->ComboBoxDefaultSampleRate->currentIndex() : 0;
    };
    RecordingInputTree = [this]() -> const TDeviceTree * { return &DevicePanels->Trees.InputTree; };
}

void TFormMain::ListInputDevices()
{
    QList<QIcon> images;
    // A node shows its picture as it is also when selected (the style would tint it) and while
    // a recording has the trees disabled (the style would grey it, and the red mark of the
    // recording devices would be lost).
    for (const QPixmap &p : ImageListInputIcons.Items) {
        QIcon icon(p);
        icon.addPixmap(p, QIcon::Selected);
        icon.addPixmap(p, QIcon::Disabled);
        images << icon;
    }
    DevicePanels->SetImageList(images);
    if (SwitchImages.Count() >= 2)
        InputDevicePanel->scCheckBoxInputDeviceEnable->setPictures(SwitchImages.Items[0], SwitchImages.Items[1]);

    TDiscoveryOptions options;
    options.HideInputWASAPIDevices = HideInputWASAPIDevices;
    options.HideInputASIODevices = HideInputASIODevices;
    options.HideOutputWASAPIDevices = HideOutputWASAPIDevices;
    options.HideOutputASIODevices = HideOutputASIODevices;
    options.AutomaticallyExpandASIOChannelPairs = FormSettings() && FormSettings()->CheckBoxShowASIOMonoChannels->isChecked();
    options.WindowHandle = static_cast<uint64_t>(winId());
    // Both trees: inputs first, then outputs.
    DevicePanels->ListDevices(options);
}

void TFormMain::ListOutputDevices() {} // listed with the inputs, in that order

void TFormMain::SelectFirstOutputDevice() { DevicePanels->OpenNoOutput(); }

void TFormMain::SelectDefaultSampleRates(int index)
{
    for (QComboBox *list : {InputDevicePanel->ComboBoxInputDeviceSampleRate, OutputDevicePanel->ComboBoxOutputDeviceSampleRate})
        if (index >= 0 && index < list->count()) list->setCurrentIndex(index);
}

void TFormMain::CreateLevelMeters() {} // the panels own InputGR32VU and OutputGR32VU
void TFormMain::FreeLevelMeters() {}

void TFormMain::UpdateInputAudioDeviceStreamVU() { DevicePanels->UpdateInputAudioDeviceStreamVU(); }
void TFormMain::UpdateOutputAudioDeviceStreamVU() { DevicePanels->UpdateOutputAudioDeviceStreamVU(); }
void TFormMain::UpdateInputPeak() { DevicePanels->UpdateInputPeak(); }
void TFormMain::UpdateOutputPeak() { DevicePanels->UpdateOutputPeak(); }
void TFormMain::SetPeakDSP(TInputAudioDeviceStream *stream, uint32_t &handle) { DevicePanels->SetPeakDSP(stream, handle); }
void TFormMain::SetPeakDSP(TOutputAudioDeviceStream *stream, uint32_t &handle) { DevicePanels->SetPeakDSP(stream, handle); }
void TFormMain::RemovePeakDSP(TInputAudioDeviceStream *stream, uint32_t &handle) { DevicePanels->RemovePeakDSP(stream, handle); }
void TFormMain::RemovePeakDSP(TOutputAudioDeviceStream *stream, uint32_t &handle) { DevicePanels->RemovePeakDSP(stream, handle); }

// Each node's deletion closes and frees its device; the ASIO usage records go with the trees.
void TFormMain::ClearDeviceTrees() { DevicePanels->ClearTrees(); }
void TFormMain::FreeASIODevicesUsage() {}

void TFormMain::AttachTreeHandlers()
{
    FTreeHandlersAttached = true;
    DevicePanels->SetTreeHandlersAttached(true);
}

void TFormMain::DetachTreeHandlers()
{
    FTreeHandlersAttached = false;
    DevicePanels->SetTreeHandlersAttached(false);
}

} // namespace velmora
