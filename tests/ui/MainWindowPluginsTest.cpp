// Aims: the real main window at start lists the plugins of the settings' plugin folder in its
// plugin list (probed beside the program, "Name by vendor", the input channels), leaves the
// folder's broken files out, and keeps the scan cache in the application-data folder; a missing
// folder gives an empty list. With the servers of scripts/audio-servers: a plugin's parameters
// set on an input go into the device state when the window closes, and after a restart the
// plugin starts unticked and gets them back when it is ticked again.
#include "WindowTestSupport.h"

#include "velmora/app/IniFile.h"
#include "velmora/dsp/vst/ui/VSTPluginList.h"
#include "velmora/engine/InputAudioDeviceStream.h"
#include "velmora/panels/DevicePanels.h"

#include "../support/audio_servers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>

using namespace velmora;
using namespace velmora::window_test;

namespace {

// Builds a plugin folder from links to installed plugins, starts the window on it through the
// settings text and reads the plugin list back as strings. The first two tests stop at the list
// itself. The restart test ticks the plugin on a loopback input, closes the window to get the
// state written, reads that file, then builds a second window in the same home. Pointers into the
// first window end with it, so only copied values cross the restart.
class MainWindowPlugins : public MainWindowFixture {
protected:
    void StartWithPluginFolder(const QString &folder) { Start("[Global]\nVST DSP folder 64 bit=" + folder.toUtf8() + "\n"); }
    // A folder with LSP's compressor (linked).
    QString CompressorFolder()
    {
        // The path keeps its trailing slash, since callers append file names to it directly.
        const QString folder = Home.home + QStringLiteral("/plugins/");
        QDir().mkpath(folder + QStringLiteral("lsp"));
        // The plugin lies one level down, so it is listed only if the scan enters subfolders.
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-stereo.so"), folder + QStringLiteral("lsp/compressor-stereo.so")));
        return folder;
    }
    // One string per top-level row, in display order: name column, then input channels, as in
    // "Compressor Stereo by LSP VST | 2".
    QStringList Captions() const
    {
        QStringList out;
        QTreeWidget *list = Window->VSTPluginList->ListViewVSTPlugins;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + QStringLiteral(" | ") + list->topLevelItem(i)->text(1);
        return out;
    }
};

} // namespace

TEST_F(MainWindowPlugins, TheWindowListsThePluginsOfTheSettingsFolderAtStart)
{
    const QString folder = CompressorFolder();
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/comp-delay-mono.so"), folder + QStringLiteral("comp-delay-mono.so")));
    TempHome::WriteFile(folder + QStringLiteral("broken.so"), "not a plugin");
    StartWithPluginFolder(folder);
    ASSERT_NE(Window->VSTPluginList, nullptr);
    EXPECT_EQ(Window->VSTPluginList->ListViewVSTPlugins->parentWidget(), Window->GroupBoxVSTPlugins);
    // Comparing whole lists checks order and count too: a row for broken.so would make three
    // entries and fail.
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("Delay Compensator Mono by LSP VST | 1"),
                                       QStringLiteral("Compressor Stereo by LSP VST | 2")}));
    EXPECT_TRUE(QFileInfo::exists(Home.DataFolder() + QLatin1String(VSTScanCacheFileName)));
    // The broken file has to be skipped silently, without a message box.
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowPlugins, AMissingPluginFolderGivesAnEmptyList)
{
    StartWithPluginFolder(Home.DataFolder() + QStringLiteral("no such folder/"));
    ASSERT_NE(Window->VSTPluginList, nullptr);
    EXPECT_EQ(Window->VSTPluginList->ListViewVSTPlugins->topLevelItemCount(), 0);
}

namespace {

class DevicesPluginsRestart : public MainWindowPlugins {
protected:
    // Looks the input up in the current window, so call it again after a restart.
    TInputAudioDeviceStream *LoopbackA() { return InputNamed(*Window, "TestSinkA (loopback)"); }
    void SelectAndSwitchOn(TInputAudioDeviceStream *input)
    {
        ASSERT_NE(input, nullptr) << "no loopback input of TestSinkA";
        // The check box acts on the edited input, so the node must be selected first. The click
        // toggles, so the input has to be off beforehand.
        Window->InputDevicePanel->TreeViewInputDevices->SelectNode(Window->DevicePanels->Trees.InputTree.FindNode(input));
        QCoreApplication::processEvents();
        ASSERT_EQ(Window->EditInputAudioDeviceStream, input);
        Window->InputDevicePanel->scCheckBoxInputDeviceEnable->click();
        ASSERT_TRUE(input->Initialized()) << Boxes.join(QLatin1Char('\n')).toStdString();
    }
    // Row 0 is the compressor because CompressorFolder() links nothing else; null if the list is
    // empty.
    QTreeWidgetItem *CompressorItem() const { return Window->VSTPluginList->ListViewVSTPlugins->topLevelItem(0); }
};

} // namespace

TEST_F(DevicesPluginsRestart, ParametersSetOnAnInputComeBackWhenThePluginIsTickedAfterARestart)
{
    VELMORA_REQUIRE_AUDIO_SERVERS();
    const QString folder = CompressorFolder();
    StartWithPluginFolder(folder);
    TInputAudioDeviceStream *input = LoopbackA();
    SelectAndSwitchOn(input);
    // A copy, because it names the state file's section after the input is gone.
    const std::string id = input->ID;
    ASSERT_NE(CompressorItem(), nullptr);
    CompressorItem()->setCheckState(0, Qt::Checked);
    TVSTDSPPluginAssigned *applied = input->FindVSTDSPPlugin(Window->VSTPluginList->PluginOf(CompressorItem()));
    ASSERT_NE(applied, nullptr) << Boxes.join(QLatin1Char('\n')).toStdString();
    const uint32_t handle = static_cast<uint32_t>(applied->Handle);
    ASSERT_TRUE(BASS_VST_SetParam(handle, 17, 0.125f)); // threshold
    ASSERT_TRUE(BASS_VST_SetParam(handle, 21, 0.5f));   // ratio
    // Read back from the plugin, so that later checks compare with what it really holds.
    const float threshold = BASS_VST_GetParam(handle, 17), ratio = BASS_VST_GetParam(handle, 21);

    Window.reset(); // the shut-down writes the state, then takes the plugin off
    {
        const TIniFile ini(Home.MusicFolder() + QStringLiteral("Last state.inisf"));
        const QString section = QString::fromStdString(id);
        // The defaults (empty, false, -1) differ from the expected values, so a missing key fails.
        EXPECT_EQ(ini.ReadString(section, QStringLiteral("VST DSP plugin 0"), QString()), QStringLiteral("Compressor Stereo"));
        EXPECT_TRUE(ini.ReadBool(section, QStringLiteral("VST DSP plugin 0 - Activate"), false));
        EXPECT_NEAR(ini.ReadFloat(section, QStringLiteral("VST DSP plugin 0 - Param 17"), -1), threshold, 1e-6);
    }

    // The same settings object is reused, so the second window scans the same plugin folder.
    Window = std::make_unique<TFormMain>(Settings.get());
    Window->show();
    QCoreApplication::processEvents();
    input = LoopbackA();
    SelectAndSwitchOn(input);
    EXPECT_EQ(CompressorItem()->checkState(0), Qt::Unchecked) << "after a restart every plugin starts unticked";
    // The restored record has handle 0, so it only holds parameters until the tick.
    ASSERT_EQ(input->VSTDSPs.size(), 1u);
    EXPECT_EQ(input->VSTDSPs[0]->Handle, 0u) << "a parameter memory";
    CompressorItem()->setCheckState(0, Qt::Checked);
    applied = input->FindVSTDSPPlugin(Window->VSTPluginList->PluginOf(CompressorItem()));
    ASSERT_NE(applied, nullptr);
    // Asks the newly loaded plugin, not the record, so the values must really have been applied.
    EXPECT_FLOAT_EQ(BASS_VST_GetParam(static_cast<uint32_t>(applied->Handle), 17), threshold);
    EXPECT_FLOAT_EQ(BASS_VST_GetParam(static_cast<uint32_t>(applied->Handle), 21), ratio);
    EXPECT_EQ(input->VSTDSPs.size(), 1u) << "the memory became the applied record";
}
