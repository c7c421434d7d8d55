// Aims: the equalizer panel of the main window: the "Enable" box, reset, the preset list with
// its create, delete and save buttons, the bandwidth slider and the eleven band sliders, bound
// to the equalizer of the input being edited, and the preset files behind the list.
//
// A band slider's position is the negative of its gain (the top end is +15 dB). Filling the
// sliders from settings sets EqualizerDisplayUpdating, so that the slider handlers only update
// the labels then and write nothing back.
#include "velmora/ui/FormMain.h"

#include "velmora/app/Folders.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/dsp/EqualizerPresets.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/widgets/TTrackBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace velmora {

namespace {

// Shared by the fill path and the slider handlers. QSlider sends valueChanged for setValue from
// code as well as for a drag, so without this flag loading eleven gains would write half-filled
// slider sets back into the stream being shown.
bool EqualizerDisplayUpdating = false;

// Sets a flag for the life of the object (also when an exception passes).
class TFlagGuard {
public:
  // The destructor clears the flag instead of restoring an earlier value, so two guards on the
  // same flag must not be nested: the inner one would clear it while the outer one still needs it.
  explicit TFlagGuard(bool &flag) : FFlag(flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  // A copy would clear the flag when it dies, while the first guard is still in scope.
  TFlagGuard(const TFlagGuard &) = delete;
  TFlagGuard &operator=(const TFlagGuard &) = delete;

private:
  // Held by reference, so the flag has to outlive the guard.
  bool &FFlag;
};

// Indexed by band, lowest frequency first, in the same order as the sliders and the gain fields. A
// missing entry would compile as a null pointer and leave that column without a caption.
const char *const FrequencyCaptions[TEqualizerSettings::BandCount] = {"31 Hz", "62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 KHz",
                                                                      "2 KHz", "4 KHz", "7 KHz",  "11 KHz", "16 KHz"};
constexpr int MaxEqualizerPresets = 250;

// The parent widget owns the button, so the returned pointer is never deleted here.
QPushButton *SmallButton(QWidget *parent, const char *name, const char *caption, const char *hint, QRect geometry)
{
  auto *b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(QString::fromLatin1(hint));
  b->setGeometry(geometry);
  return b;
}

QLabel *Caption(QWidget *parent, const char *name, const QString &text, QRect geometry, Qt::Alignment align)
{
  auto *l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(geometry);
  l->setAlignment(align);
  return l;
}

// A number with no trailing zeros and the user's decimal separator (2, 0.5, 9.9).
QString OctavesText(int position)
{
  const QLocale locale;
  // Works in tenths of an octave with integers, so no rounding can show up in the text: 25 gives 2
  // and remainder 5, hence "2.5", while 20 leaves no remainder and stays "2". Positions are
  // expected to be non-negative, which the slider's range of 1 to 99 ensures.
  QString text = QString::number(position / 10);
  if (position % 10 != 0)
    text += locale.decimalPoint() + QString::number(position % 10);
  return text;
}

} // namespace

// Needs GroupBoxEQ and DevicePanels to exist, so BuildDevicePanels has to run first: the
// ShowEqualizer hook is stored in its Hooks. Start values are set before the signals are
// connected, so building the panel runs no handler.
void TFormMain::BuildEqualizerPanel()
{
  QGroupBox *g = GroupBoxEQ;
  CheckBoxEqualizerEnable = new QCheckBox(QStringLiteral("Enable"), g);
  CheckBoxEqualizerEnable->setObjectName(QStringLiteral("CheckBoxEqualizerEnable"));
  CheckBoxEqualizerEnable->setGeometry(10, 22, 64, 22);
  ButtonEqualizerReset = SmallButton(g, "ButtonEqualizerReset", "R", "Reset to default values.", {76, 22, 22, 22});
  LabelEqualizerPreset =
      Caption(g, "LabelEqualizerPreset", QStringLiteral("Preset:"), {102, 22, 40, 22}, Qt::AlignLeft | Qt::AlignVCenter);
  ComboBoxEqualizerPresets = new QComboBox(g);
  ComboBoxEqualizerPresets->setObjectName(QStringLiteral("ComboBoxEqualizerPresets"));
  ComboBoxEqualizerPresets->setGeometry(144, 22, 128, 22);
  ComboBoxEqualizerPresets->setEditable(true);
  // Without a completer, a new name that begins like an existing preset is not completed to that
  // preset while it is typed.
  ComboBoxEqualizerPresets->setCompleter(nullptr);
  // Pressing Enter must not add an item: the handlers use a list index directly as an index into
  // EqualizerPresets, so both have to hold the same entries in the same order.
  ComboBoxEqualizerPresets->setInsertPolicy(QComboBox::NoInsert);
  ComboBoxEqualizerPresets->setMaxVisibleItems(32);
  ComboBoxEqualizerPresets->setEditText(QStringLiteral("Default"));
  ButtonEqualizerCreatePreset =
      SmallButton(g, "ButtonEqualizerCreatePreset", "+", "Create new preset with this name.", {276, 22, 22, 22});
  ButtonEqualizerDeletePreset = SmallButton(g, "ButtonEqualizerDeletePreset", "-", "Delete this preset.", {298, 22, 22, 22});
  ButtonEqualizerSavePreset =
      SmallButton(g, "ButtonEqualizerSavePreset", "S", "Save the settings with this preset name.", {320, 22, 22, 22});
  LabelEqualizerBandwith =
      Caption(g, "LabelEqualizerBandwith", QStringLiteral("Bandwith:"), {348, 22, 58, 22}, Qt::AlignLeft | Qt::AlignVCenter);
  TrackBarEqualizerBandwith = new widgets::TTrackBar(Qt::Horizontal, g);
  TrackBarEqualizerBandwith->setObjectName(QStringLiteral("TrackBarEqualizerBandwith"));
  TrackBarEqualizerBandwith->setGeometry(406, 20, 90, 26);
  // Tenths of an octave: 1 is 0.1 and 99 is 9.9. The start value 20 means 2 octaves.
  TrackBarEqualizerBandwith->setRange(1, 99);
  TrackBarEqualizerBandwith->setTickPosition(QSlider::TicksBelow);
  TrackBarEqualizerBandwith->setTickInterval(10);
  TrackBarEqualizerBandwith->setPageStep(10);
  TrackBarEqualizerBandwith->setValue(20);
  TrackBarEqualizerBandwith->SetSelection(0, 20);
  LabelEqualizerBandwithValue = Caption(g, "LabelEqualizerBandwithValue", QStringLiteral("2 oct"), {500, 22, 62, 22},
                                        Qt::AlignLeft | Qt::AlignVCenter);

  GroupBoxEqualizerBands = new QGroupBox(QStringLiteral(" Bands: "), g);
  GroupBoxEqualizerBands->setObjectName(QStringLiteral("GroupBoxEqualizerBands"));
  GroupBoxEqualizerBands->setGeometry(8, 50, 553, 208);
  const int columns = TEqualizerSettings::BandCount;
  // The width stays fractional and each x is rounded separately, so rounding errors do not add up
  // across the row. With 11 bands it is 537 / 11 = 48.8: band 1 starts at 8 + 49 = 57 and band 10
  // at 8 + 488 = 496, ending at 544 inside the 553 wide box.
  const double columnWidth = (553.0 - 16.0) / columns;
  for (int band = 0; band < columns; ++band) {
    const int x = 8 + static_cast<int>(std::lround(band * columnWidth));
    const int w = static_cast<int>(columnWidth);
    LabelEqualizerValue[band] = Caption(GroupBoxEqualizerBands, "LabelEqualizerValue", QStringLiteral("0 dB"),
                                        {x, 20, w, 14}, Qt::AlignHCenter | Qt::AlignVCenter);
    // Replaces the common name given by Caption, so that each label has its own object name.
    LabelEqualizerValue[band]->setObjectName(QStringLiteral("LabelEqualizerValue%1").arg(band));
    auto *bar = new widgets::TTrackBar(Qt::Vertical, GroupBoxEqualizerBands);
    bar->setObjectName(QStringLiteral("TrackBarEqualizer%1").arg(band));
    bar->setGeometry(x + (w - 36) / 2, 36, 36, 150);
    bar->setRange(-15, 15);
    bar->setTickPosition(QSlider::TicksBothSides);
    bar->setTickInterval(5);
    bar->setPageStep(5);
    bar->setValue(0);
    // Tags run one below the band index, from -1 for the first band to 9 for the last. Tag2Bar and
    // Tag2ValueCaption add the one back, so all three must change together.
    bar->Tag = band - 1;
    TrackBarEqualizer[band] = bar;
    LabelEqualizerFrequency[band] = Caption(GroupBoxEqualizerBands, "LabelEqualizerFrequency",
                                            QString::fromLatin1(FrequencyCaptions[band]), {x, 188, w, 14},
                                            Qt::AlignHCenter | Qt::AlignVCenter);
    LabelEqualizerFrequency[band]->setObjectName(QStringLiteral("LabelEqualizerFrequency%1").arg(band));
    connect(bar, &QSlider::valueChanged, this, [this, bar] { TrackBarEqualizerChange(bar); });
  }

  // Showing a device fills the panel from its settings.
  DevicePanels->Hooks.ShowEqualizer = [this](TAudioDeviceStream &stream) { ShowEqualizer(stream); };

  // Connected after the band loop because this handler goes through TrackBarEqualizer[0].
  connect(TrackBarEqualizerBandwith, &QSlider::valueChanged, this, [this] { TrackBarEqualizerBandwithChange(); });
  // Uses clicked, which setChecked does not send, so ShowEqualizer can set the box without running
  // the handler.
  connect(CheckBoxEqualizerEnable, &QCheckBox::clicked, this, [this] { CheckBoxEqualizerEnableClick(); });
  connect(ButtonEqualizerReset, &QPushButton::clicked, this, [this] { ButtonEqualizerResetClick(); });
  connect(ButtonEqualizerCreatePreset, &QPushButton::clicked, this, [this] { ButtonEqualizerCreatePresetClick(); });
  connect(ButtonEqualizerDeletePreset, &QPushButton::clicked, this, [this] { ButtonEqualizerDeletePresetClick(); });
  connect(ButtonEqualizerSavePreset, &QPushButton::clicked, this, [this] { ButtonEqualizerSavePresetClick(); });
  // Uses activated, which is sent for a choice by the user and not for setCurrentIndex. Reloading
  // the list or showing a device therefore does not apply a preset to the stream.
  connect(ComboBoxEqualizerPresets, &QComboBox::activated, this, [this](int index) { ComboBoxEqualizerPresetsSelect(index); });
}

QString TFormMain::EqualizerPresetFolder()
{
  // An empty result means there is no music folder, and LoadEqualizerPresets then leaves the list
  // empty. Otherwise the path ends in a slash, so callers append the file name directly.
  const QString music = GetMusicDataFolder();
  return music.isEmpty() ? QString() : music + QStringLiteral("Equalizer presets/");
}

widgets::TTrackBar *TFormMain::Tag2Bar(int tag) const
{
  // Tag -1 gives band 0 and tag 9 gives band 10; a tag outside that range gives null, which
  // ChangeEqualizer accepts.
  const int band = tag + 1;
  return band >= 0 && band < TEqualizerSettings::BandCount ? TrackBarEqualizer[band] : nullptr;
}

QLabel *TFormMain::Tag2ValueCaption(int tag) const
{
  const int band = tag + 1;
  return band >= 0 && band < TEqualizerSettings::BandCount ? LabelEqualizerValue[band] : nullptr;
}

// Common end point for slider moves, bandwidth changes and preset choices. The display part runs
// on each call with a bar; the stream part needs a stream and no fill in progress. Since it copies
// all sliders and the bandwidth, not just the given bar, a caller may pass any bar to push the
// whole panel.
void TFormMain::ChangeEqualizer(widgets::TTrackBar *bar, TAudioDeviceStream *stream)
{
  if (!bar)
    return;
  // 1.-2. The selection from 0 to the position, and the gain label.
  const int position = bar->value();
  // The lower bound must come first on either side of zero: position -6 selects -6 to 0 and reads
  // "6 dB", position 4 selects 0 to 4 and reads "-4 dB".
  bar->SetSelection(std::min(0, position), std::max(0, position));
  if (QLabel *caption = Tag2ValueCaption(bar->Tag))
    caption->setText(QString::number(-position) + QStringLiteral(" dB"));
  // 3.
  if (EqualizerDisplayUpdating || !stream)
    return;
  // 4. Every slider into the stream's settings, then the effect.
  ApplyEqualizerToPreset(stream->EqualizerSettings);
  // Changing EqualizerSettings alone only stores the values; this call hands them to the effect.
  stream->ApplyEqualizer();
}

void TFormMain::TrackBarEqualizerChange(widgets::TTrackBar *bar) { ChangeEqualizer(bar, EditInputAudioDeviceStream); }

void TFormMain::TrackBarEqualizerBandwithChange()
{
  const int position = TrackBarEqualizerBandwith->value();
  TrackBarEqualizerBandwith->SetSelection(0, position);
  LabelEqualizerBandwithValue->setText(OctavesText(position) + QStringLiteral(" oct."));
  // Passing the first band's slider sends the new bandwidth to the stream by the common path,
  // which also respects EqualizerDisplayUpdating. The band itself does not change.
  TrackBarEqualizerChange(TrackBarEqualizer[0]);
}

void TFormMain::CheckBoxEqualizerEnableClick()
{
  // BuildDevicePanels gives the device panels a pointer to this same flag, so it must remain a
  // member that lives as long as they do.
  if (NOEqualizerEnableCheckBoxUpdate)
    return;
  const TFlagGuard guard(NOEqualizerEnableCheckBoxUpdate);
  TAudioDeviceStream *stream = EditInputAudioDeviceStream;
  if (stream && stream->Initialized()) {
    stream->EqualizerSettings.Enabled = CheckBoxEqualizerEnable->isChecked();
    stream->ApplyEqualizer();
  } else if (stream) {
    // Qt has already ticked or unticked the box when clicked arrives, so a refused click has to be
    // undone by hand.
    CheckBoxEqualizerEnable->setChecked(false);
    MessageDlg(this, TMsgDlgType::Error, QStringLiteral("Please first enable the selected input or output audio device."));
  } else {
    CheckBoxEqualizerEnable->setChecked(false);
    MessageDlg(this, TMsgDlgType::Error, QStringLiteral("Please first select an input or output audio device."));
  }
}

// Each slider that really moves applies its change to the stream at once. The preset choice and
// the "Enable" box stay as they are.
void TFormMain::ButtonEqualizerResetClick()
{
  for (widgets::TTrackBar *bar : TrackBarEqualizer)
    bar->setValue(0);
  TrackBarEqualizerBandwith->setValue(20);
  // setValue sends no signal when the value is already 20, so this direct call makes sure the
  // label and the stream are brought up to date in that case too.
  TrackBarEqualizerBandwithChange();
}

// Only fills the display; no stream is written while the guard lives. A caller that wants the
// values heard must call ChangeEqualizer afterwards, as the preset list does.
void TFormMain::ApplyPresetToEqualizer(const TEqualizerSettings &settings)
{
  const TFlagGuard guard(EqualizerDisplayUpdating);
  // Rounded, not cut off: 0.7 held as a float times 10 is slightly below 7 and would otherwise
  // land on position 6.
  TrackBarEqualizerBandwith->setValue(static_cast<int>(std::lround(static_cast<double>(settings.Bandwith) * 10.0)));
  for (int band = 0; band < TEqualizerSettings::BandCount; ++band)
    TrackBarEqualizer[band]->setValue(-settings.BandGain(band));
}

// The reverse of ApplyPresetToEqualizer: position 20 becomes 2.0 octaves and position -6 a gain of
// 6. Enabled, and a preset's name and file name, are left untouched.
void TFormMain::ApplyEqualizerToPreset(TEqualizerSettings &preset) const
{
  preset.Bandwith = static_cast<float>(TrackBarEqualizerBandwith->value()) / 10.0f;
  for (int band = 0; band < TEqualizerSettings::BandCount; ++band)
    preset.BandGainField(band) = -TrackBarEqualizer[band]->value();
}

int TFormMain::FindEqualizerPresetIndexByValues(const TEqualizerSettings &settings) const
{
  for (size_t i = 0; i < EqualizerPresets.size(); ++i) {
    const TEqualizerPreset &p = *EqualizerPresets[i];
    // Compares exactly, bandwidth included, and ignores Enabled. When several presets hold the
    // same values, the first in the list wins; -1 means that none matches.
    bool same = p.Bandwith == settings.Bandwith;
    for (int band = 0; same && band < TEqualizerSettings::BandCount; ++band)
      same = p.BandGain(band) == settings.BandGain(band);
    if (same)
      return static_cast<int>(i);
  }
  return -1;
}

void TFormMain::ComboBoxEqualizerPresetsSelect(int index)
{
  if (index < 0 || index >= static_cast<int>(EqualizerPresets.size()))
    return;
  // The guard inside has ended when this returns, so the ChangeEqualizer call below can write the
  // complete preset to the stream in one step instead of once per slider.
  ApplyPresetToEqualizer(*EqualizerPresets[static_cast<size_t>(index)]);
  if (EditInputAudioDeviceStream)
    ChangeEqualizer(TrackBarEqualizer[0], EditInputAudioDeviceStream);
}

void TFormMain::FreeEqualizerPresets()
{
  // References into the old list must not be used after this, which also applies to callers of
  // LoadEqualizerPresets.
  EqualizerPresets.clear();
  ComboBoxEqualizerPresets->clear();
}

void TFormMain::LoadEqualizerPresets()
{
  FreeEqualizerPresets();
  const QString folder = EqualizerPresetFolder();
  if (folder.isEmpty())
    return;
  EqualizerPresets = LoadEqualizerPresetFolder(folder);
  for (const auto &preset : EqualizerPresets)
    ComboBoxEqualizerPresets->addItem(preset->Name);
  // Adding the first item to an empty combo box makes it current. Without this reset the box would
  // name a preset whose values the sliders may not have.
  ComboBoxEqualizerPresets->setCurrentIndex(-1);
}

void TFormMain::LoadEqualizerPreset(const QString &fileName, TEqualizerPreset &preset)
{
  LoadEqualizerPresetFile(fileName, preset);
}

bool TFormMain::SaveEqualizerPreset(const QString &fileName, TEqualizerPreset &preset)
{
  return SaveEqualizerPresetFile(fileName, preset);
}

void TFormMain::EqualizerCreatePreset()
{
  // Copied before the reload, which empties the box and its edit text; the name is needed again
  // afterwards to select the new entry.
  const QString name = ComboBoxEqualizerPresets->currentText();
  // 1.
  if (name.isEmpty() || name == QStringLiteral("Default")) {
    MessageDlg(this, TMsgDlgType::Warning, QStringLiteral("First please enter a new preset name."));
    return;
  }
  // 2.
  if (ComboBoxEqualizerPresets->count() > MaxEqualizerPresets) {
    MessageDlg(this, TMsgDlgType::Error, QStringLiteral("No more free equalizer preset slots."));
    return;
  }
  // 3. The list's own lookup ignores letter case.
  const QString fileName = EqualizerPresetFolder() + ReplaceInvalidFileNameChars(name) + QStringLiteral(".ini");
  // The file check also catches a different name that turns into the same file name once its
  // invalid characters are replaced.
  if (ComboBoxEqualizerPresets->findText(name, Qt::MatchFixedString) >= 0 || QFile::exists(fileName)) {
    MessageDlg(this, TMsgDlgType::Error,
               QStringLiteral("An equalizer preset with this name already exists.\nPlease enter a different preset name!"));
    return;
  }
  // 4.
  TEqualizerPreset preset;
  preset.FileName = fileName;
  preset.Name = name;
  ApplyEqualizerToPreset(preset);
  // The result is not needed here: step 3 found no such file, so its presence afterwards shows
  // that it was created.
  SaveEqualizerPreset(fileName, preset);
  // 5.
  if (QFile::exists(fileName))
    MessageDlg(this, TMsgDlgType::Information, QStringLiteral("Equalizer preset created: ") + name);
  else
    MessageDlg(this, TMsgDlgType::Error, QStringLiteral("Error while creating equalizer preset: ") + name);
  // 6.
  LoadEqualizerPresets();
  // Selects the entry read back from disk, since the local preset is discarded. The sliders
  // already show its values; if the name is not found, the index is -1 and nothing is selected.
  ComboBoxEqualizerPresets->setCurrentIndex(ComboBoxEqualizerPresets->findText(name, Qt::MatchFixedString));
}

void TFormMain::EqualizerSavePreset()
{
  const int index = ComboBoxEqualizerPresets->currentIndex();
  if (index < 0 || index >= static_cast<int>(EqualizerPresets.size())) {
    // With no listed preset current, saving becomes creating, with all of its checks on the typed
    // name.
    EqualizerCreatePreset();
    return;
  }
  TEqualizerPreset &preset = *EqualizerPresets[static_cast<size_t>(index)];
  ApplyEqualizerToPreset(preset);
  SaveEqualizerPreset(preset.FileName, preset);
  if (QFile::exists(preset.FileName))
    MessageDlg(this, TMsgDlgType::Information, QStringLiteral("Equalizer preset saved: ") + preset.Name);
}

void TFormMain::EqualizerDeletePreset()
{
  const int index = ComboBoxEqualizerPresets->currentIndex();
  if (index < 0 || index >= static_cast<int>(EqualizerPresets.size())) {
    MessageDlg(this, TMsgDlgType::Error, QStringLiteral("Please select an equalizer preset from the list first."));
    return;
  }
  const TEqualizerPreset &preset = *EqualizerPresets[static_cast<size_t>(index)];
  const QString name = preset.Name;
  if (QFile::remove(preset.FileName))
    MessageDlg(this, TMsgDlgType::Information, QStringLiteral("Successfully deleted equalizer preset: ") + name);
  else
    MessageDlg(this, TMsgDlgType::Error, QStringLiteral("Error while deleting equalizer preset: ") + name);
  // Runs after a failed removal too, so the list again shows what the folder holds. The preset
  // reference above is no longer valid past this point.
  LoadEqualizerPresets();
}

// Reached through the DevicePanels hook when a device is shown. It reads the stream's settings and
// changes only the widgets; settings that match no preset leave the list without a selection.
void TFormMain::ShowEqualizer(TAudioDeviceStream &stream)
{
  ApplyPresetToEqualizer(stream.EqualizerSettings);
  ComboBoxEqualizerPresets->setCurrentIndex(FindEqualizerPresetIndexByValues(stream.EqualizerSettings));
  CheckBoxEqualizerEnable->setChecked(stream.EqualizerSettings.Enabled);
}

} // namespace velmora
