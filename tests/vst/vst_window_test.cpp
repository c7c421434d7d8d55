// Aims: the main window's plugin list and the editor window through their real paths, with our
// own test plugin (Reverb by Acme: 10 parameters, an editor of 400 x 300 drawn as an X11 child)
// and real LSP plugins on push-stream inputs: ticks on disabled and on two streams, editors
// closed per stream and on disable, the information for an unticked plugin, reset to defaults,
// parameter memories resumed on tick, the window's client size and caption, presets (names
// cleaned, "Default", more parameters than saved, delete with Yes and with Cancel), placement
// coming back, and an LSP editor's own drawing inside the window (screenshot).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/MessageBoxes.h"
#include "velmora/dsp/vst/PluginFPU.h"
#include "velmora/dsp/vst/ui/VSTPluginList.h"
#include "velmora/engine/EngineHooks.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// The name comes without its .so suffix. VST_TEST_PLUGIN_DIR must be defined by the build as a
// string literal, because it is joined to "/" as adjacent literals.
QString TestPlugin(const char *name) { return QStringLiteral(VST_TEST_PLUGIN_DIR "/") + name + ".so"; }

struct Message {
  TMsgDlgType Type;
  QString Text;
};

// Fixture around one real plugin list. Edited selects the stream that ticks and double-clicks act
// on, Forms holds the editor windows that are open, and Messages collects the dialogs that would
// have been shown. Each test gets new folders, streams and widgets, so presets and placements
// cannot leak from one test to the next.
class VSTWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::copy(TestPlugin("acme_reverb"), Plugins.path() + "/acme_reverb.so"));
    ASSERT_TRUE(QFile::copy(TestPlugin("no_name"), Plugins.path() + "/unnamed.so"));
    // A symbolic link is created even if its target does not exist, so this assertion does not
    // prove that the LSP plugin is installed. The same holds for the Kars link.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-stereo.so"),
                            Plugins.path() + "/compressor-stereo.so"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/Kars-vst.so"), Plugins.path() + "/Kars-vst.so"));
    Owner = std::make_unique<QWidget>();
    Group = new QGroupBox(QStringLiteral(" VST DSP plugins: "), Owner.get());
    // The callback reads Edited on each call, so a test switches streams by assigning the pointer,
    // without rebuilding the list.
    List = new TVSTPluginList(Group, Owner.get(), NoAssign, Forms, [this] { return Edited; });
    // The scanner program and the data folder are set before DiscoverVSTDSPPlugins, which starts
    // the scan.
    List->ScanOptions.ScannerProgram = QStringLiteral(VST_SCANNER);
    List->AppDataFolder = AppData.path() + "/";
    List->DiscoverVSTDSPPlugins(Plugins.path());
    // Two copied and two linked files must give one top-level item each; the caption lookups in
    // the tests build on this.
    ASSERT_EQ(List->ListViewVSTPlugins->topLevelItemCount(), 4);
    // The hook is global and captures this fixture, so TearDown has to clear it.
    EngineHooks().CloseVSTEditors = [this](TVSTDSPPlugin &p, TAudioDeviceStream &s) { List->CloseVSTEditors(p, s); };
    // Returns Answer at once instead of opening a dialog, which would block the test. Answer is
    // read when the question is asked, so a test can change it between two clicks.
    Previous = SetMessageDlgHandlerForTesting([this](TMsgDlgType type, const QString &text, QMessageBox::StandardButtons) {
      Messages.push_back({type, text});
      return Answer;
    });
    OpenPushInput(A, 48000, 2);
    OpenPushInput(B, 48000, 2);
    Edited = &A;
  }
  void TearDown() override {
    // The list is copied and emptied first, so deleting the windows cannot change the list that
    // qDeleteAll is walking.
    const QList<QWidget *> forms = Forms;
    Forms.clear();
    qDeleteAll(forms);
    // The streams are disabled while the hook and the list still exist, because disabling closes
    // editors. The qualified name runs the base class's Disable even if the input stream class has
    // its own.
    A.TAudioDeviceStream::Disable();
    B.TAudioDeviceStream::Disable();
    EngineHooks().CloseVSTEditors = nullptr;
    SetMessageDlgHandlerForTesting(Previous);
    // Owner is declared before Forms, NoAssign and the streams, so without this reset its widgets
    // would be destroyed after those members.
    Owner.reset();
  }

  // The caption must match exactly one top-level item. With no match the failure is recorded and
  // value(0) gives null.
  QTreeWidgetItem *Item(const QString &caption) {
    const auto found = List->ListViewVSTPlugins->findItems(caption, Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << caption.toStdString();
    return found.value(0);
  }
  void Tick(const QString &caption, bool on) { Item(caption)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }
  bool Ticked(const QString &caption) { return Item(caption)->checkState(0) == Qt::Checked; }
  // Calls the double-click handler directly and recognises a new window by the growth of Forms,
  // taking the last entry. If Forms does not grow, as when opening is refused, the result is null.
  TFormVSTHost *DoubleClick(const QString &caption) {
    List->ListViewVSTPlugins->setCurrentItem(Item(caption));
    const int before = Forms.size();
    List->ListViewVSTPluginsDblClick();
    return Forms.size() > before ? qobject_cast<TFormVSTHost *>(Forms.back()) : nullptr;
  }
  TVSTDSPPlugin *Plugin(const QString &caption) { return List->PluginOf(Item(caption)); }
  // Gives 0 when the stream has no entry for the plugin.
  uint32_t HandleOn(TAudioDeviceStream &s, const QString &caption) {
    TVSTDSPPluginAssigned *r = s.FindVSTDSPPlugin(Plugin(caption));
    return r ? static_cast<uint32_t>(r->Handle) : 0;
  }

  QTemporaryDir Plugins, AppData;
  std::unique_ptr<QWidget> Owner;
  QGroupBox *Group = nullptr;
  TVSTPluginList *List = nullptr;
  bool NoAssign = false;
  QList<QWidget *> Forms;
  TInputAudioDeviceStream A, B;
  TAudioDeviceStream *Edited = nullptr;
  std::vector<Message> Messages;
  QMessageBox::StandardButton Answer = QMessageBox::Yes;
  TMessageDlgHandler Previous;
};

const QString Reverb = QStringLiteral("Reverb by Acme");
// no_name.so was copied as unnamed.so, and the caption is the base name of that copy, with no
// vendor part.
const QString Unnamed = QStringLiteral("unnamed");
const QString Compressor = QStringLiteral("Compressor Stereo by LSP VST");

} // namespace

TEST_F(VSTWindow, TheListShowsNameByVendorAndTheInputChannels) {
  EXPECT_EQ(List->ListViewVSTPlugins->headerItem()->text(0), "Name");
  EXPECT_EQ(List->ListViewVSTPlugins->headerItem()->text(1), "Channels supported");
  EXPECT_EQ(Item(Reverb)->text(1), "2");
  EXPECT_EQ(Item(Unnamed)->text(1), "2");
  EXPECT_FALSE(Ticked(Reverb));
}

TEST_F(VSTWindow, TickingOnAStreamThatIsNotEnabledIsRefused) {
  TInputAudioDeviceStream off;
  Edited = &off;
  Tick(Reverb, true);
  // Exactly one message: setting the box back to unticked must not raise a second one.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Type, TMsgDlgType::Error);
  EXPECT_EQ(Messages[0].Text, "First enable the selected input or output audio device.");
  EXPECT_FALSE(Ticked(Reverb));
  EXPECT_TRUE(off.VSTDSPs.empty());
}

TEST_F(VSTWindow, TwoStreamsGetIndependentInstancesAndUntickingOneLeavesTheOther) {
  // Starts from a known word so that the change is visible: 0x037F and 0x137F differ only in bit
  // 12.
  SetFPUControlWord(0x037F);
  Tick(Reverb, true);
  EXPECT_EQ(GetFPUControlWord(), 0x137F) << "a tick leaves the plugins' control word set (bit 6 reads 1)";
  Edited = &B;
  // Assigning Edited does not refresh the boxes. Without this call the box would still show A's
  // tick, and the next Tick would change nothing.
  List->ShowPluginTicks(B);
  EXPECT_FALSE(Ticked(Reverb)) << "B has nothing applied yet";
  Tick(Reverb, true);
  const uint32_t a = HandleOn(A, Reverb), b = HandleOn(B, Reverb);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  // Moves parameter 0 on A only; B must still read 0.25, which shows that the two handles do not
  // share one instance.
  BASS_VST_SetParam(a, 0, 0.9f);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(b, 0), 0.25f);
  Tick(Reverb, false);
  EXPECT_EQ(HandleOn(B, Reverb), 0u);
  // HandleOn already gives 0 here, so the old handle is asked directly: -1 means that the instance
  // is really gone, not just its entry.
  EXPECT_EQ(BASS_VST_GetParamCount(b), -1);
  EXPECT_EQ(BASS_VST_GetParamCount(a), 10) << "A's instance runs on";
  Edited = &A;
  List->ShowPluginTicks(A);
  EXPECT_TRUE(Ticked(Reverb));
}

TEST_F(VSTWindow, UntickingClosesThatStreamsEditorOnly) {
  Tick(Reverb, true);
  TFormVSTHost *onA = DoubleClick(Reverb);
  ASSERT_NE(onA, nullptr);
  Edited = &B;
  List->ShowPluginTicks(B);
  Tick(Reverb, true);
  TFormVSTHost *onB = DoubleClick(Reverb);
  ASSERT_NE(onB, nullptr);
  EXPECT_EQ(Forms.size(), 2);
  Tick(Reverb, false);
  // Comparing the whole list checks both that B's window left it and that A's stayed.
  EXPECT_EQ(Forms, QList<QWidget *>{onA});
  EXPECT_EQ(onA->VSTHandle, HandleOn(A, Reverb));
}

TEST_F(VSTWindow, DisablingAStreamWithThreePluginsRemovesAllAndClosesTheirEditors) {
  for (const QString &p : {Reverb, Unnamed, Compressor})
    Tick(p, true);
  ASSERT_EQ(A.VSTDSPs.size(), 3u);
  for (const QString &p : {Reverb, Unnamed, Compressor})
    ASSERT_NE(DoubleClick(p), nullptr) << p.toStdString();
  EXPECT_EQ(Forms.size(), 3);
  A.TAudioDeviceStream::Disable();
  EXPECT_TRUE(A.VSTDSPs.empty());
  EXPECT_TRUE(Forms.isEmpty());
}

TEST_F(VSTWindow, DoubleClickingAnUntickedPluginAsksToTickItFirst) {
  EXPECT_EQ(DoubleClick(Reverb), nullptr);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Type, TMsgDlgType::Information);
  // The text is compared character by character, so a change of wording in the program has to be
  // made here too.
  EXPECT_EQ(Messages[0].Text, "VST DSP plugins's configuration window requires that the VST DSP plugin is applyed to a "
                              "channel. Please checkmark the plugin before opening it's configuration window.");
}

TEST_F(VSTWindow, APluginWithoutEditorGivesTheEmbeddingMessageAndNoWindow) {
  Tick(QStringLiteral("Kars by falkTX"), true);
  EXPECT_EQ(DoubleClick(QStringLiteral("Kars by falkTX")), nullptr);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Type, TMsgDlgType::Information);
  EXPECT_EQ(Messages[0].Text, "Error embeding VST plugin editor, BASS error code: 37");
  EXPECT_TRUE(Forms.isEmpty());
  // deleteLater takes effect only when its event is delivered, and no event loop runs here.
  // Without this line the window would still be found among Owner's children.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Owner->findChildren<TFormVSTHost *>().isEmpty()) << "the window freed itself";
  EXPECT_FALSE(QFileInfo::exists(AppData.path() + "/VST DSP settings.ini")) << "a window never shown keeps no placement";
}

TEST_F(VSTWindow, ResetToDefaultsForgetsTheParametersAndAStoredMemoryComesBackOnTick) {
  Tick(Reverb, true);
  BASS_VST_SetParam(HandleOn(A, Reverb), 2, 0.8f);
  List->ListViewVSTPlugins->setCurrentItem(Item(Reverb));
  List->ResetPluginToDefaultsdisable1Click();
  EXPECT_EQ(HandleOn(A, Reverb), 0u);
  EXPECT_TRUE(A.VSTDSPs.empty());
  // Makes sure that the next call is a real change from unticked to ticked, whatever state the
  // reset left the box in.
  Tick(Reverb, false);
  Tick(Reverb, true);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(HandleOn(A, Reverb), 2), 0.25f) << "the plugin's own default";

  // A parameter memory as the state file restores it (no handle, no target).
  Tick(Unnamed, false);
  auto memory = std::make_unique<TVSTDSPPluginAssigned>();
  // Only Name and Params are filled in, so the name is what the tick has to find this memory by.
  memory->Name = "unnamed";
  memory->Params = std::vector<float>(10, 0.5f);
  // One value differs from the rest, which shows that parameters return to their own index.
  memory->Params[7] = 0.125f;
  A.VSTDSPs.push_back(std::move(memory));
  Tick(Unnamed, true);
  const uint32_t h = HandleOn(A, Unnamed);
  ASSERT_NE(h, 0u);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 7), 0.125f);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 0), 0.5f);
}

TEST_F(VSTWindow, TheEditorWindowIsSizedFromTheEditorAndNamedAfterThePlugin) {
  Tick(Reverb, true);
  TFormVSTHost *form = DoubleClick(Reverb);
  ASSERT_NE(form, nullptr);
  // The editor's 300 pixels plus a 70 pixel strip for the controls above it give 370; the panel
  // therefore starts at y = 70.
  EXPECT_EQ(form->size(), QSize(400, 370));
  EXPECT_EQ(form->windowTitle(), "Reverb - Test Product - Acme");
  EXPECT_EQ(form->PanelEditor->geometry(), QRect(0, 70, 400, 300));
  QStringList programs;
  for (int i = 0; i < form->ComboBoxPrograms->count(); ++i)
    programs << form->ComboBoxPrograms->itemText(i);
  EXPECT_EQ(programs, (QStringList{"Small Room", "Large Hall", "Plate"}));
  EXPECT_EQ(form->ComboBoxPrograms->currentIndex(), 0);
  EXPECT_EQ(form->ComboBoxPresets->itemText(0), "Default");
}

TEST_F(VSTWindow, PresetsAreSavedLoadedAndDeletedInThePluginsFolder) {
  Tick(Reverb, true);
  const uint32_t h = HandleOn(A, Reverb);
  TFormVSTHost *form = DoubleClick(Reverb);
  ASSERT_NE(form, nullptr);
  const QString folder = AppData.path() + "/VST DSP presets/Reverb/";
  // "+" with Warm/Low.
  for (int i = 0; i < 10; ++i)
    BASS_VST_SetParam(h, i, 0.05f * float(i + 1));
  // Parameter i now holds 0.05 * (i + 1), so parameter 0 is 0.05 and parameter 9 is 0.5. The slash
  // in the name must become an underscore, or it would act as a folder separator.
  form->ComboBoxPresets->setEditText(QStringLiteral("Warm/Low"));
  form->ButtonAddPresetClick();
  EXPECT_EQ(form->ComboBoxPresets->currentText(), "Warm_Low");
  ASSERT_TRUE(QFileInfo::exists(folder + "Warm_Low.ini"));
  {
    TIniFile ini(folder + "Warm_Low.ini");
    // The fallback -1 would reveal a missing key. Ten parameters use the keys 0 to 9, so key 10
    // must not exist.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Reverb", "Parameter 9", -1), double(0.5f));
    EXPECT_FALSE(ini.ValueExists("Reverb", "Parameter 10"));
  }
  // "Default" without a file changes nothing.
  BASS_VST_SetParam(h, 0, 0.9f);
  form->LoadPreset(QStringLiteral("Default"));
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 0), 0.9f);
  form->LoadPreset(QStringLiteral("Warm_Low"));
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 0), 0.05f);

  // Delete: Cancel keeps the file, Yes removes it and selects "Default".
  form->LoadPresets();
  // Index 0 is "Default", so index 1 is the saved preset.
  form->ComboBoxPresets->setCurrentIndex(1);
  Answer = QMessageBox::Cancel;
  form->ButtonDeletePresetClick();
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back().Type, TMsgDlgType::Confirmation);
  EXPECT_EQ(Messages.back().Text, "Really delete preset \"Warm_Low\"?");
  EXPECT_TRUE(QFileInfo::exists(folder + "Warm_Low.ini"));
  Answer = QMessageBox::Yes;
  form->ButtonDeletePresetClick();
  EXPECT_FALSE(QFileInfo::exists(folder + "Warm_Low.ini"));
  EXPECT_EQ(form->ComboBoxPresets->count(), 1);
  EXPECT_EQ(form->ComboBoxPresets->currentText(), "Default");
}

TEST_F(VSTWindow, APresetWithFewerParametersSetsTheRestToZero) {
  Tick(Reverb, true);
  TFormVSTHost *form = DoubleClick(Reverb);
  ASSERT_NE(form, nullptr);
  form->ComboBoxPresets->setEditText(QStringLiteral("Ten"));
  form->ButtonAddPresetClick();
  form->close();
  // The same plugin name with 12 parameters.
  TVSTDSPPlugin twelve;
  // The name matches the scanned plugin's, while the file is one with 12 parameters.
  twelve.Name = "Reverb";
  twelve.FileName = TestPlugin("acme_reverb_12").toStdString();
  // This plugin did not go through the scan, so it borrows the scanned description.
  twelve.Info = Plugin(Reverb)->Info;
  TInputAudioDeviceStream C;
  OpenPushInput(C, 48000, 2);
  ASSERT_TRUE(twelve.Apply(C));
  const uint32_t h = static_cast<uint32_t>(C.FindVSTDSPPlugin(&twelve)->Handle);
  ASSERT_EQ(BASS_VST_GetParamCount(h), 12);
  // Stands alone without the list: a handle and a description are enough for LoadPreset. It gets
  // the same data folder, so it finds the preset saved above.
  TFormVSTHost host(nullptr, AppData.path() + "/");
  host.VSTHandle = h;
  host.Info = twelve.Info;
  host.LoadPreset(QStringLiteral("Ten"));
  // Index 9 is the last one saved. Indexes 10 and 11 have no saved value and must be set to 0.
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 9), 0.25f);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 10), 0.0f);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 11), 0.0f);
  // C is local and TearDown does not know it, so the plugin is removed and the stream disabled
  // here.
  twelve.Remove(C);
  C.TAudioDeviceStream::Disable();
}

TEST_F(VSTWindow, PlacementAndPresetPositionComeBackWhenTheEditorIsOpenedAgain) {
  Tick(Reverb, true);
  TFormVSTHost *form = DoubleClick(Reverb);
  ASSERT_NE(form, nullptr);
  form->ComboBoxPresets->setEditText(QStringLiteral("Bright"));
  form->ButtonAddPresetClick();
  form->close();
  form = DoubleClick(Reverb);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->ComboBoxPresets->count(), 2);
  form->ComboBoxPresets->setCurrentIndex(1);
  form->move(123, 77);
  // A window manager may apply a move late and may adjust it, so the test waits and then compares
  // with the position actually reached, not with 123, 77.
  QTest::qWait(50);
  const QPoint placed = form->pos();
  form->close();
  form = DoubleClick(Reverb);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->pos(), placed);
  EXPECT_EQ(form->ComboBoxPresets->currentIndex(), 1);
  EXPECT_EQ(form->ComboBoxPresets->currentText(), "Bright");
}

TEST_F(VSTWindow, AnLspEditorDrawsItselfInsideTheWindow) {
  Tick(Compressor, true);
  TFormVSTHost *form = DoubleClick(Compressor);
  ASSERT_NE(form, nullptr);
  EXPECT_GT(form->PanelEditor->width(), 300);
  QTest::qWait(2000); // the editor draws during its idle calls
  // Grabs from the screen because the plugin draws in its own X11 child window, which rendering
  // the Qt widget would not include.
  const QPixmap shot = form->screen()->grabWindow(form->winId());
  // The default path lies in the temporary folder and vanishes with the test; set the variable to
  // keep the picture.
  const QString file = qEnvironmentVariable("VELMORA_VST_SCREENSHOT", AppData.path() + "/vst-editor.png");
  shot.save(file);
  const QImage editor = shot.toImage().copy(form->PanelEditor->geometry());
  // Samples every third pixel in both directions and counts distinct colours; a blank panel would
  // give very few.
  QSet<QRgb> colours;
  for (int y = 0; y < editor.height(); y += 3)
    for (int x = 0; x < editor.width(); x += 3)
      colours.insert(editor.pixel(x, y));
  EXPECT_GT(colours.size(), 20) << "the editor panel shows the plugin's drawing, not a blank panel (" << file.toStdString() << ")";
}
