// Aims: the plugin editor window: embedding, programs, presets, placement and closing.
#include "velmora/dsp/vst/ui/FormVSTHost.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "velmora/app/Folders.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/dsp/vst/PluginFPU.h"
#include "velmora/dsp/vst/SafeFileNamePart.h"
#include "velmora/dsp/vst/VSTDSPPluginsManagement.h"

namespace velmora {

// Puts a plugin's own editor in a window, under a panel for choosing presets and programs. After
// construction the creator sets VSTHandle and Info, since file and section names come from Info,
// and then calls EmbedEditor. That sizes the window, attaches the editor, fills both lists,
// restores the placement and starts a timer that keeps the window at the editor's size. The
// panel's handlers move parameter values between the plugin and its INI files. Closing and
// destruction both lead to Finish, which does its work once.
TFormVSTHost::TFormVSTHost(QWidget *owner, const QString &appDataFolder)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FAppData(appDataFolder) {
  setObjectName(QStringLiteral("FormVSTHost"));
  // close() therefore also deletes the window, so it must be created with new, and whoever keeps a
  // pointer has to drop it when the window closes.
  setAttribute(Qt::WA_DeleteOnClose);
  if (owner)
    setWindowIcon(owner->windowIcon());
  resize(381, 296);

  PanelTop = new QWidget(this);
  PanelTop->setObjectName(QStringLiteral("PanelTop"));
  PanelTop->setGeometry(0, 0, width(), TopPanelHeight);
  LabelPreset = new QLabel(QStringLiteral("Preset:"), PanelTop);
  LabelPreset->setGeometry(8, 10, 56, 21);
  ComboBoxPresets = new QComboBox(PanelTop);
  ComboBoxPresets->setObjectName(QStringLiteral("ComboBoxPresets"));
  ComboBoxPresets->setEditable(true);
  ComboBoxPresets->setMaxVisibleItems(32);
  // Otherwise Enter would add the typed text as an entry with no preset file behind it.
  ComboBoxPresets->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxPresets->setCompleter(nullptr);
  ComboBoxPresets->setGeometry(64, 8, 240, 23);
  ButtonAddPreset = new QPushButton(QStringLiteral("+"), PanelTop);
  ButtonAddPreset->setObjectName(QStringLiteral("ButtonAddPreset"));
  ButtonAddPreset->setToolTip(QStringLiteral("Create new preset with this name."));
  ButtonAddPreset->setGeometry(308, 8, 30, 23);
  ButtonDeletePreset = new QPushButton(QStringLiteral("-"), PanelTop);
  ButtonDeletePreset->setObjectName(QStringLiteral("ButtonDeletePreset"));
  ButtonDeletePreset->setToolTip(QStringLiteral("Delete this preset."));
  ButtonDeletePreset->setGeometry(342, 8, 30, 23);
  LabelProgram = new QLabel(QStringLiteral("Program:"), PanelTop);
  LabelProgram->setGeometry(8, 40, 56, 21);
  ComboBoxPrograms = new QComboBox(PanelTop);
  ComboBoxPrograms->setObjectName(QStringLiteral("ComboBoxPrograms"));
  ComboBoxPrograms->setMaxVisibleItems(32);
  ComboBoxPrograms->setGeometry(64, 38, 308, 23);

  PanelEditor = new QWidget(this);
  PanelEditor->setObjectName(QStringLiteral("PanelEditor"));
  PanelEditor->setAttribute(Qt::WA_NativeWindow); // the plugin's editor is its X11 child
  PanelEditor->setGeometry(0, TopPanelHeight, width(), height() - TopPanelHeight);

  // activated fires only for a choice made by the user, so EmbedEditor and LoadSettings can select
  // entries without loading a preset or switching the program.
  connect(ComboBoxPresets, qOverload<int>(&QComboBox::activated), this, &TFormVSTHost::ComboBoxPresetsSelect);
  connect(ComboBoxPrograms, qOverload<int>(&QComboBox::activated), this, &TFormVSTHost::ComboBoxProgramsSelect);
  connect(ButtonAddPreset, &QPushButton::clicked, this, &TFormVSTHost::ButtonAddPresetClick);
  connect(ButtonDeletePreset, &QPushButton::clicked, this, &TFormVSTHost::ButtonDeletePresetClick);
  FSizeTimer.setInterval(100);
  connect(&FSizeTimer, &QTimer::timeout, this, &TFormVSTHost::FollowEditorSize);
}

// A window deleted without closing (the owner going away) still detaches the editor.
TFormVSTHost::~TFormVSTHost() { Finish(); }

// FClosed is set before the work, so the destructor's call after a normal close returns at once.
// When the destructor is the first caller, the child widgets still exist, because QWidget deletes
// them only afterwards.
void TFormVSTHost::Finish() {
  if (FClosed)
    return;
  FClosed = true;
  // A window whose editor never embedded was never placed: its position is not kept.
  if (FEmbedded)
    SaveSettings();
  // Must come after the test above, because it clears FEmbedded.
  UnEmbedEditor();
  if (OnClose)
    OnClose(this);
}

QString TFormVSTHost::EffectName() const { return SafeFileNamePart(VSTInfoText(Info.effectName)); }

QString TFormVSTHost::SettingsFileName() const {
  return (FAppData.isEmpty() ? GetAppDataFolder() : FAppData) + QStringLiteral("VST DSP settings.ini");
}

QString TFormVSTHost::PresetFolder() const {
  return (FAppData.isEmpty() ? GetAppDataFolder() : FAppData) + QStringLiteral("VST DSP presets/") + EffectName() +
         QLatin1Char('/');
}

// Takes the plugin's size in device pixels and converts it to Qt's logical units: at a ratio of 2,
// an 800 x 600 editor gets a 400 x 300 panel in a 400 x 370 window. The unconverted size is
// remembered, so that FollowEditorSize compares like with like.
void TFormVSTHost::SetEditorClientSize(int width, int height) {
  FEditorWidth = width;
  FEditorHeight = height;
  const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  const int w = qRound(width / ratio), h = qRound(height / ratio);
  resize(w, h + TopPanelHeight);
  PanelTop->setGeometry(0, 0, w, TopPanelHeight);
  PanelEditor->setGeometry(0, TopPanelHeight, w, h);
}

void TFormVSTHost::FollowEditorSize() {
  BASS_VST_INFO now{};
  if (!VSTHandle || !BASS_VST_GetInfo(VSTHandle, &now))
    return;
  const int w = int(now.editorWidth), h = int(now.editorHeight);
  // A zero size is ignored, and an unchanged one is skipped so that a window resized by the user
  // is not set back at every tick.
  if (w > 0 && h > 0 && (w != FEditorWidth || h != FEditorHeight))
    SetEditorClientSize(w, h);
}

// After false the window has closed and will delete itself, so the caller must not use it again.
bool TFormVSTHost::EmbedEditor() {
  {
    const TPluginFPUScope fpu;
    SetEditorClientSize(int(Info.editorWidth), int(Info.editorHeight));
    setWindowTitle(VSTInfoText(Info.effectName) + QStringLiteral(" - ") + VSTInfoText(Info.productName) +
                   QStringLiteral(" - ") + VSTInfoText(Info.vendorName));
    const WId parent = PanelEditor->winId();
    if (!BASS_VST_EmbedEditor(VSTHandle, reinterpret_cast<void *>(parent))) {
      MessageDlg(this, TMsgDlgType::Information,
                 QStringLiteral("Error embeding VST plugin editor, BASS error code: ") +
                     QString::number(BASS_ErrorGetCode()));
      close();
      return false;
    }
    FEmbedded = true;
  }
  FollowEditorSize(); // the editor may know its size only once open
  ComboBoxPrograms->clear();
  const int programs = BASS_VST_GetProgramCount(VSTHandle);
  for (int i = 0; i < programs; ++i) {
    // A program without a name still gets an entry, because ComboBoxProgramsSelect passes the list
    // index on as the program number.
    const char *name = BASS_VST_GetProgramName(VSTHandle, i);
    ComboBoxPrograms->addItem(name ? QString::fromLocal8Bit(name).trimmed() : QString());
  }
  if (ComboBoxPrograms->count() > 0)
    ComboBoxPrograms->setCurrentIndex(0);
  // The presets have to be listed first: LoadSettings checks the saved index against the number of
  // entries. It also needs the final window size for its default position.
  LoadPresets();
  LoadSettings();
  FSizeTimer.start();
  return true;
}

// A null parent window detaches the editor. The timer stops first, so no later tick resizes the
// window for an editor that is gone.
void TFormVSTHost::UnEmbedEditor() {
  FSizeTimer.stop();
  if (VSTHandle)
    BASS_VST_EmbedEditor(VSTHandle, nullptr);
  FEmbedded = false;
}

void TFormVSTHost::LoadPresets() {
  ComboBoxPresets->clear();
  ComboBoxPresets->addItem(QStringLiteral("Default"));
  const QString folder = PresetFolder();
  QDir().mkpath(folder);
  // LoadSettings restores a position in this list, not a name, so the order must not vary between
  // openings; hence the sort by name.
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
  // Cuts off ".ini": "Warm.ini" has 8 characters, and the first 4 give "Warm".
  for (const QString &file : files)
    ComboBoxPresets->addItem(file.left(file.size() - 4));
}

void TFormVSTHost::LoadSettings() {
  TIniFile ini(SettingsFileName());
  const QString section = EffectName();
  QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QRect monitor = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Without a saved value half of the free space is used: a 1080 high monitor and a 370 high
  // window give 355.
  const int top = ini.ReadInteger(section, QStringLiteral("Top"), (monitor.height() - height()) / 2);
  const int left = ini.ReadInteger(section, QStringLiteral("Left"), (monitor.width() - width()) / 2);
  move(left, top);
  const int index = ini.ReadInteger(section, QStringLiteral("Preset Index"), 0);
  // An index outside the list, such as 5 with 3 entries, selects nothing. A valid one is only
  // shown; the preset's values are not sent to the plugin.
  ComboBoxPresets->setCurrentIndex(index >= 0 && index < ComboBoxPresets->count() ? index : -1);
}

void TFormVSTHost::SaveSettings() {
  TIniFile ini(SettingsFileName());
  const QString section = EffectName();
  ini.WriteInteger(section, QStringLiteral("Top"), pos().y());
  ini.WriteInteger(section, QStringLiteral("Left"), pos().x());
  ini.WriteInteger(section, QStringLiteral("Preset Index"), ComboBoxPresets->currentIndex());
  ini.UpdateFile();
}

void TFormVSTHost::SavePreset(const QString &name) {
  const QString folder = PresetFolder();
  QDir().mkpath(folder);
  TIniFile ini(folder + SafeFileNamePart(name) + QStringLiteral(".ini"));
  const QString section = EffectName();
  ini.EraseSection(section); // an existing preset of that name is replaced whole
  const int count = BASS_VST_GetParamCount(VSTHandle);
  for (int i = 0; i < count; ++i)
    ini.WriteFloat(section, QStringLiteral("Parameter ") + QString::number(i), double(BASS_VST_GetParam(VSTHandle, i)));
  ini.UpdateFile();
}

// Without a file the parameters stay as they are. With one, each of the plugin's parameters is
// set, and a missing key counts as 0: a file holding parameters 0 to 2 sets 3 and 4 of a
// five-parameter plugin to 0.
void TFormVSTHost::LoadPreset(const QString &name) {
  const QString file = PresetFolder() + SafeFileNamePart(name) + QStringLiteral(".ini");
  if (!QFileInfo::exists(file))
    return;
  TIniFile ini(file);
  const QString section = EffectName();
  const int count = BASS_VST_GetParamCount(VSTHandle);
  for (int i = 0; i < count; ++i)
    BASS_VST_SetParam(VSTHandle, i,
                      float(ini.ReadFloat(section, QStringLiteral("Parameter ") + QString::number(i), 0.0)));
}

void TFormVSTHost::ComboBoxPresetsSelect(int) { LoadPreset(ComboBoxPresets->currentText()); }

void TFormVSTHost::ComboBoxProgramsSelect(int index) {
  if (index >= 0)
    BASS_VST_SetProgram(VSTHandle, index);
}

void TFormVSTHost::ButtonAddPresetClick() {
  const QString name = SafeFileNamePart(ComboBoxPresets->currentText());
  // Shows the cleaned name, so that the field matches the file about to be written.
  ComboBoxPresets->setEditText(name);
  SavePreset(name);
}

void TFormVSTHost::ButtonDeletePresetClick() {
  const QString name = ComboBoxPresets->currentText();
  if (MessageDlg(this, TMsgDlgType::Confirmation,
                 QStringLiteral("Really delete preset \"") + name + QStringLiteral("\"?")) != QMessageBox::Yes)
    return;
  QFile::remove(PresetFolder() + SafeFileNamePart(name) + QStringLiteral(".ini"));
  LoadPresets();
  ComboBoxPresets->setCurrentIndex(0);
}

void TFormVSTHost::closeEvent(QCloseEvent *event) {
  Finish();
  event->accept();
}

} // namespace velmora
