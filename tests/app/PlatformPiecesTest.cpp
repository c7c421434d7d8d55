// Tests of the platform pieces: icon decoding through FreeImage (and its absence), the file and
// folder dialog component, and the termination signal watcher.
#include "TempHome.h"
#include "velmora/app/Icons.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/pathmoor/PathmoorDialog.h"
#include "velmora/qt/FreeImage.h"
#include "velmora/qt/SignalWatcher.h"

#include <QFileDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;

namespace {

TEST(Icons, EveryArtworkResourceExists)
{
    // Printing the name with each failure makes one run list every missing picture, since EXPECT
    // goes on with the loop.
    for (const char *n : {"00MAINICON", "RECORD", "STOP", "PAUSE", "SOUND", "OUTPUT", "INPUT", "INPUTACTIVE", "OUTPUTACTIVE",
                          "INPUTOFF", "OUTPUTOFF", "FLAG", "OFF", "ON", "01ADD", "02REMOVE", "03CLEAR", "04UP", "05DOWN"})
        EXPECT_FALSE(ResourceData(QString::fromLatin1(n)).isEmpty()) << n;
}

TEST(Icons, DecodesAndResamplesWithAlpha)
{
    // Icons are skipped silently when the library cannot be loaded, so this check separates a
    // missing library from a fault in decoding.
    ASSERT_NE(qt::FreeImageLib::Instance(), nullptr) << "libfreeimage3 is a dependency of the program";
    TImageList list;
    list.Width = list.Height = 24;
    ASSERT_TRUE(AddResourceIcon("RECORD", list, 256));
    ASSERT_EQ(list.Count(), 1);
    // ARGB32 holds colours not multiplied by alpha, so the channel checks below read the same way
    // at any transparency.
    const QImage img = list.Items[0].toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(img.size(), QSize(24, 24));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);            // transparent corner
    const QRgb centre = img.pixel(12, 12);            // the red disc, the right way up
    EXPECT_EQ(qAlpha(centre), 255);
    EXPECT_GT(qRed(centre), 150);
    EXPECT_LT(qGreen(centre), 120);
    // Rows are not upside down: the top of the flag's pole is drawn at the top.
    TImageList flag;
    flag.Width = flag.Height = 64;
    ASSERT_TRUE(AddResourceIcon("FLAG", flag, 256));
    const QImage f = flag.Items[0].toImage().convertToFormat(QImage::Format_ARGB32);
    // Row 16 of 64 would hold the content of row 47 in a flipped image, so the two checks together
    // fix which half is drawn.
    EXPECT_GT(qAlpha(f.pixel(48, 16)), 200); // the cloth is in the upper half
    EXPECT_LT(qAlpha(f.pixel(48, 54)), 40);
}

TEST(Icons, PicturesComeAtExactlyTheAskedSize)
{
    ASSERT_NE(qt::FreeImageLib::Instance(), nullptr);
    TImageList collection;
    // The size is deliberately not square: a swap of width and height would give 32 by 64 and
    // fail.
    ASSERT_TRUE(AddResourcePng(collection, "ON", 64, 32));
    EXPECT_EQ(collection.Items[0].size(), QSize(64, 32));
    EXPECT_FALSE(AddResourcePng(collection, "NO SUCH PICTURE", 64, 32));
    // The failed call added nothing, so indexes into the list still match the pictures that were
    // loaded.
    EXPECT_EQ(collection.Count(), 1);
    EXPECT_TRUE(GetResourceIconHandle("FLAG", 256, 48).pixmap(48, 48).size() == QSize(48, 48));
}

TEST(Icons, WithoutFreeImageEveryIconIsSkippedSilently)
{
    // This replaces the instance that the whole process shares. The checks up to the reload are
    // EXPECT, not ASSERT, so a failure cannot leave the test early and keep later tests without
    // the library.
    qt::FreeImageLib::ReloadForTesting("libvelmora-no-such-library.so.0");
    TImageList list;
    EXPECT_FALSE(AddResourceIcon("RECORD", list, 256));
    EXPECT_FALSE(AddResourcePng(list, "ON", 10, 10));
    EXPECT_TRUE(GetResourceIconHandle("FLAG", 256, 48).isNull());
    EXPECT_EQ(list.Count(), 0);
    qt::FreeImageLib::ReloadForTesting("libfreeimage.so.3");
    EXPECT_NE(qt::FreeImageLib::Instance(), nullptr);
}

TEST(FreeImage, BrokenDataDecodesToNothing)
{
    auto *fi = qt::FreeImageLib::Instance();
    ASSERT_NE(fi, nullptr);
    EXPECT_TRUE(fi->DecodeRescaled(QByteArray("not an image at all"), QSize(8, 8)).isNull());
    EXPECT_TRUE(fi->DecodeRescaled(QByteArray(), QSize(8, 8)).isNull());
    // The first 100 bytes of real artwork begin like a valid picture, so this covers data that
    // breaks off, not just data of no known format.
    QByteArray truncated = ResourceData("RECORD").left(100);
    EXPECT_TRUE(fi->DecodeRescaled(truncated, QSize(8, 8)).isNull());
}

struct FilterCase {
    const char *filter;
    QStringList qt;
};
TEST(PathmoorFilters, ConvertToQtNameFilters)
{
    // The text is read as pairs of description and pattern split at "|". "Audio|*.wav;*.flac"
    // becomes "Audio (*.wav *.flac)", a description that already shows its pattern does not get it
    // twice, and a description without a pattern is dropped.
    const FilterCase cases[] = {
        {"Text files (*.txt)|*.txt|All files|*.*", {"Text files (*.txt)", "All files (*.*)"}},
        {"Audio|*.wav;*.flac", {"Audio (*.wav *.flac)"}},
        {"", {}},
        {"Dangling description", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(TPathmoorDialog::QtFilters(QString::fromLatin1(c.filter)), c.qt) << c.filter;
}

TEST(PathmoorStyle, StyleNamesByIndex)
{
    TPathmoorDialog d;
    EXPECT_EQ(d.GetUseStyle(), "Windows");
    d.Style = 12;
    EXPECT_EQ(d.GetUseStyle(), "Glossy");
    d.Style = 35;
    EXPECT_EQ(d.GetUseStyle(), "Windows10 SlateGray");
    // Index 35 still has a name of its own; 36 lies past the names and falls back to the one for
    // the default style.
    d.Style = 36;
    EXPECT_EQ(d.GetUseStyle(), "Windows");
    EXPECT_FALSE(d.LoadPathmoorLibrary());
}

TEST(PathmoorScaling, AdditionalParametersCarryTheDensity)
{
    TPathmoorDialog d;
    StartupDPI = 96;
    EXPECT_EQ(d.AdditionalParameters(), "");
    StartupDPI = 192;
    EXPECT_EQ(d.AdditionalParameters(), "UIDPIScaling=192");
    // A value set on the dialog goes before the global density: 144 is passed on although
    // StartupDPI is still 192.
    d.UIDPIScaling = 144;
    EXPECT_EQ(d.AdditionalParameters(), "UIDPIScaling=144");
    // StartupDPI is global, so it goes back to 96 for the tests that run after this one.
    StartupDPI = 96;
}

struct PathmoorFixture : ::testing::Test {
    TempHome home;
    // The runner is static and its lambdas capture locals of the test by reference. Clearing it
    // here keeps a later dialog from calling into variables that are gone.
    ~PathmoorFixture() override { TPathmoorDialog::SetRunnerForTesting({}); }
};

TEST_F(PathmoorFixture, FolderModeRemembersTheFolderPerDialog)
{
    const QString chosen = home.home + "/Plugins";
    QDir().mkpath(chosen);
    // The runner takes the place of showing the dialog: it gets the prepared QFileDialog and
    // returns true for accepted, false for cancelled.
    TPathmoorDialog::SetRunnerForTesting([&](QFileDialog &d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
        d.selectFile(chosen);
        return true;
    });
    TPathmoorDialog a;
    a.DialogType = TPathmoorDialog::dtFolder;
    a.DialogGUID = "{6F6663C9-73E0-42B0-B0FC-B63CF16A9911}";
    QStringList notified;
    a.OnSelectFileNames = [&](const QStringList &names) { notified = names; };
    ASSERT_TRUE(a.Execute());
    // A chosen folder comes back with a slash at its end, in FileName, in Path() and in the
    // notification alike.
    EXPECT_EQ(a.FileName, chosen + "/");
    EXPECT_EQ(a.Path(), chosen + "/");
    EXPECT_EQ(notified, QStringList({chosen + "/"}));

    // The next dialog with the same identifier starts in that folder; another identifier does not.
    QString startedIn;
    // This runner serves both b and c below; it cancels each time and only records the folder
    // where the dialog would open.
    TPathmoorDialog::SetRunnerForTesting([&](QFileDialog &d) {
        startedIn = d.directory().absolutePath();
        return false;
    });
    TPathmoorDialog b;
    b.DialogType = TPathmoorDialog::dtFolder;
    b.DialogGUID = a.DialogGUID;
    EXPECT_FALSE(b.Execute());
    EXPECT_EQ(startedIn, chosen);
    EXPECT_TRUE(b.FileName.isEmpty()); // cancelling gives an empty name
    // A folder of its own goes before the remembered one.
    TPathmoorDialog c;
    c.DialogType = TPathmoorDialog::dtFolder;
    c.DialogGUID = a.DialogGUID;
    c.InitialDir = home.home;
    c.Execute();
    EXPECT_EQ(startedIn, home.home);
}

TEST_F(PathmoorFixture, OpenModeReportsFilesAndTheFilterIndex)
{
    TempHome::WriteFile(home.home + "/a.flac", "a");
    TempHome::WriteFile(home.home + "/b.flac", "b");
    TPathmoorDialog::SetRunnerForTesting([&](QFileDialog &d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(d.selectedNameFilter(), "FLAC (*.flac)"); // FilterIndex 1 → the second filter
        d.setDirectory(home.home);
        // Quoted names are the form in which the Qt dialog takes several files in one entry. They
        // are relative, so the directory has to be set first.
        d.selectFile("\"a.flac\" \"b.flac\"");
        return true;
    });
    TPathmoorDialog d;
    d.Filter = "WAV|*.wav|FLAC|*.flac";
    d.FilterIndex = 1;
    d.Options = TPathmoorDialog::ofAllowMultiSelect;
    d.DialogGUID = "{11111111-2222-3333-4444-555555555555}";
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.Files(), QStringList({home.home + "/a.flac", home.home + "/b.flac"}));
    EXPECT_EQ(d.FileName, home.home + "/a.flac");
    EXPECT_EQ(d.FilterIndex, 1);

    // A negative index takes the remembered one.
    TPathmoorDialog::SetRunnerForTesting([&](QFileDialog &dlg) {
        EXPECT_EQ(dlg.selectedNameFilter(), "FLAC (*.flac)");
        return false;
    });
    TPathmoorDialog again;
    again.Filter = d.Filter;
    // The accepted run above left index 1 under this identifier, so -1 leads to the FLAC filter
    // again; the shared DialogGUID is what connects the two dialogs.
    again.FilterIndex = -1;
    again.DialogGUID = d.DialogGUID;
    EXPECT_FALSE(again.Execute());
}

TEST(SignalWatcher, TerminationArrivesAsAQtSignal)
{
    // The watcher must exist before the signal is raised, because the default action of SIGTERM
    // would end the test process.
    qt::SignalWatcher watcher;
    QSignalSpy spy(&watcher, &qt::SignalWatcher::terminationRequested);
    ASSERT_EQ(raise(SIGTERM), 0); // the handler only writes to the pipe
    // The wait runs the event loop, where the byte in the pipe turns into the Qt signal; it
    // returns false if nothing arrives within ten seconds.
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGTERM);
}

} // namespace
