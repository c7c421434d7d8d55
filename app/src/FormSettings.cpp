// Aims: the settings dialog: its controls, loading and storing the settings file's keys, and
// its buttons.
#include "velmora/app/FormSettings.h"

#include "velmora/app/Folders.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/Scaling.h"
#include "velmora/app/SettingsHost.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/app/WindowScaling.h"
#include "velmora/engine/WASAPIOptions.h"
#include "velmora/pathmoor/PathmoorDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {
// Builds the settings dialog in code and moves values between its controls, the program-wide
// variables and the settings file. The constructor makes the controls, fills the style list and
// then loads, because loading takes the controls' present values as defaults and looks the stored
// style up in that list. Save writes the state keys, then the dialog's keys, and has the host
// refresh its views. Cancel reads the file back into the controls. A style picked in the list is
// applied at once, before anything is stored.
const QString PluginFolderPlaceholder = QStringLiteral("Please select a folder...");
// The settings file stores the position in this list, not the rate: 96000 is stored as 3. Add new
// rates at the end only, or existing files will select a different rate.
const int SampleRates[] = {44100, 48000, 88200, 96000, 192000, 352800, 384000};

QString WithSlash(QString p)
{
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

// Sized in pixels because the application's scale factor enlarges logical pixels by itself; 8 pt
// is 8 × 96 ÷ 72 = 10.67 pixels, rounded to 11.
QFont DialogFont(bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11); // 8 pt at 96 pixels per inch
    f.setBold(bold);
    return f;
}

QGroupBox *Group(const QString &caption, QWidget *parent)
{
    auto *g = new QGroupBox(caption, parent);
    g->setFont(DialogFont(true));
    return g;
}

// Narrow margins and row gaps let the groups fit into the dialog's fixed height.
QGridLayout *Tight(QGridLayout *g)
{
    g->setContentsMargins(8, 4, 8, 6);
    g->setVerticalSpacing(3);
    return g;
}

// A widget without a font of its own inherits the bold one of its group box, so the normal weight
// is set explicitly. The same pointer comes back, which lets the call wrap a "new" expression.
template <typename W> W *Plain(W *w)
{
    w->setFont(DialogFont(false));
    return w;
}
} // namespace

// Turns a stored list position into a rate. A position outside the list, such as -1 for no
// selection, gives 44100; position 4 gives 192000.
int TFormSettings::SampleRateOfPosition(int position)
{
    if (position < 0 || position >= int(std::size(SampleRates))) return SampleRates[0];
    return SampleRates[position];
}

TFormSettings::TFormSettings(QWidget *parent) : QDialog(parent)
{
    // Must come first: the calls below read and fill these controls.
    BuildControls();
    // FormCreate: scaling (the application's scale factor carries the density), the style
    // list, the dialog's keys and the shut-down keys.
    ScaleFormToDPI(this, DisplayScalingDPI, QSize(DesignClientWidth + 6, DesignClientHeight + 29));
    // Before LoadSettings, which can select the stored style only if the list already holds it.
    GetStyles();
    LoadSettings();
    LoadStateSettings();
}

TFormSettings::~TFormSettings() = default;

QString TFormSettings::DefaultPluginFolder() const { return GetProgramFolder() + QStringLiteral("VST DSP plugins/"); }

// Creates the controls with their starting values. These double as the defaults of LoadSettings,
// so changing one here changes what a user without a settings file gets.
void TFormSettings::BuildControls()
{
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Fixed single border with only the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Child widgets without their own font inherit this bold one, as the Save and Cancel buttons
    // do.
    setFont(DialogFont(true));
    setFixedSize(DesignClientWidth, DesignClientHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 4, 8, 8);
    GroupBoxSettings = Group(QStringLiteral(" Settings: "), this);
    outer->addWidget(GroupBoxSettings, 1);
    auto *v = new QVBoxLayout(GroupBoxSettings);
    v->setSpacing(4);
    v->setContentsMargins(8, 6, 8, 6);

    // Made without a parent, like most controls below; adding it to the layout gives it one, and
    // Qt then deletes it together with the dialog.
    CheckBoxShowASIOMonoChannels =
        Plain(new QCheckBox(QStringLiteral("Automatically expand ASIO channel pairs (display mono channels)")));
    v->addWidget(CheckBoxShowASIOMonoChannels);

    auto *rateRow = new QHBoxLayout;
    Label4 = Plain(new QLabel(QStringLiteral("Default sample rate:")));
    ComboBoxDefaultSampleRate = Plain(new QComboBox);
    // Filled in the order of SampleRates, so that the selected position is also the index
    // SampleRateOfPosition expects.
    for (int r : SampleRates) ComboBoxDefaultSampleRate->addItem(QStringLiteral("%1 Hz").arg(r));
    ComboBoxDefaultSampleRate->setCurrentIndex(0);
    rateRow->addWidget(Label4);
    rateRow->addWidget(ComboBoxDefaultSampleRate, 1);
    v->addLayout(rateRow);

    auto *vis = Group(QStringLiteral(" Visualisation options: "), GroupBoxSettings);
    auto *vg = Tight(new QGridLayout(vis));
    // Both radio buttons end up with the same group box as parent, so Qt keeps them exclusive:
    // checking one clears the other.
    RadioButtonModern = Plain(new QRadioButton(QStringLiteral("Modern")));
    RadioButtonClassic = Plain(new QRadioButton(QStringLiteral("Classic")));
    RadioButtonModern->setChecked(true);
    ComboBoxWaveformTheme = Plain(new QComboBox);
    // The position is what the settings file stores, so the order of these entries is part of the
    // file format; the same holds for the waveform modes below.
    ComboBoxWaveformTheme->addItems({QStringLiteral("Green"), QStringLiteral("Orange"), QStringLiteral("Blue")});
    ComboBoxMode = Plain(new QComboBox);
    ComboBoxMode->addItems({QStringLiteral("Power mode"), QStringLiteral("PCM mode"), QStringLiteral("PCM average mode"),
                            QStringLiteral("PCM stereo mode")});
    vg->addWidget(RadioButtonModern, 0, 0);
    vg->addWidget(RadioButtonClassic, 0, 1);
    vg->addWidget(Plain(new QLabel(QStringLiteral("Waveform color theme:"))), 1, 0);
    vg->addWidget(ComboBoxWaveformTheme, 1, 1);
    vg->addWidget(Plain(new QLabel(QStringLiteral("Waveform mode:"))), 2, 0);
    vg->addWidget(ComboBoxMode, 2, 1);
    v->addWidget(vis);

    auto *was = Group(QStringLiteral(" WASAPI options: "), GroupBoxSettings);
    auto *wg = Tight(new QGridLayout(was));
    CheckBoxWASAPIEvent = Plain(new QCheckBox(QStringLiteral("Event-driven buffering")));
    CheckBoxWASAPIEvent->setChecked(true);
    CheckBoxWASAPIExclusive = Plain(new QCheckBox(QStringLiteral("Exclusive mode")));
    // Its key stays in the settings file as it is; the option itself has no effect here.
    CheckBoxWASAPIExclusive->setEnabled(WASAPIExclusiveAvailable);
    if (!WASAPIExclusiveAvailable)
        CheckBoxWASAPIExclusive->setToolTip(QString::fromLatin1(WASAPIExclusiveUnavailableHint));
    SpinEditWASAPIBufferSize = Plain(new QSpinBox);
    // Set before the value: a new spin box only reaches 99 and would cut 150 down to that. The
    // range also limits what LoadSettings puts in, so a stored 9000 becomes 5000.
    SpinEditWASAPIBufferSize->setRange(1, 5000);
    SpinEditWASAPIBufferSize->setSingleStep(10);
    SpinEditWASAPIBufferSize->setValue(150);
    Button4 = Plain(new QPushButton(QStringLiteral("Reset to defaults")));
    wg->addWidget(CheckBoxWASAPIEvent, 0, 0);
    wg->addWidget(CheckBoxWASAPIExclusive, 0, 1);
    auto *bufRow = new QHBoxLayout;
    bufRow->addWidget(Plain(new QLabel(QStringLiteral("Buffer size:"))));
    bufRow->addWidget(SpinEditWASAPIBufferSize);
    bufRow->addWidget(Plain(new QLabel(QStringLiteral("ms"))));
    bufRow->addStretch(1);
    wg->addLayout(bufRow, 1, 0);
    wg->addWidget(Button4, 1, 1);
    v->addWidget(was);

    auto *ui = Group(QStringLiteral(" User interface: "), GroupBoxSettings);
    auto *ug = Tight(new QGridLayout(ui));
    ComboBoxDisplayScaling = Plain(new QComboBox);
    // The entries must match DisplayScalingValues in number and order, because loading and saving
    // translate between the two by position.
    ComboBoxDisplayScaling->addItems({QStringLiteral("As Windows (default)"), QStringLiteral("100%"), QStringLiteral("125%"),
                                      QStringLiteral("150%"), QStringLiteral("175%"), QStringLiteral("200%")});
    ComboBoxDisplayScaling->setCurrentIndex(0);
    ComboBoxStyles = Plain(new QComboBox);
    ComboBoxStyles->setMaxVisibleItems(32);
    ComboBoxDisplayScaling->setFixedWidth(150);
    ComboBoxStyles->setFixedWidth(150);
    auto note = [](const char *text) {
        auto *l = Plain(new QLabel(QString::fromLatin1(text)));
        l->setWordWrap(true);
        return l;
    };
    ug->addWidget(Plain(new QLabel(QStringLiteral("Scale display:"))), 0, 0);
    ug->addWidget(ComboBoxDisplayScaling, 0, 1);
    ug->addWidget(note("Applying this setting requires restart."), 0, 2);
    ug->addWidget(Plain(new QLabel(QStringLiteral("UI style:"))), 1, 0);
    ug->addWidget(ComboBoxStyles, 1, 1);
    ug->addWidget(note("Select a dark style if needed."), 1, 2);
    ug->setColumnStretch(2, 1);
    ug->addWidget(note("Note that there might be little issues, eg. with VST plugins. Use Windows in this case."), 2, 0, 1, 3);
    v->addWidget(ui);

    auto *vst = Group(QStringLiteral(" VST DSP plugins: "), GroupBoxSettings);
    auto *sg = Tight(new QGridLayout(vst));
    // The placeholder marks a folder that was never set; LoadSettings recognises exactly this text
    // and offers the default folder in its place.
    EditVSTDSPFolder = Plain(new QLineEdit(PluginFolderPlaceholder));
    Button3 = Plain(new QPushButton(QStringLiteral("...")));
    Button3->setFixedWidth(32);
    sg->addWidget(Plain(new QLabel(QStringLiteral("Folder:"))), 0, 0);
    sg->addWidget(EditVSTDSPFolder, 0, 1);
    sg->addWidget(Button3, 0, 2);
    sg->addWidget(Plain(new QLabel(QStringLiteral("Path to the 64 bit VST DSP plugins."))), 1, 1, 1, 2);
    v->addWidget(vst);
    v->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("Save"));
    Button2 = new QPushButton(QStringLiteral("Cancel"));
    // Lets the Enter key trigger Save.
    Button1->setDefault(true);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    outer->addLayout(buttons);

    PathmoorDialogFolder = new TPathmoorDialog(this);
    PathmoorDialogFolder->DialogType = TPathmoorDialog::dtFolder;
    PathmoorDialogFolder->MaxFiles = 100;
    PathmoorDialogFolder->DialogGUID = QStringLiteral("{6F6663C9-73E0-42B0-B0FC-B63CF16A9911}");
    PathmoorDialogFolder->Style = 0;
    PathmoorDialogFolder->ParentWidget = this;

    connect(Button1, &QPushButton::clicked, this, &TFormSettings::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormSettings::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFormSettings::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFormSettings::Button4Click);
    // The signal "activated" comes only from a choice by the user. Selections made in code, as in
    // LoadSettings, therefore do not apply a style.
    connect(ComboBoxStyles, &QComboBox::activated, this, &TFormSettings::ComboBoxStylesSelect);
}

// Fills the list with the built-in styles sorted without regard to letter case, and puts the
// platform look at position 0 under its display name. ComboBoxStylesSelect relies on that
// position.
void TFormSettings::GetStyles()
{
    ComboBoxStyles->clear();
    QStringList names;
    for (const QString &n : StyleNames())
        if (n != PlatformStyleName) names << n;
    names.sort(Qt::CaseInsensitive);
    ComboBoxStyles->addItems(names);
    ComboBoxStyles->insertItem(0, DefaultStyleName);
    ComboBoxStyles->setCurrentIndex(0);
}

// Restores the rule that the default entry stands at position 0, inserting it if it is missing,
// and keeps the user's selection. Calling it again when the entry is already there changes
// nothing.
void TFormSettings::MoveDefaultStyleToTop()
{
    const int i = ComboBoxStyles->findText(DefaultStyleName);
    if (i == 0) return;
    // Read before the removal, since removing the selected entry makes Qt select another one.
    const QString selected = ComboBoxStyles->currentText();
    const bool hadSelection = ComboBoxStyles->currentIndex() >= 0;
    if (i > 0) ComboBoxStyles->removeItem(i);
    ComboBoxStyles->insertItem(0, DefaultStyleName);
    // Selected again by text because positions shift: with the default entry at 5 and the selected
    // style at 2, that style ends up at 3. If nothing was selected before, nothing is selected
    // afterwards.
    ComboBoxStyles->setCurrentIndex(hadSelection ? ComboBoxStyles->findText(selected) : -1);
}

// Publishes the WASAPI controls to the program-wide variables. Exclusive mode stays false while it
// is unavailable, even if the box shows a stored tick.
void TFormSettings::CopyWASAPIControls()
{
    WASAPIEventDriven = CheckBoxWASAPIEvent->isChecked();
    WASAPIExclusive = WASAPIExclusiveAvailable && CheckBoxWASAPIExclusive->isChecked();
    WASAPIBufferSizeMs = SpinEditWASAPIBufferSize->value();
}

// Reads the dialog's keys into the controls. The default passed for a key is the control's present
// value, so a missing key, or an empty settings file name, leaves that control as it is.
void TFormSettings::LoadSettings()
{
    TIniFile ini(GetSettingsFileName());
    CheckBoxShowASIOMonoChannels->setChecked(
        ini.ReadBool(QStringLiteral("ASIO"), QStringLiteral("Automatically expand ASIO channel pairs"), CheckBoxShowASIOMonoChannels->isChecked()));
    // The placeholder must not be taken for a path, so the default plugin folder replaces it;
    // otherwise the present text is the default.
    const QString folderDefault = EditVSTDSPFolder->text() == PluginFolderPlaceholder ? DefaultPluginFolder() : EditVSTDSPFolder->text();
    EditVSTDSPFolder->setText(ini.ReadString(QStringLiteral("Global"), QStringLiteral("VST DSP folder 64 bit"), folderDefault));
    SpinEditWASAPIBufferSize->setValue(ini.ReadInteger(QStringLiteral("WASAPI"), QStringLiteral("Buffer size ms"), SpinEditWASAPIBufferSize->value()));
    CheckBoxWASAPIEvent->setChecked(ini.ReadBool(QStringLiteral("WASAPI"), QStringLiteral("Event driven"), CheckBoxWASAPIEvent->isChecked()));
    // Works on a disabled box too, so the stored tick is kept and SaveSettings writes it back
    // unchanged.
    CheckBoxWASAPIExclusive->setChecked(ini.ReadBool(QStringLiteral("WASAPI"), QStringLiteral("Exclusive"), CheckBoxWASAPIExclusive->isChecked()));

    const int rate = ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("Default sample rate"), ComboBoxDefaultSampleRate->currentIndex());
    // A position outside the list is ignored and the present selection stays: with seven rates, 0
    // to 6 are accepted and 7 is not.
    if (rate >= 0 && rate < ComboBoxDefaultSampleRate->count()) ComboBoxDefaultSampleRate->setCurrentIndex(rate);

    // Both keys are read before either button changes, because checking one clears the other and
    // would alter the default for the second read.
    const bool modern = ini.ReadBool(QStringLiteral("Visualisation"), QStringLiteral("Modern"), RadioButtonModern->isChecked());
    const bool classic = ini.ReadBool(QStringLiteral("Visualisation"), QStringLiteral("Classic"), RadioButtonClassic->isChecked());
    // Modern wins when both are true; when both are false the present choice stays.
    if (modern) RadioButtonModern->setChecked(true);
    else if (classic) RadioButtonClassic->setChecked(true);
    const int theme = ini.ReadInteger(QStringLiteral("Visualisation"), QStringLiteral("Waveform theme"), ComboBoxWaveformTheme->currentIndex());
    if (theme >= 0 && theme < ComboBoxWaveformTheme->count()) ComboBoxWaveformTheme->setCurrentIndex(theme);
    const int mode = ini.ReadInteger(QStringLiteral("Visualisation"), QStringLiteral("Waveform mode"), ComboBoxMode->currentIndex());
    if (mode >= 0 && mode < ComboBoxMode->count()) ComboBoxMode->setCurrentIndex(mode);

    const int current = ComboBoxDisplayScaling->currentIndex();
    // Unlike the lists above, this key holds a value from DisplayScalingValues rather than a
    // position. A value that matches no entry leaves the selection alone.
    const int scaling = ini.ReadInteger(QStringLiteral("Display"), QStringLiteral("Scaling"),
                                        current >= 0 ? DisplayScalingValues[current] : 0);
    for (int i = 0; i < int(std::size(DisplayScalingValues)); ++i)
        if (DisplayScalingValues[i] == scaling) ComboBoxDisplayScaling->setCurrentIndex(i);

    // With nothing selected in the list, the name already in use serves as the default, so it is
    // not replaced by an empty text.
    const QString styleDefault = ComboBoxStyles->currentIndex() >= 0 ? ComboBoxStyles->currentText() : SelectedStyleName;
    SelectedStyleName = ini.ReadString(QStringLiteral("Style"), QStringLiteral("Name"), styleDefault);
    // A name that is not in the list gives -1, which clears the selection; SelectedStyleName still
    // keeps the name.
    ComboBoxStyles->setCurrentIndex(ComboBoxStyles->findText(SelectedStyleName));

    ShowStyleHint = ini.ReadBool(QStringLiteral("Hints"), QStringLiteral("Show style hint"), ShowStyleHint);
    // Last, so that the program-wide variables take the values just loaded, after the spin box has
    // limited them.
    CopyWASAPIControls();
}

// Writes the dialog's keys from the controls as they stand. The style hint dialog calls it as
// well, so it must not depend on this dialog being visible.
void TFormSettings::SaveSettings()
{
    TIniFile ini(GetSettingsFileName());
    ini.WriteBool(QStringLiteral("ASIO"), QStringLiteral("Automatically expand ASIO channel pairs"), CheckBoxShowASIOMonoChannels->isChecked());
    // The stored folder ends with a slash: "/opt/vst" is written as "/opt/vst/".
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("VST DSP folder 64 bit"), WithSlash(EditVSTDSPFolder->text()));
    ini.WriteInteger(QStringLiteral("WASAPI"), QStringLiteral("Buffer size ms"), SpinEditWASAPIBufferSize->value());
    ini.WriteBool(QStringLiteral("WASAPI"), QStringLiteral("Event driven"), CheckBoxWASAPIEvent->isChecked());
    ini.WriteBool(QStringLiteral("WASAPI"), QStringLiteral("Exclusive"), CheckBoxWASAPIExclusive->isChecked());
    ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Default sample rate"), ComboBoxDefaultSampleRate->currentIndex());
    ini.WriteBool(QStringLiteral("Visualisation"), QStringLiteral("Modern"), RadioButtonModern->isChecked());
    ini.WriteBool(QStringLiteral("Visualisation"), QStringLiteral("Classic"), RadioButtonClassic->isChecked());
    ini.WriteInteger(QStringLiteral("Visualisation"), QStringLiteral("Waveform theme"), ComboBoxWaveformTheme->currentIndex());
    ini.WriteInteger(QStringLiteral("Visualisation"), QStringLiteral("Waveform mode"), ComboBoxMode->currentIndex());
    const int sc = ComboBoxDisplayScaling->currentIndex();
    ini.WriteInteger(QStringLiteral("Display"), QStringLiteral("Scaling"), sc >= 0 ? DisplayScalingValues[sc] : 0);
    // Without a selection the key is not written, so a stored name that this list does not know
    // survives a save.
    if (ComboBoxStyles->currentIndex() >= 0)
        ini.WriteString(QStringLiteral("Style"), QStringLiteral("Name"), ComboBoxStyles->currentText());
    ini.WriteBool(QStringLiteral("Hints"), QStringLiteral("Show style hint"), ShowStyleHint);
    ini.UpdateFile();
    CopyWASAPIControls();
}

// Loads program state that has no control in this dialog. The four hide flags fall back to false,
// the other values to what they already hold.
void TFormSettings::LoadStateSettings()
{
    TIniFile ini(GetSettingsFileName());
    HideInputWASAPIDevices = ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Hide input WASAPI devices"), false);
    HideInputASIODevices = ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Hide input ASIO devices"), false);
    HideOutputWASAPIDevices = ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Hide output WASAPI devices"), false);
    HideOutputASIODevices = ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Hide output ASIO devices"), false);
    ShowPeakInput = ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Show peak input device"), ShowPeakInput);
    ShowPeakOutput = ini.ReadBool(QStringLiteral("Global"), QStringLiteral("Show peak output device"), ShowPeakOutput);
    const int vt = ini.ReadInteger(QStringLiteral("Global"), QStringLiteral("Visualization types"), VisualisationType);
    // The range is tested on the int before the conversion; otherwise a stored 256 would wrap to 0
    // and pass as valid.
    if (vt >= 0 && vt <= 3) VisualisationType = uint8_t(vt);
}

// Stores state that lives outside this dialog's controls: collapsed device groups, peak displays,
// visualisation type and the two menu ticks. Without a host, the keys that depend on it are left
// untouched.
void TFormSettings::SaveStateSettings()
{
    TIniFile ini(GetSettingsFileName());
    // The group at position 1 belongs to the WASAPI key and the one at position 2 to the ASIO key,
    // so the order of the trees' top-level items matters. A collapsed group is stored as true; a
    // group that is absent leaves its key unchanged.
    auto writeTree = [&](QTreeWidget *tree, const char *wasapiKey, const char *asioKey) {
        if (!tree) return;
        if (tree->topLevelItemCount() > 1)
            ini.WriteBool(QStringLiteral("Global"), QString::fromLatin1(wasapiKey), !tree->topLevelItem(1)->isExpanded());
        if (tree->topLevelItemCount() > 2)
            ini.WriteBool(QStringLiteral("Global"), QString::fromLatin1(asioKey), !tree->topLevelItem(2)->isExpanded());
    };
    if (FHost) {
        writeTree(FHost->InputDeviceTree(), "Hide input WASAPI devices", "Hide input ASIO devices");
        writeTree(FHost->OutputDeviceTree(), "Hide output WASAPI devices", "Hide output ASIO devices");
    }
    ini.WriteBool(QStringLiteral("Global"), QStringLiteral("Show peak input device"), ShowPeakInput);
    ini.WriteBool(QStringLiteral("Global"), QStringLiteral("Show peak output device"), ShowPeakOutput);
    ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("Visualization types"), VisualisationType);
    if (FHost) {
        ini.WriteBool(QStringLiteral("Global"), QStringLiteral("Prevent system going to sleep when recording"),
                      FHost->PreventSystemGoingToSleepChecked());
        ini.WriteBool(QStringLiteral("Global"), QStringLiteral("Prevent system screensaver when recording"),
                      FHost->PreventSystemDisplayTurnOffChecked());
    }
    ini.UpdateFile();
}

// Stores first and refreshes afterwards, so the host's views are updated when the file and the
// WASAPI variables already hold the new values.
void TFormSettings::Button1Click()
{
    // Finishes with UpdateFile before SaveSettings opens its own object on the same file.
    SaveStateSettings();
    SaveSettings();
    if (FHost) {
        FHost->ApplyUISettings();
        FHost->SpectrumReInitialize();
    }
    accept();
}

// Puts the stored values back into the controls, so that edits do not linger if the same dialog
// object is shown again.
void TFormSettings::Button2Click()
{
    LoadSettings();
    QDialog::reject();
}

void TFormSettings::Button3Click()
{
    const QString folder = EditVSTDSPFolder->text();
    // Only an existing folder becomes the starting point; otherwise the picker keeps the one it
    // had.
    if (QFileInfo(folder).isDir()) PathmoorDialogFolder->InitialDir = folder;
    // Cancelling the picker leaves the text alone. The closing slash is added only when saving.
    if (PathmoorDialogFolder->Execute()) EditVSTDSPFolder->setText(PathmoorDialogFolder->FileName);
}

// Repeats the starting values of BuildControls, so keep the two in step. Only the controls change;
// the variables and the file follow on Save.
void TFormSettings::Button4Click()
{
    CheckBoxWASAPIEvent->setChecked(true);
    CheckBoxWASAPIExclusive->setChecked(false);
    SpinEditWASAPIBufferSize->setValue(150);
}

// Applies the chosen style immediately as a preview and remembers its list name.
void TFormSettings::ComboBoxStylesSelect(int index)
{
    if (index < 0) return;
    SelectedStyleName = ComboBoxStyles->itemText(index);
    // Position 0 shows a display name, while the engine knows the platform look as
    // PlatformStyleName, hence the translation.
    TStyleEngine::Apply(index == 0 ? PlatformStyleName : SelectedStyleName, true, this);
    // After Apply, because the host's colours are derived from the style that is active.
    if (FHost) FHost->ApplyUISettings();
}

void TFormSettings::FormShow() { MoveDefaultStyleToTop(); }

// Selects the current style name again on activation, since the style hint dialog can change it
// while this window is inactive.
void TFormSettings::FormActivate()
{
    if (SelectedStyleName.isEmpty()) return;
    MoveDefaultStyleToTop();
    ComboBoxStyles->setCurrentIndex(ComboBoxStyles->findText(SelectedStyleName));
}

void TFormSettings::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TFormSettings::changeEvent(QEvent *e)
{
    // Qt sends this event on losing activation as well as on gaining it; the second test keeps
    // only the gain.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    QDialog::changeEvent(e);
}

// The close box (and Esc) closes without storing or reloading anything.
void TFormSettings::closeEvent(QCloseEvent *e)
{
    e->accept();
    QDialog::reject();
}

// Esc arrives here and skips the reload that Button2Click does.
void TFormSettings::reject() { QDialog::reject(); }

} // namespace velmora
