// Aims: the equalizer preset files: the cleaned file name, the keys and their value forms, the
// defaults and clamps of damaged files, and the list's order.
#include "velmora/app/IniFile.h"
#include "velmora/dsp/EqualizerPresets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Tests that pin the on-disk form of equalizer presets: how names become file names, what a saved
// file contains, how damaged files load and how a folder is listed. Two table-driven suites run
// one test body per row, while the other tests build their files by hand. The tests that touch
// files share a fixture with a temporary directory, and either save presets or write raw bytes
// there before loading them back.
struct NameCase {
  const char *text;
  const char *cleaned;
};

class CleanedName : public ::testing::TestWithParam<NameCase> {};

class PresetFiles : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test and each table row, so no file from one case is
  // visible to another.
  QTemporaryDir dir;
  QString Path(const QString &name) const { return dir.filePath(name); }
  // A failed assertion here returns from this helper only; the calling test carries on.
  void Write(const QString &name, const QByteArray &text) const
  {
    // The file is closed when f leaves scope, which flushes the bytes before the test loads them.
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
};

} // namespace

TEST_P(CleanedName, EveryInvalidCharacterBecomesAnUnderscore)
{
  EXPECT_EQ(ReplaceInvalidFileNameChars(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().cleaned));
}

// Replacement is one for one, without merging: "::" gives "__". Spaces and non-ASCII letters stay.
INSTANTIATE_TEST_SUITE_P(Table, CleanedName,
                         ::testing::Values(NameCase{"Live: Vocals?", "Live_ Vocals_"}, NameCase{"a*b<c>d\"e", "a_b_c_d_e"},
                                           NameCase{"x\\y/z:w|v?", "x_y_z_w_v_"}, NameCase{"::", "__"},
                                           NameCase{"Bass boost", "Bass boost"}, NameCase{"Über ½", "Über ½"}));

TEST_F(PresetFiles, KeysAndValueFormsAsWritten)
{
  TEqualizerPreset p;
  p.Name = QStringLiteral("Live: Vocals?");
  p.Bandwith = 1.3f;
  p.Equalizer31 = -15;
  p.Equalizer1K = 12;
  p.Equalizer16K = 15;
  ASSERT_TRUE(SaveEqualizerPresetFile(Path("Live_ Vocals_.ini"), p));
  EXPECT_EQ(p.FileName, Path("Live_ Vocals_.ini"));
  const TIniFile ini(Path("Live_ Vocals_.ini"));
  EXPECT_EQ(ini.ReadString("Equalizer preset", "Name", {}), QStringLiteral("Live: Vocals?"));
  // 1.3f is really 1.2999999523..., and the file holds it with 15 significant digits, always with
  // a point.
  EXPECT_EQ(ini.ReadString("Bandwith", "Value", {}), QStringLiteral("1.29999995231628"));
  EXPECT_EQ(ini.ReadSection("Band"), (QStringList{"31 Hz", "62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 KHz", "2 KHz", "4 KHz",
                                                   "7 KHz", "11 KHz", "16 KHz"}));
  EXPECT_EQ(ini.ReadString("Band", "31 Hz", {}), QStringLiteral("-15"));
  EXPECT_EQ(ini.ReadString("Band", "1 KHz", {}), QStringLiteral("12"));

  TEqualizerPreset back;
  LoadEqualizerPresetFile(Path("Live_ Vocals_.ini"), back);
  EXPECT_EQ(back.Name, p.Name);
  // Exact comparison is right here: 15 digits are more than the 9 that identify a float.
  EXPECT_EQ(back.Bandwith, 1.3f);
  for (int band = 0; band < TEqualizerSettings::BandCount; ++band)
    EXPECT_EQ(back.BandGain(band), p.BandGain(band));
  p.Bandwith = 2.0f;
  ASSERT_TRUE(SaveEqualizerPresetFile(Path("two.ini"), p));
  EXPECT_EQ(TIniFile(Path("two.ini")).ReadString("Bandwith", "Value", {}), QStringLiteral("2"));
}

namespace {
struct DamagedCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char *name;
  // A byte array rather than a C string, so that a row can hold NUL bytes.
  QByteArray text;
  const char *presetName;
  float bandwith;
  int gain31;
  int gain1K;
};
// PresetFiles already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DamagedPreset : public PresetFiles, public ::testing::WithParamInterface<DamagedCase> {};
} // namespace

TEST_P(DamagedPreset, LoadsWithDefaultsAndClamps)
{
  const auto &c = GetParam();
  Write("p.ini", c.text);
  TEqualizerPreset p;
  LoadEqualizerPresetFile(Path("p.ini"), p);
  EXPECT_EQ(p.Name, QString::fromUtf8(c.presetName));
  EXPECT_EQ(p.Bandwith, c.bandwith);
  EXPECT_EQ(p.Equalizer31, c.gain31);
  EXPECT_EQ(p.Equalizer1K, c.gain1K);
  for (int band = 0; band < TEqualizerSettings::BandCount; ++band)
    EXPECT_TRUE(p.BandGain(band) >= -15 && p.BandGain(band) <= 15);
}

// Gains that fit an int are clamped (40 gives 15, -2147483648 gives -15), but one that doesn't
// fit, such as -99999999999, gives 0. An unusable bandwidth gives 2.0. With duplicate keys the
// first counts, and a repeated section is ignored: its 31 Hz=2 leaves the gain at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedPreset,
    ::testing::Values(
        DamagedCase{"empty", "", "Unnamed", 2.0f, 0, 0},
        DamagedCase{"other_decimal_separator", "[Bandwith]\nValue=1,5\n[Band]\n31 Hz=3\n", "Unnamed", 2.0f, 3, 0},
        DamagedCase{"gains_out_of_range", "[Band]\n31 Hz=40\n1 KHz=-99999999999\n", "Unnamed", 2.0f, 15, 0},
        DamagedCase{"gain_far_below", "[Band]\n31 Hz=-2147483648\n1 KHz=-16\n", "Unnamed", 2.0f, -15, -15},
        DamagedCase{"bandwidth_out_of_range", "[Equalizer preset]\nName=Wide\n[Bandwith]\nValue=10\n", "Wide", 2.0f, 0, 0},
        DamagedCase{"bandwidth_nan", "[Bandwith]\nValue=NAN\n", "Unnamed", 2.0f, 0, 0},
        DamagedCase{"bandwidth_infinite", "[Bandwith]\nValue=-INF\n", "Unnamed", 2.0f, 0, 0},
        DamagedCase{"bandwidth_at_the_ends", "[Bandwith]\nValue=0.1\n", "Unnamed", 0.1f, 0, 0},
        DamagedCase{"binary", QByteArray("\0\xff\xfe[Band]\x01\n31 Hz=\0\n", 20), "Unnamed", 2.0f, 0, 0},
        DamagedCase{"line_of_50_MB", "[Band]\n1 KHz=5\n31 Hz=" + QByteArray(50 * 1024 * 1024, '7') + "\n", "Unnamed", 2.0f, 0, 5},
        DamagedCase{"duplicates", "[Band]\n1 KHz=4\n1 KHz=9\n[Band]\n31 Hz=2\n[Equalizer preset]\nName=A\nName=B\n", "A", 2.0f, 0, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PresetFiles, TheFolderListsIniFilesSortedByNameIgnoringCase)
{
  auto preset = [&](const QString &file, const QString &name) {
    TEqualizerPreset p;
    p.Name = name;
    ASSERT_TRUE(SaveEqualizerPresetFile(Path(file), p));
  };
  preset("1.ini", "bass");
  preset("2.ini", "Air");
  preset("3.ini", "Cinema");
  preset("4.ini", "air");
  // Valid preset text under another extension, then a directory with the right one: neither may
  // appear in the list.
  Write("notes.txt", "[Equalizer preset]\nName=Not a preset\n");
  QDir(dir.path()).mkdir("folder.ini");
  const TEqualizerPresets list = LoadEqualizerPresetFolder(dir.path());
  QStringList names;
  for (const auto &p : list)
    names << p->Name;
  // A case-sensitive sort would give Air, Cinema, air, bass.
  EXPECT_EQ(names, (QStringList{"Air", "air", "bass", "Cinema"}));
  EXPECT_EQ(list[0]->FileName, Path("2.ini"));
  EXPECT_TRUE(LoadEqualizerPresetFolder(Path("missing")).empty());
}
