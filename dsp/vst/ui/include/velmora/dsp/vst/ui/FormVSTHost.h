// Aims: the editor window of a plugin applied to a device stream (TFormVSTHost): the plugin's
// own editor embedded below a top panel with the preset list ("+" saves, "-" deletes) and the
// plugin's program list; window placement and the last preset position remembered per plugin in
// "VST DSP settings.ini", presets as INI files in "VST DSP presets/<effect name>/", both in the
// application-data folder. The effect name becomes a folder and section name only after
// SafeFileNamePart, so a plugin cannot make the window write outside its folders.
//
// The window follows the editor's size when the plugin asks for another one.
// User-interface thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <audiolib/vst.h>

namespace velmora {

class TFormVSTHost : public QWidget {
  Q_OBJECT

public:
  // appDataFolder: where the settings and presets live (with a trailing "/"); empty: the
  // program's application-data folder.
  explicit TFormVSTHost(QWidget *owner, const QString &appDataFolder = QString());
  ~TFormVSTHost() override;

  static constexpr int TopPanelHeight = 70;

  uint32_t VSTHandle = 0;
  BASS_VST_INFO Info{};
  // Called once when the window closes (the owner takes it out of VSTHostForms).
  std::function<void(TFormVSTHost *)> OnClose;

  // Embeds the editor; false when that failed (the message was shown and the window closed).
  bool EmbedEditor();
  void UnEmbedEditor();
  void LoadPresets();
  void LoadSettings();
  void SaveSettings();
  void SavePreset(const QString &name);
  void LoadPreset(const QString &name);

  // The plugin's folder and section name (SafeFileNamePart of the effect name).
  QString EffectName() const;
  QString SettingsFileName() const;
  QString PresetFolder() const;

  QWidget *PanelTop = nullptr;
  QLabel *LabelPreset = nullptr;
  QComboBox *ComboBoxPresets = nullptr;
  QPushButton *ButtonAddPreset = nullptr;
  QPushButton *ButtonDeletePreset = nullptr;
  QLabel *LabelProgram = nullptr;
  QComboBox *ComboBoxPrograms = nullptr;
  QWidget *PanelEditor = nullptr;

  // Handlers.
  void ComboBoxPresetsSelect(int index);
  void ComboBoxProgramsSelect(int index);
  void ButtonAddPresetClick();
  void ButtonDeletePresetClick();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // Closing's work, once: placement, detaching the editor, OnClose.
  void Finish();
  void SetEditorClientSize(int width, int height);
  void FollowEditorSize();

  QString FAppData;
  bool FEmbedded = false;
  bool FClosed = false;
  QTimer FSizeTimer;
  int FEditorWidth = 0, FEditorHeight = 0;
};

} // namespace velmora
