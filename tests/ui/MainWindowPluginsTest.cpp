// Aims: the real main window at start lists the plugins of the settings' plugin folder in its
// plugin list (probed beside the program, "Name by vendor", the input channels), leaves the
// folder's broken files out, and keeps the scan cache in the application-data folder; a missing
// folder gives an empty list.
#include "WindowTestSupport.h"

#include "velmora/dsp/vst/ui/VSTPluginList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>

using namespace velmora;
using namespace velmora::window_test;

namespace {

class MainWindowPlugins : public MainWindowFixture {
protected:
    void StartWithPluginFolder(const QString &folder)
    {
        TempHome::WriteFile(GetSettingsFileName(), "[Hints]\nShow style hint=0\n[Global]\nVST DSP folder 64 bit=" +
                                                       folder.toUtf8() + "\n");
        Settings = std::make_unique<TFormSettings>();
        Window = std::make_unique<TFormMain>(Settings.get());
        Window->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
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
    const QString folder = Home.DataFolder() + QStringLiteral("../../plugins/");
    QDir().mkpath(folder + QStringLiteral("lsp"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-stereo.so"), folder + QStringLiteral("lsp/compressor-stereo.so")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/vst/lsp-plugins/comp-delay-mono.so"), folder + QStringLiteral("comp-delay-mono.so")));
    TempHome::WriteFile(folder + QStringLiteral("broken.so"), "not a plugin");
    StartWithPluginFolder(folder);
    ASSERT_NE(Window->VSTPluginList, nullptr);
    EXPECT_EQ(Window->VSTPluginList->ListViewVSTPlugins->parentWidget(), Window->GroupBoxVSTPlugins);
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("Delay Compensator Mono by LSP VST | 1"),
                                       QStringLiteral("Compressor Stereo by LSP VST | 2")}));
    EXPECT_TRUE(QFileInfo::exists(Home.DataFolder() + QLatin1String(VSTScanCacheFileName)));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowPlugins, AMissingPluginFolderGivesAnEmptyList)
{
    StartWithPluginFolder(Home.DataFolder() + QStringLiteral("no such folder/"));
    ASSERT_NE(Window->VSTPluginList, nullptr);
    EXPECT_EQ(Window->VSTPluginList->ListViewVSTPlugins->topLevelItemCount(), 0);
}
