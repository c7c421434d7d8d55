// Aims: the equalizer panel of the real main window: the effect it makes on the edited input
// (none while flat, created by the first band off 0 dB, removed again), the slider and label
// values, "Enable" with its two errors, reset, the preset list with create, save and delete and
// their messages, choosing a preset with and without an edited input, the preset shown for a
// device, and the panel's layout at the density the test program runs at.
#include "WindowTestSupport.h"

#include "velmora/app/IniFile.h"
#include "velmora/dsp/EqualizerPresets.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"
#include "velmora/widgets/TTrackBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <audiolib/fx.h>

namespace velmora::window_test {
namespace {

// The area inside a group box's frame, below its title, in the box's coordinates.
QRect GroupBoxInterior(const QGroupBox *box)
{
  // Filled by hand because QGroupBox's own initStyleOption() is protected. The style works out the
  // contents rectangle from the title, alignment and line width, so leaving out the text would
  // give an area that reaches up under the title.
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.lineWidth = 1;
  option.textAlignment = box->alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
}

// Failure text in the form "name at x,y WxH". The position is relative to the widget's parent, so
// it can be compared with GroupBoxInterior() of the box that directly holds the widget.
std::string Describe(const QWidget *w)
{
  const QRect r = w->geometry();
  return w->objectName().toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
         std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// One message box as the window asked for it, recorded by the handler that SetUp() installs.
struct Box {
  TMsgDlgType type;
  QString text;
};

// Runs the window with its message boxes answered by a recording handler, so no test waits for a
// click. The fixture owns the edited input, while the window just points to it, which fixes the
// order of steps in TearDown().
class EqualizerPanel : public MainWindowFixture {
protected:
  void SetUp() override
  {
    // Numbers in the labels follow the default locale. With the C locale 1.5 reads "1.5" on a
    // machine with any regional setting.
    QLocale::setDefault(QLocale::c());
    Start();
    // Installed after Start(), so Shown holds nothing from the window's start. The handler
    // captures this and therefore has to be taken out again before the fixture goes.
    FPrevious = SetMessageDlgHandlerForTesting([this](TMsgDlgType type, const QString &text, QMessageBox::StandardButtons) {
      Shown.push_back({type, text});
      // An information box is answered with Ok, a warning, error or other kind with Cancel.
      return type == TMsgDlgType::Information ? QMessageBox::Ok : QMessageBox::Cancel;
    });
  }
  void TearDown() override
  {
    // The window keeps a raw pointer to the stream, so it is cleared before the stream is freed on
    // the next step.
    if (Window)
      Window->EditInputAudioDeviceStream = nullptr;
    Stream.reset();
    SetMessageDlgHandlerForTesting(std::move(FPrevious));
  }
  // An input that is open: a push stream of its own as source and tap.
  TInputAudioDeviceStream &OpenStream()
  {
    // A second call in one test would free the first stream, and references to it would dangle.
    Stream = std::make_unique<TInputAudioDeviceStream>();
    // A decoding channel is pulled by its reader instead of being played, and a push stream needs
    // no data before an effect can be set on it. At 48000 Hz the highest band, 16 kHz, lies below
    // the 24 kHz limit.
    Stream->SourceChannel = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    Stream->Channel = Stream->SourceChannel;
    EXPECT_NE(Stream->SourceChannel, 0u);
    Window->EditInputAudioDeviceStream = Stream.get();
    return *Stream;
  }
  // Bands run from 0 (31 Hz) to 10 (16 kHz). A slider holds the gain with its sign turned: -6 on
  // the slider means +6 dB, and 3 means -3 dB.
  widgets::TTrackBar *Band(int band) const { return Window->TrackBarEqualizer[band]; }
  // Tests append the file name directly, so the path has to end with a separator.
  QString Folder() const { return TFormMain::EqualizerPresetFolder(); }
  // Changes the text in the edit field and leaves the current index alone, just as typing does.
  // The save test relies on the two being able to differ.
  void TypePresetName(const QString &name) const { Window->ComboBoxEqualizerPresets->setEditText(name); }
  QStringList ListEntries() const
  {
    // Reads the list itself in its shown order. Text that was typed but not created does not
    // appear.
    QStringList r;
    for (int i = 0; i < Window->ComboBoxEqualizerPresets->count(); ++i)
      r << Window->ComboBoxEqualizerPresets->itemText(i);
    return r;
  }
  void ExpectLastBox(TMsgDlgType type, const QString &text)
  {
    // Guards back() against an empty vector. ASSERT leaves this helper but not the calling test,
    // which goes on with its next step. Earlier boxes are not looked at, so a test that cares
    // about their number checks Shown.size().
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown.back().type, type);
    EXPECT_EQ(Shown.back().text, text);
  }
  void MakePreset(const QString &file, const QString &name, float bandwith, int gain1K)
  {
    // Sets one band and the bandwidth, the rest stays at the struct's defaults. The file name and
    // the preset's name are independent. The combo box does not know the new file until
    // LoadEqualizerPresets() is called.
    TEqualizerPreset p;
    p.Name = name;
    p.Bandwith = bandwith;
    p.Equalizer1K = gain1K;
    ASSERT_TRUE(SaveEqualizerPresetFile(Folder() + file, p));
  }

  std::unique_ptr<TInputAudioDeviceStream> Stream;
  // Boxes in the order they appeared. Nothing clears it during a test.
  std::vector<Box> Shown;

private:
  // The handler that was in place before SetUp(), put back by TearDown().
  TMessageDlgHandler FPrevious;
};

} // namespace

TEST_F(EqualizerPanel, StartsFlatWithDefaultShownAndTheCaptionsAndHints)
{
  // As made, before any device is shown; showing one that matches no preset clears the text.
  Window.reset();
  // The old window is destroyed by the reset() above. Assigning alone would build the new window
  // while the old one still lived on the same settings.
  Window = std::make_unique<TFormMain>(Settings.get());
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentText(), QStringLiteral("Default"));
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->maxVisibleItems(), 32);
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->completer(), nullptr);
  // The caption as made has no full stop. Text written after a bandwidth change or a reset has
  // one, as in "2 oct.".
  EXPECT_EQ(Window->LabelEqualizerBandwithValue->text(), QStringLiteral("2 oct"));
  // The bandwidth slider counts tenths of an octave, so 20 stands for 2.0.
  EXPECT_EQ(Window->TrackBarEqualizerBandwith->value(), 20);
  EXPECT_EQ(Window->ButtonEqualizerReset->toolTip(), QStringLiteral("Reset to default values."));
  EXPECT_EQ(Window->ButtonEqualizerCreatePreset->toolTip(), QStringLiteral("Create new preset with this name."));
  EXPECT_EQ(Window->ButtonEqualizerDeletePreset->toolTip(), QStringLiteral("Delete this preset."));
  EXPECT_EQ(Window->ButtonEqualizerSavePreset->toolTip(), QStringLiteral("Save the settings with this preset name."));
  const char *freqs[] = {"31 Hz", "62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 KHz", "2 KHz", "4 KHz", "7 KHz", "11 KHz", "16 KHz"};
  for (int band = 0; band < 11; ++band) {
    EXPECT_EQ(Band(band)->minimum(), -15);
    EXPECT_EQ(Band(band)->maximum(), 15);
    EXPECT_EQ(Band(band)->tickInterval(), 5);
    EXPECT_EQ(Band(band)->tickPosition(), QSlider::TicksBothSides);
    // Tags start at -1, one below the array index: the 31 Hz slider has Tag -1 and the 16 kHz
    // slider Tag 9. Tag2Bar() takes the tag, so both directions are checked here.
    EXPECT_EQ(Band(band)->Tag, band - 1);
    EXPECT_EQ(Window->Tag2Bar(band - 1), Band(band));
    EXPECT_EQ(Window->LabelEqualizerValue[band]->text(), QStringLiteral("0 dB"));
    EXPECT_EQ(Window->LabelEqualizerFrequency[band]->text(), QString::fromLatin1(freqs[band]));
  }
  TInputAudioDeviceStream device;
  // With no preset files made in this test, a single band at 3 dB is enough to match nothing. 2
  // kHz is band 6, hence the label checked below.
  device.EqualizerSettings.Equalizer2K = 3;
  Window->ShowEqualizer(device);
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentIndex(), -1);
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentText(), QString());
  EXPECT_EQ(Window->LabelEqualizerValue[6]->text(), QStringLiteral("3 dB"));
}

TEST_F(EqualizerPanel, AFlatEqualizerHasNoEffectAndTheFirstBandOffZeroMakesIt)
{
  TInputAudioDeviceStream &s = OpenStream();
  // Enabling is accepted on a flat equalizer and stored in the settings, but there is nothing to
  // filter yet, so no effect handle is made.
  Window->CheckBoxEqualizerEnable->click();
  EXPECT_TRUE(s.EqualizerSettings.Enabled);
  EXPECT_EQ(s.EqualizerFX, 0u) << "flat: no effect";

  Band(5)->setValue(-1); // +1 dB at 1 kHz
  ASSERT_NE(s.EqualizerFX, 0u);
  EXPECT_EQ(s.EqualizerSettings.Equalizer1K, 1);
  for (int band = 0; band < 11; ++band) {
    // One effect carries all eleven bands. The first member picks the band to read, and the zeros
    // in the others are overwritten by the call.
    BASS_BFX_PEAKEQ p{band, 0, 0, 0, 0, 0};
    ASSERT_TRUE(BASS_FXGetParameters(s.EqualizerFX, &p)) << band;
    EXPECT_EQ(p.fCenter, TEqualizerSettings::BandCentre(band));
    EXPECT_EQ(p.fBandwidth, 2.0f);
    EXPECT_EQ(p.fQ, 0.0f);
    // Moving one slider leaves the other ten bands present at 0 dB.
    EXPECT_EQ(p.fGain, band == 5 ? 1.0f : 0.0f);
  }
  Band(5)->setValue(0);
  EXPECT_EQ(s.EqualizerFX, 0u) << "flat again: the effect goes";

  // Disabling removes it as well, and settings stay.
  Band(2)->setValue(4);
  // The effect has to exist first, or its absence after the next click would prove nothing about
  // disabling.
  ASSERT_NE(s.EqualizerFX, 0u);
  Window->CheckBoxEqualizerEnable->click();
  EXPECT_FALSE(s.EqualizerSettings.Enabled);
  EXPECT_EQ(s.EqualizerFX, 0u);
  // Slider value 4 was stored as -4 dB and outlives the effect, so enabling again can bring the
  // same curve back.
  EXPECT_EQ(s.EqualizerSettings.Equalizer125, -4);
}

TEST_F(EqualizerPanel, SliderEndsAndBandwidthShowTheirValues)
{
  TInputAudioDeviceStream &s = OpenStream();
  Band(0)->setValue(-15);
  EXPECT_EQ(Window->LabelEqualizerValue[0]->text(), QStringLiteral("15 dB"));
  EXPECT_EQ(s.EqualizerSettings.Equalizer31, 15);
  // The selection marks the stretch between 0 and the thumb. A boost at slider value -15 selects
  // -15 to 0, a cut at 3 ends at 3.
  EXPECT_EQ(Band(0)->SelStart(), -15);
  EXPECT_EQ(Band(0)->SelEnd(), 0);
  Band(10)->setValue(3);
  EXPECT_EQ(Window->LabelEqualizerValue[10]->text(), QStringLiteral("-3 dB"));
  EXPECT_EQ(s.EqualizerSettings.Equalizer16K, -3);
  EXPECT_EQ(Band(10)->SelEnd(), 3);

  Window->TrackBarEqualizerBandwith->setValue(5);
  EXPECT_EQ(Window->LabelEqualizerBandwithValue->text(), QStringLiteral("0.5 oct."));
  // 5 tenths become 0.5, which a float holds exactly, so plain equality is fine.
  EXPECT_EQ(s.EqualizerSettings.Bandwith, 0.5f);
  EXPECT_EQ(Window->TrackBarEqualizerBandwith->SelEnd(), 5);
  Window->TrackBarEqualizerBandwith->setValue(30);
  EXPECT_EQ(Window->LabelEqualizerBandwithValue->text(), QStringLiteral("3 oct."));
  // The user's decimal separator.
  QLocale::setDefault(QLocale(QLocale::German));
  // The label is formatted when the value changes, so the locale has to be switched before this
  // call. 99 gives 9.9 octaves, written with a comma.
  Window->TrackBarEqualizerBandwith->setValue(99);
  EXPECT_EQ(Window->LabelEqualizerBandwithValue->text(), QStringLiteral("9,9 oct."));
  QLocale::setDefault(QLocale::c());

  // "R": flat at 2 octaves, written into the stream.
  Window->ButtonEqualizerReset->click();
  EXPECT_EQ(s.EqualizerSettings.Bandwith, 2.0f);
  EXPECT_TRUE(s.EqualizerSettings.AllGainsZero());
  EXPECT_EQ(Window->LabelEqualizerBandwithValue->text(), QStringLiteral("2 oct."));
}

TEST_F(EqualizerPanel, EnableNeedsAnOpenEditedDevice)
{
  // First error: no input is being edited at all. The box must also uncheck itself again, or it
  // would show a state that no stream has.
  Window->EditInputAudioDeviceStream = nullptr;
  Window->CheckBoxEqualizerEnable->click();
  EXPECT_FALSE(Window->CheckBoxEqualizerEnable->isChecked());
  ExpectLastBox(TMsgDlgType::Error, QStringLiteral("Please first select an input or output audio device."));

  // Second error: an input is chosen, but it was never opened and has no source channel.
  TInputAudioDeviceStream closed;
  Window->EditInputAudioDeviceStream = &closed;
  Window->CheckBoxEqualizerEnable->click();
  // The stream is local and dies at the end of this test, before TearDown() clears the pointer, so
  // the window has to let go of it here.
  Window->EditInputAudioDeviceStream = nullptr;
  EXPECT_FALSE(Window->CheckBoxEqualizerEnable->isChecked());
  EXPECT_FALSE(closed.EqualizerSettings.Enabled);
  ExpectLastBox(TMsgDlgType::Error, QStringLiteral("Please first enable the selected input or output audio device."));
  // Two clicks, two boxes: the check box going back to unchecked does not raise a message of its
  // own.
  EXPECT_EQ(Shown.size(), 2u);
}

TEST_F(EqualizerPanel, CreatingPresetsChecksTheNameAndCleansTheFileName)
{
  // Band 3 is 250 Hz, so the presets created below carry +6 dB there, which the ini file is
  // checked for.
  Band(3)->setValue(-6);
  TypePresetName(QStringLiteral("Default"));
  Window->ButtonEqualizerCreatePreset->click();
  ExpectLastBox(TMsgDlgType::Warning, QStringLiteral("First please enter a new preset name."));
  TypePresetName(QString());
  Window->ButtonEqualizerCreatePreset->click();
  ExpectLastBox(TMsgDlgType::Warning, QStringLiteral("First please enter a new preset name."));

  // The refusal of "Default" is case-sensitive, so the same word in lower case is an ordinary
  // name.
  TypePresetName(QStringLiteral("default"));
  Window->ButtonEqualizerCreatePreset->click();
  ExpectLastBox(TMsgDlgType::Information, QStringLiteral("Equalizer preset created: default"));
  EXPECT_TRUE(QFile::exists(Folder() + "default.ini"));

  TypePresetName(QStringLiteral("Live: Vocals?"));
  Window->ButtonEqualizerCreatePreset->click();
  ExpectLastBox(TMsgDlgType::Information, QStringLiteral("Equalizer preset created: Live: Vocals?"));
  // The colon and the question mark each become an underscore in the file name, while the Name
  // entry inside the file keeps them.
  ASSERT_TRUE(QFile::exists(Folder() + "Live_ Vocals_.ini"));
  const TIniFile ini(Folder() + "Live_ Vocals_.ini");
  EXPECT_EQ(ini.ReadString("Equalizer preset", "Name", {}), QStringLiteral("Live: Vocals?"));
  EXPECT_EQ(ini.ReadInteger("Band", "250 Hz", 0), 6);
  EXPECT_EQ(ListEntries(), (QStringList{"default", "Live: Vocals?"}));
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentText(), QStringLiteral("Live: Vocals?"));
  // The new preset is selected after creation, at its sorted place behind "default".
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentIndex(), 1);

  // Letter case alone does not make another name; nor does a name that cleans to a taken file.
  const QString taken = QStringLiteral("An equalizer preset with this name already exists.\nPlease enter a different preset name!");
  // The first name equals the existing one apart from case. The second differs as text, but "|"
  // and "*" also turn into underscores and lead to the same "Live_ Vocals_.ini", which would be
  // overwritten.
  for (const char *name : {"LIVE: vocals?", "Live| Vocals*"}) {
    TypePresetName(QString::fromLatin1(name));
    Window->ButtonEqualizerCreatePreset->click();
    ExpectLastBox(TMsgDlgType::Error, taken);
  }
  EXPECT_EQ(ListEntries().size(), 2);
}

TEST_F(EqualizerPanel, NoMoreThan250Presets)
{
  // Indexes 0 to 250 make 251 files. Padding the number to three digits, as in "Preset 007", keeps
  // the names in numeric order when sorted.
  for (int i = 0; i < 251; ++i)
    MakePreset(QStringLiteral("p%1.ini").arg(i), QStringLiteral("Preset %1").arg(i, 3, 10, QLatin1Char('0')), 2.0f, 0);
  Window->LoadEqualizerPresets();
  // Loading takes all files it finds. The limit is applied when a further preset is created.
  ASSERT_EQ(Window->ComboBoxEqualizerPresets->count(), 251);
  TypePresetName(QStringLiteral("One more"));
  Window->ButtonEqualizerCreatePreset->click();
  ExpectLastBox(TMsgDlgType::Error, QStringLiteral("No more free equalizer preset slots."));
  EXPECT_FALSE(QFile::exists(Folder() + "One more.ini"));
}

TEST_F(EqualizerPanel, SaveWritesTheSelectedPresetUnderItsOwnNameOrCreatesOne)
{
  // The names differ in their first letter's case on purpose: a plain character comparison would
  // put "Warm" before "bright".
  MakePreset("warm.ini", "Warm", 2.0f, 3);
  MakePreset("bright.ini", "bright", 1.0f, -2);
  Window->LoadEqualizerPresets();
  EXPECT_EQ(ListEntries(), (QStringList{"bright", "Warm"})) << "sorted by name, letter case ignored";

  // Selects "Warm". Saving goes by this index, so the text typed afterwards neither renames the
  // preset nor creates a file.
  Window->ComboBoxEqualizerPresets->setCurrentIndex(1);
  Band(10)->setValue(-9);
  TypePresetName(QStringLiteral("Edited text"));
  Window->ButtonEqualizerSavePreset->click();
  ExpectLastBox(TMsgDlgType::Information, QStringLiteral("Equalizer preset saved: Warm"));
  const TIniFile ini(Folder() + "warm.ini");
  EXPECT_EQ(ini.ReadString("Equalizer preset", "Name", {}), QStringLiteral("Warm"));
  // The slider at -9 was stored as +9 dB.
  EXPECT_EQ(ini.ReadInteger("Band", "16 KHz", 0), 9);
  EXPECT_FALSE(QFile::exists(Folder() + "Edited text.ini"));

  // With nothing selected "S" creates.
  Window->ComboBoxEqualizerPresets->setCurrentIndex(-1);
  TypePresetName(QStringLiteral("Fresh"));
  Window->ButtonEqualizerSavePreset->click();
  ExpectLastBox(TMsgDlgType::Information, QStringLiteral("Equalizer preset created: Fresh"));
  EXPECT_TRUE(QFile::exists(Folder() + "Fresh.ini"));
}

TEST_F(EqualizerPanel, DeletingRemovesFileAndEntryAndLeavesNoSelection)
{
  // Clears any selection, so that the click reaches the refusal.
  Window->ComboBoxEqualizerPresets->setCurrentIndex(-1);
  Window->ButtonEqualizerDeletePreset->click();
  ExpectLastBox(TMsgDlgType::Error, QStringLiteral("Please select an equalizer preset from the list first."));
  MakePreset("a.ini", "A", 2.0f, 1);
  MakePreset("b.ini", "B", 2.0f, 2);
  Window->LoadEqualizerPresets();
  Window->ComboBoxEqualizerPresets->setCurrentIndex(0);
  Window->ButtonEqualizerDeletePreset->click();
  ExpectLastBox(TMsgDlgType::Information, QStringLiteral("Successfully deleted equalizer preset: A"));
  EXPECT_FALSE(QFile::exists(Folder() + "a.ini"));
  EXPECT_EQ(ListEntries(), QStringList{"B"});
  // The neighbour is not selected in place of the deleted entry, so a second click on the button
  // cannot remove it too.
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentIndex(), -1);
  // A file that is gone already: the error, and the list is read again.
  Window->ComboBoxEqualizerPresets->setCurrentIndex(0);
  // Taken away behind the window's back: the list still offers "B" until the failed delete reads
  // the folder again.
  QFile::remove(Folder() + "b.ini");
  Window->ButtonEqualizerDeletePreset->click();
  ExpectLastBox(TMsgDlgType::Error, QStringLiteral("Error while deleting equalizer preset: B"));
  EXPECT_TRUE(ListEntries().isEmpty());
}

TEST_F(EqualizerPanel, ChoosingAPresetMovesTheSlidersAndWritesTheEditedInputOnly)
{
  MakePreset("loud.ini", "Loud", 1.5f, 9);
  Window->LoadEqualizerPresets();
  Window->EditInputAudioDeviceStream = nullptr;
  // Calls the handler directly with the list index of "Loud", the one entry. Without an edited
  // input the sliders and labels still have to follow: 9 dB is slider value -9, and 1.5 octaves is
  // 15.
  Window->ComboBoxEqualizerPresetsSelect(0);
  EXPECT_EQ(Band(5)->value(), -9);
  EXPECT_EQ(Window->LabelEqualizerValue[5]->text(), QStringLiteral("9 dB"));
  EXPECT_EQ(Window->TrackBarEqualizerBandwith->value(), 15);
  EXPECT_EQ(Window->LabelEqualizerBandwithValue->text(), QStringLiteral("1.5 oct."));

  // Back to flat, so that the second choice moves the sliders again. A Qt slider sends no change
  // signal when it is set to the value it already has.
  Window->ButtonEqualizerResetClick();
  TInputAudioDeviceStream &s = OpenStream();
  // Set directly instead of by a click. The stream is flat and has no effect at this point, so the
  // one found at the end comes from choosing the preset.
  s.EqualizerSettings.Enabled = true;
  Window->ComboBoxEqualizerPresetsSelect(0);
  EXPECT_EQ(s.EqualizerSettings.Equalizer1K, 9);
  EXPECT_EQ(s.EqualizerSettings.Bandwith, 1.5f);
  EXPECT_TRUE(s.EqualizerSettings.Enabled) << "a preset leaves Enable as it is";
  EXPECT_NE(s.EqualizerFX, 0u);
}

TEST_F(EqualizerPanel, ShowingADeviceSelectsTheMatchingPresetOrNone)
{
  // Both presets have the same gain and differ in bandwidth alone, so finding index 1 shows that
  // the bandwidth takes part in the match, even after its trip through the ini file.
  MakePreset("one.ini", "One", 2.0f, 4);
  MakePreset("two.ini", "Two", 1.3f, 4);
  Window->LoadEqualizerPresets();
  TInputAudioDeviceStream device;
  device.EqualizerSettings.Bandwith = 1.3f;
  device.EqualizerSettings.Equalizer1K = 4;
  device.EqualizerSettings.Enabled = true;
  Window->DevicePanels->UpdateUIFXDeviceStream(&device);
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentIndex(), 1);
  EXPECT_TRUE(Window->CheckBoxEqualizerEnable->isChecked());
  EXPECT_EQ(Band(5)->value(), -4);
  // The float 1.3f lies slightly below 1.3, so ten times it has to be rounded to reach 13. Cutting
  // off 12.9999995 would give 12.
  EXPECT_EQ(Window->TrackBarEqualizerBandwith->value(), 13);
  EXPECT_EQ(device.EqualizerSettings.Equalizer1K, 4) << "showing writes nothing back";

  // 5 dB at 1 kHz fits neither preset, so the earlier selection must go instead of staying on
  // "Two".
  device.EqualizerSettings.Equalizer1K = 5;
  device.EqualizerSettings.Enabled = false;
  Window->DevicePanels->UpdateUIFXDeviceStream(&device);
  EXPECT_EQ(Window->ComboBoxEqualizerPresets->currentIndex(), -1);
  EXPECT_FALSE(Window->CheckBoxEqualizerEnable->isChecked());
  EXPECT_EQ(Window->FindEqualizerPresetIndexByValues(device.EqualizerSettings), -1);
}

TEST_F(EqualizerPanel, ControlsLieInsideThePanelWithoutOverlapAndTheirTextsFit)
{
  QGroupBox *eq = Window->GroupBoxEQ;
  const QRect inside = GroupBoxInterior(eq);
  // geometry() is relative to the parent, so the comparison with the box's interior holds for
  // direct children of the equalizer box. The bands' box counts as one control here, and its
  // contents are checked separately below.
  std::vector<QWidget *> row = {Window->CheckBoxEqualizerEnable,   Window->ButtonEqualizerReset,
                                Window->LabelEqualizerPreset,      Window->ComboBoxEqualizerPresets,
                                Window->ButtonEqualizerCreatePreset, Window->ButtonEqualizerDeletePreset,
                                Window->ButtonEqualizerSavePreset,   Window->LabelEqualizerBandwith,
                                Window->TrackBarEqualizerBandwith, Window->LabelEqualizerBandwithValue,
                                Window->GroupBoxEqualizerBands};
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_TRUE(inside.contains(row[i]->geometry())) << Describe(row[i]) << " outside " << inside.y() << "+" << inside.height();
    // Starting at i + 1 takes each pair once: 55 pairs for the eleven controls.
    for (size_t j = i + 1; j < row.size(); ++j)
      EXPECT_FALSE(row[i]->geometry().intersects(row[j]->geometry()))
          << row[i]->objectName().toStdString() << " / " << row[j]->objectName().toStdString();
  }
  // The longest texts fit their labels.
  Window->TrackBarEqualizerBandwith->setValue(99);
  // Slider value 15 gives "-15 dB", which is longer than "15 dB" because of its sign.
  Band(0)->setValue(15);
  for (QLabel *label : {Window->LabelEqualizerPreset, Window->LabelEqualizerBandwith, Window->LabelEqualizerBandwithValue,
                        Window->LabelEqualizerValue[0], Window->LabelEqualizerFrequency[10]})
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
  // The size hint covers the indicator and its spacing as well as the text, which the font
  // measurement used for the labels would miss.
  EXPECT_LE(Window->CheckBoxEqualizerEnable->sizeHint().width(), Window->CheckBoxEqualizerEnable->width());
  // Eleven columns side by side inside the bands' box.
  const QRect bands = GroupBoxInterior(Window->GroupBoxEqualizerBands);
  for (int band = 0; band < 11; ++band) {
    // The casts give the braced list a single element type, since sliders and labels are different
    // classes.
    for (QWidget *w : {static_cast<QWidget *>(Band(band)), static_cast<QWidget *>(Window->LabelEqualizerValue[band]),
                       static_cast<QWidget *>(Window->LabelEqualizerFrequency[band])})
      EXPECT_TRUE(bands.contains(w->geometry())) << Describe(w) << " outside " << bands.y() << "+" << bands.height();
    // Begins at the second column. x() + width() is the first pixel past the left neighbour, so
    // labels that touch still pass.
    if (band > 0)
      EXPECT_GE(Window->LabelEqualizerValue[band]->x(),
                Window->LabelEqualizerValue[band - 1]->x() + Window->LabelEqualizerValue[band - 1]->width());
  }
}

} // namespace velmora::window_test
