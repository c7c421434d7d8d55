// Aims: the settings dialog. It is created before the main window and lives for the whole run;
// its controls are the program's settings in memory, which other parts read directly
// (default sample rate, ASIO channel pairs, plugin folder, visualisation options).
// User-interface thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace velmora {

class ISettingsHost;
class TPathmoorDialog;

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    // Creates the controls, scales the dialog, fills the style list and loads every setting
    // (FormCreate).
    explicit TFormSettings(QWidget *parent = nullptr);
    ~TFormSettings() override;

    void SetHost(ISettingsHost *host) { FHost = host; }

    void LoadSettings();
    void SaveSettings();
    void LoadStateSettings();
    void SaveStateSettings();
    void GetStyles();
    // Moves "Windows (default)" to the top of the style list.
    void MoveDefaultStyleToTop();

    // Handlers.
    void Button1Click(); // "Save"
    void Button2Click(); // "Cancel"
    void Button3Click(); // "..." of the plugin folder
    void Button4Click(); // "Reset to defaults"
    void ComboBoxStylesSelect(int index);

    // The device sample rate of a list position (44100 … 384000 Hz).
    static int SampleRateOfPosition(int position);

    // Controls (their state is the setting).
    QGroupBox *GroupBoxSettings = nullptr;
    QCheckBox *CheckBoxShowASIOMonoChannels = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *ComboBoxDefaultSampleRate = nullptr;
    QRadioButton *RadioButtonModern = nullptr;
    QRadioButton *RadioButtonClassic = nullptr;
    QComboBox *ComboBoxWaveformTheme = nullptr;
    QComboBox *ComboBoxMode = nullptr;
    QCheckBox *CheckBoxWASAPIEvent = nullptr;
    QCheckBox *CheckBoxWASAPIExclusive = nullptr;
    QSpinBox *SpinEditWASAPIBufferSize = nullptr;
    QPushButton *Button4 = nullptr;
    QComboBox *ComboBoxDisplayScaling = nullptr;
    QComboBox *ComboBoxStyles = nullptr;
    QLineEdit *EditVSTDSPFolder = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    TPathmoorDialog *PathmoorDialogFolder = nullptr;

    static constexpr int DesignClientWidth = 467;
    static constexpr int DesignClientHeight = 499;

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void BuildControls();
    void FormShow();
    void FormActivate();
    void CopyWASAPIControls();
    QString DefaultPluginFolder() const;
    ISettingsHost *FHost = nullptr;
};

} // namespace velmora
