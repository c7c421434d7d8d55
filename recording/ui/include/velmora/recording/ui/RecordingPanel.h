// Aims: the recording panel of the main window (inside its group box " Recording: "): file name and
// presets, format, sample rate, bit depth, channels and bit rate of the input being edited, the
// start/stop button with its checks, and the once-a-second readouts of a running recording.
// It acts on the input stream the main window edits and reaches the rest of the window only
// through TRecordingPanelHost, so that it is created and tested on its own.
//
// User-interface thread only.
#pragma once

#include <QWidget>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "velmora/engine/AudioDevice.h"
#include "velmora/engine/DeviceTree.h"
#include "velmora/recording/RecordingInhibitor.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace velmora {

// True from a start made on the panel until that recording stops; the waveform view draws in
// its recording colours meanwhile.
inline bool RecordingInProgress = false;

struct TRecordingPanelHost {
    // The input stream selected in the input tree, or nullptr.
    std::function<TAudioDeviceStream *()> EditInputAudioDeviceStream;
    // The input tree: the record-all device's sources and the count of running recordings.
    std::function<const TDeviceTree *()> InputTree;
    // Enables or disables the two device trees and the output sample-rate selector.
    std::function<void(bool)> SetDeviceSelectionEnabled;
    // Refreshes the device icons that mark recording devices.
    std::function<void()> RefreshDeviceIcons;
    // The Options menu items "Prevent System Going To Sleep When Recording" and "Prevent System
    // Display Turn Off When Recording" (may be null).
    QAction *PreventSystemGoingToSleep = nullptr;
    QAction *PreventSystemDisplayTurnOff = nullptr;
    // The settings file that holds the file-name presets.
    QString SettingsFileName;
    // The window's list of file-name presets; null: the panel keeps its own.
    QStringList *FileNamePresets = nullptr;
};

class TFormEditFileNamePresets;

class TRecordingPanel : public QWidget {
    Q_OBJECT
public:
    enum class TMessageKind { Warning, Error };

    // A group box as parent gets the panel as its whole content.
    explicit TRecordingPanel(TRecordingPanelHost host, QWidget *parent = nullptr);
    ~TRecordingPanel() override;

    // The record button's images: 0 idle, 1 recording.
    void SetRecordButtonImages(const QIcon &idle, const QIcon &recording);

    // Toggles the recording of `stream`: stops it when it records, else checks the panel's
    // settings and starts it.
    void RecordDeviceStream(TAudioDeviceStream *stream);
    // The record button: RecordDeviceStream on the edited input, then the inhibitors.
    void RecordButtonClick();
    // One handler for the six format buttons: the extension in the edit and the edited
    // stream's encoder.
    void RadioButtonClick();
    // Refreshes the four readouts (nothing unless the edited stream records).
    void UpdateInputRecordingStatus();
    // Shows `stream`'s recording settings and state (the main window calls it when another
    // input is edited): the channel list for its kind, the selections, the button, readouts.
    void ShowInputStream(TAudioDeviceStream *stream);
    // Fills the channel list for the record-all device or for every other input.
    void FillChannelsList(bool recordAll);

    // File-name presets, kept in the settings file (the host's list when it gives one).
    QStringList &FileNamePresets() { return *FFileNamePresets; }
    void LoadFileNamePresets();
    void SaveFileNamePresets();
    // The presets menu of the "▼" button, filled afresh.
    void FillPresetsMenu();
    QMenu *PresetsMenu() const { return FPresetsMenu; }
    void FileNameMenuPresetClick(const QString &caption);
    // Opens the presets editor (not modal); it frees itself when closed.
    TFormEditFileNamePresets *OpenPresetsEditor();
    // The save dialog of the "..." button.
    void SaveDialogClick();

    // Brings the sleep and screen-saver inhibitors in line with the running recordings.
    void UpdateInhibitors();
    recording::RecordingInhibitor &Inhibitor() { return FInhibitor; }

    // Where messages and the AAC/MP4 hint go; tests replace them.
    std::function<void(TMessageKind, const QString &)> ShowMessage;
    std::function<void()> ShowAACHint;
    // Whether the external AAC/MP4 encoder program exists (program folder + "Encoders/faac").
    std::function<bool()> ExternalAACEncoderPresent;

    // Controls, for the main window and for tests.
    QLineEdit *EditInputRecordingFileName = nullptr;
    QToolButton *ButtonSaveDialog = nullptr;
    QToolButton *ButtonPresetsMenu = nullptr;
    QToolButton *ButtonPresetsEditor = nullptr;
    QRadioButton *RadioButtonWAV = nullptr;
    QRadioButton *RadioButtonOpus = nullptr;
    QRadioButton *RadioButtonFLAC = nullptr;
    QRadioButton *RadioButtonMP3 = nullptr;
    QRadioButton *RadioButtonOGG = nullptr;
    QRadioButton *RadioButtonAACMP4 = nullptr;
    QComboBox *ComboBoxSampleRate = nullptr;
    QComboBox *ComboBoxBitDepth = nullptr;
    QComboBox *ComboBoxChannels = nullptr;
    QComboBox *ComboBoxBitRate = nullptr;
    QToolButton *ButtonRecord = nullptr;
    QLabel *LabelTimeElapsed = nullptr;
    QLabel *LabelRemainingSpace = nullptr;
    QLabel *LabelOutputFileSize = nullptr;
    QLabel *LabelAverageBitRate = nullptr;

signals:
    // A recording started or stopped from the panel (the main window refreshes what depends
    // on it).
    void RecordingStateChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    // Keeps the controls whose texts change at the width of their longest text.
    void keepWidths();
    void setRecordButton(bool recording);
    void resetReadouts();
    void applySelectionsTo(TAudioDeviceRecording &recording);
    void writeSelection(const std::function<void(TAudioDeviceRecording &)> &write);
    void onRecordingStopped(TAudioDeviceStream *stream);
    void onRecordingFailed(TAudioDeviceStream *stream, const QString &message);
    QRadioButton *selectedRadioButton() const;
    TEncodingPresetType presetTypeOf(QRadioButton *button) const;
    bool fillRecordAllSources(TAudioDeviceStream *stream);

    TRecordingPanelHost FHost;
    QStringList FOwnFileNamePresets;
    QStringList *FFileNamePresets = &FOwnFileNamePresets;
    recording::RecordingInhibitor FInhibitor;
    QMenu *FPresetsMenu = nullptr;
    QGroupBox *FFormatBox = nullptr;
    QVBoxLayout *FButtonColumn = nullptr;
    QIcon FIdleIcon, FRecordingIcon;
    bool FChannelsRecordAll = false;
    // The stream a recording was started on here (trees stay disabled while it records).
    TAudioDeviceStream *FRecordingStream = nullptr;
};

} // namespace velmora
