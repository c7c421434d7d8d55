// Aims: file-name templates, extensions, the presets menu's captions, preset selection, and the
// stored form of the presets in a real INI file.
#include "velmora/recording/FileNamePresets.h"
#include "velmora/recording/FileNameTemplate.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora::recording;

namespace {

// A fixed moment keeps the expected texts independent of the clock. Month, day, hour, minute and
// second have one digit and the milliseconds two, so missing padding shows in each of them: 3 must
// give 03, and 42 must give 042.
const QDateTime Moment(QDate(2024, 3, 7), QTime(4, 5, 9, 42));

struct ExpandCase {
    const char *input;
    const char *expected;
};

class ExpandTemplate : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTemplate, ReplacesEveryVariableZeroPadded)
{
    EXPECT_EQ(ExpandFileNameTemplate(QString::fromUtf8(GetParam().input), Moment), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ExpandTemplate,
    ::testing::Values(
        ExpandCase{"/rec/{YEAR}.{MONTH}.{DAY} {HOUR}-{MIN}-{SEC}.{MSEC}.wav", "/rec/2024.03.07 04-05-09.042.wav"},
        // folders may carry variables too
        ExpandCase{"/rec/{YEAR}/{MONTH}/take.flac", "/rec/2024/03/take.flac"},
        // every occurrence
        ExpandCase{"{DAY}{DAY}{DAY}", "070707"},
        // case-sensitive: lower-case names stay
        ExpandCase{"/rec/{year}-{Month}.wav", "/rec/{year}-{Month}.wav"},
        // unknown and broken braces stay
        ExpandCase{"/rec/{WEEK}{YEAR.wav", "/rec/{WEEK}{YEAR.wav"},
        ExpandCase{"", ""}));

TEST(FileNameTemplate, ExtensionIsTakenFromTheLastPathElementOnly)
{
    EXPECT_EQ(ChangeFileExt("/music/Recording.wav", ".flac"), "/music/Recording.flac");
    EXPECT_EQ(ChangeFileExt("/music/take.one.wav", ".mp3"), "/music/take.one.mp3");
    // The only dot is in the folder name, so it must not count: the new extension is appended and
    // "/music.d" stays whole.
    EXPECT_EQ(ChangeFileExt("/music.d/Recording", ".ogg"), "/music.d/Recording.ogg");
    // A template without a real extension loses what follows its last dot: here ".{DAY}" counts as
    // the extension and is replaced.
    EXPECT_EQ(ChangeFileExt("/rec/{YEAR}.{MONTH}.{DAY}", ".opus"), "/rec/{YEAR}.{MONTH}.opus");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.mp4"), ".mp4");
}

struct PresetCase {
    const char *current;
    const char *preset;
    const char *expected;
};

class PresetSelection : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetSelection, KeepsTheFolderUnlessThePresetHasOne)
{
    const PresetCase &c = GetParam();
    // The preset travels through its menu caption, as it does in the window.
    const QString chosen = PresetFromMenuCaption(PresetMenuCaption(QString::fromUtf8(c.preset)));
    // A preset with a folder replaces the whole current name; one without keeps the current
    // folder, and a bare "old.wav" gives a bare result. "A && B.wav" must come back with both
    // ampersands, so undoing the caption may not simply drop or merge them all.
    EXPECT_EQ(ApplyFileNamePreset(QString::fromUtf8(c.current), chosen), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PresetSelection,
    ::testing::Values(PresetCase{"/home/u/Rec/old.wav", "take {HOUR}{MIN}.wav", "/home/u/Rec/take {HOUR}{MIN}.wav"},
                      PresetCase{"/home/u/Rec/old.wav", "/media/e/{YEAR}/x.mp3", "/media/e/{YEAR}/x.mp3"},
                      PresetCase{"/home/u/Rec/old.wav", "Rock & Roll.wav", "/home/u/Rec/Rock & Roll.wav"},
                      PresetCase{"/home/u/Rec/old.wav", "A && B.wav", "/home/u/Rec/A && B.wav"},
                      PresetCase{"old.wav", "new.wav", "new.wav"}));

TEST(FileNameTemplate, MenuCaptionShowsAmpersandsLiterally)
{
    // Qt menus take a single ampersand as the mark of a shortcut letter and show a doubled one as
    // one character.
    EXPECT_EQ(PresetMenuCaption("Rock & Roll"), "Rock && Roll");
    EXPECT_EQ(PresetFromMenuCaption("Rock && Roll"), "Rock & Roll");
}

// The settings file as an INI with raw keys and values, like the program's own settings file.
class QtIni {
public:
    explicit QtIni(const QString &path) : FSettings(path, QSettings::IniFormat) {}
    QString ReadString(const QString &section, const QString &key, const QString &def) const
    {
        // QSettings splits at the slash, so the section becomes the INI group and the key a direct
        // entry in it, which is what Keys lists.
        return FSettings.value(section + "/" + key, def).toString();
    }
    void WriteString(const QString &section, const QString &key, const QString &value)
    {
        FSettings.setValue(section + "/" + key, value);
    }
    // Removing a group's name drops all keys under it. The section must not be empty: QSettings
    // would then remove everything.
    void EraseSection(const QString &section) { FSettings.remove(section); }
    QStringList Keys(const QString &section)
    {
        FSettings.beginGroup(section);
        QStringList keys = FSettings.childKeys();
        // Without this, later reads and writes would still be prefixed with the section.
        FSettings.endGroup();
        return keys;
    }
    void Sync() { FSettings.sync(); }

private:
    mutable QSettings FSettings;
};

TEST(FileNamePresets, MissingFileGivesAnEmptyList)
{
    // Declared before the settings object, so the folder outlives it and any write made on its
    // destruction.
    QTemporaryDir dir;
    QtIni ini(dir.filePath("absent.ini"));
    EXPECT_TRUE(LoadFileNamePresets(ini).isEmpty());
}

TEST(FileNamePresets, SavingAShorterListLeavesNoStaleKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Velmora.ini");
    {
        // Each block ends its object before the next opens the same path, so the list must outlive
        // the object that wrote it.
        QtIni ini(path);
        SaveFileNamePresets(ini, {"a {YEAR}.wav", "Rock & Roll.mp3", "/x/y/z.flac"});
        ini.Sync();
    }
    {
        QtIni ini(path);
        QStringList presets = LoadFileNamePresets(ini);
        // Fatal on a mismatch, because removing index 1 below relies on the three entries.
        ASSERT_EQ(presets, QStringList({"a {YEAR}.wav", "Rock & Roll.mp3", "/x/y/z.flac"}));
        presets.removeAt(1);
        // The two remaining presets are renumbered to Preset0 and Preset1. If the old Preset2
        // stayed, loading would give "/x/y/z.flac" twice.
        SaveFileNamePresets(ini, presets);
        ini.Sync();
    }
    QtIni ini(path);
    EXPECT_EQ(ini.Keys("File name presets"), QStringList({"Preset0", "Preset1"}));
    EXPECT_EQ(LoadFileNamePresets(ini), QStringList({"a {YEAR}.wav", "/x/y/z.flac"}));
}

TEST(FileNamePresets, LoadingStopsAtTheFirstGap)
{
    QTemporaryDir dir;
    QtIni ini(dir.filePath("gap.ini"));
    ini.WriteString("File name presets", "Preset0", "first.wav");
    // Preset1 is missing, so this entry is never reached: keys must be numbered without gaps from
    // 0.
    ini.WriteString("File name presets", "Preset2", "after the gap.wav");
    EXPECT_EQ(LoadFileNamePresets(ini), QStringList({"first.wav"}));
}

} // namespace
