// Tests of the application core's pure pieces: scaling arithmetic, the colours of
// ApplyUISettings, the web search address, the built-in styles, folders and the preset copy.
#include "TempHome.h"
#include "velmora/app/Folders.h"
#include "velmora/app/Presets.h"
#include "velmora/app/Scaling.h"
#include "velmora/app/Styles.h"
#include "velmora/app/UIColors.h"
#include "velmora/app/WebSearch.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>

using namespace velmora;

namespace {

// Checks the application core's functions that need no window, by comparing results with fixed
// expected values. The table tests take a small case struct through TEST_P, with a PrintTo that
// makes a failing row readable. The colour tests fill a TUIColorInputs and look at the computed
// result. The folder and preset tests work on real files in temporary places, so they create the
// files a case needs before calling the function.
struct MulDivCase {
    int value, num, den, expected;
};
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay beside the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const MulDivCase &c, std::ostream *os) { *os << c.value << " x " << c.num << " / " << c.den; }
class MulDivRounding : public ::testing::TestWithParam<MulDivCase> {};
TEST_P(MulDivRounding, RoundsHalvesAwayFromZero)
{
    const auto &c = GetParam();
    EXPECT_EQ(MulDiv(c.value, c.num, c.den), c.expected);
}
// The rows cover exact results (24 × 120 / 96 = 30), halves and other fractions of both signs, and
// the two cases that give -1: a result too large for 32 bits and a denominator of 0.
INSTANTIATE_TEST_SUITE_P(Table, MulDivRounding,
                         ::testing::Values(MulDivCase{24, 120, 96, 30}, MulDivCase{1, 144, 96, 2}, // 1.5 → 2
                                           MulDivCase{3, 120, 96, 4},                              // 3.75 → 4
                                           MulDivCase{5, 120, 96, 6},                              // 6.25 → 6
                                           MulDivCase{-1, 144, 96, -2},                            // -1.5 → -2
                                           MulDivCase{-5, 120, 96, -6}, MulDivCase{16, 168, 96, 28},
                                           MulDivCase{7, 101, 96, 7},                              // 7.36 → 7
                                           MulDivCase{2000000000, 192, 96, -1} /* the result does not fit 32 bits */,
                                           MulDivCase{5, 1, 0, -1}));

TEST(ScaleByDPI, UsesA64BitProduct)
{
    // 30 000 000 × 192 overflows 32 bits; the result does not.
    EXPECT_EQ(ScaleByDPI(30000000, 192), 60000000);
    // 96 dpi is the design density, so a length comes back unchanged.
    EXPECT_EQ(ScaleByDPI(1582, 96), 1582);
}

struct FitCase {
    int monitorW, monitorH, dpi, expected;
};
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.monitorW << "x" << c.monitorH << " at " << c.dpi << " dpi"; }
class FitToMonitor : public ::testing::TestWithParam<FitCase> {};
TEST_P(FitToMonitor, LargestDensityThatFits)
{
    const auto &c = GetParam();
    // The main window's outer design size: client 1582 × 913 with frame and menu bar.
    EXPECT_EQ(FitDPIToMonitor(QSize(1598, 972), c.dpi, QSize(c.monitorW, c.monitorH)), c.expected);
}
// The usable height is the monitor's height less 48, while the width counts in full. A density
// that fits is returned as it is; otherwise the smaller of the two truncated densities is
// expected, which may fall below 96.
INSTANTIATE_TEST_SUITE_P(
    Monitors, FitToMonitor,
    ::testing::Values(FitCase{3840, 2160, 192, 192},  // 4K at 200 %: 3196 × 1944 fits 3840 × 2112
                      FitCase{1366, 768, 192, 71},    // min(trunc(1366/1598×96)=82, trunc(720/972×96)=71)
                      FitCase{1366, 768, 96, 71},     // even 100 % does not fit: below 96
                      FitCase{1920, 1080, 96, 96},    // fits exactly as designed
                      FitCase{1920, 1080, 144, 101},  // min(115, trunc(1032/972×96)=101)
                      FitCase{2560, 1440, 120, 120},  // 1998 × 1215 fits 2560 × 1392
                      FitCase{2560, 1440, 144, 137},  // min(trunc(2560/1598×96)=153, trunc(1392/972×96)=137)
                      FitCase{1598, 1020, 96, 96}));  // width and height − 48 exactly equal

TEST(FitToMonitorEdge, HeightCheckUsesMultiplyDivideRounding)
{
    // 972 × 145 ÷ 96 = 1468.1 → 1468 fits a usable height of exactly 1468.
    EXPECT_EQ(FitDPIToMonitor(QSize(1598, 972), 145, QSize(4000, 1468 + 48)), 145);
    // One pixel less and 1468 no longer fits. The density then has to drop: 1467 / 972 × 96 =
    // 144.9, which truncates to 144.
    EXPECT_LT(FitDPIToMonitor(QSize(1598, 972), 145, QSize(4000, 1467 + 48)), 145);
}

// The style's background has to appear in both the spectrum and the waveform, and its grid colour
// in the grid.
TEST(UIColors, ModernWithAStyleUsesTheStyleColours)
{
    TUIColorInputs in;
    in.Modern = true;
    in.StyleActive = true;
    in.StyleGenericBackground = QColor(10, 20, 30);
    in.StyleGrid = QColor(40, 50, 60);
    in.WindowColorIsLight = false;
    in.WaveformTheme = 2;
    const auto r = ComputeUIColors(in);
    // ASSERT ends the test here if there is no spectrum part, as the lines below dereference it.
    ASSERT_TRUE(r.Spectrum);
    EXPECT_EQ(r.Spectrum->Color, QColor(10, 20, 30));
    // The colour 10, 20, 30 is 0A, 14, 1E in hexadecimal, behind an alpha of FF for opaque.
    EXPECT_EQ(r.Spectrum->SpectrumBackColor, 0xFF0A141Eu);
    EXPECT_EQ(r.Spectrum->GridColor, 0xFF28323Cu);
    EXPECT_EQ(r.Spectrum->SpectrumColor, TSpectrumColorScheme::s3dscYellowRed); // dark window
    EXPECT_TRUE(r.Spectrum->GradientGrid);
    EXPECT_EQ(r.Spectrum->Bevel, TBevel::None);
    EXPECT_EQ(r.WaveformColor1, 0xFF9999FFu);
    EXPECT_EQ(r.WaveformColor2, 0xFF0000FFu);
    EXPECT_EQ(r.WaveformBackColor, 0xFF0A141Eu);
    // Only the window's lightness changes, so the other colour scheme must come from that one
    // input.
    in.WindowColorIsLight = true;
    EXPECT_EQ(ComputeUIColors(in).Spectrum->SpectrumColor, TSpectrumColorScheme::s3dscBlueRed);
}

// Without an active style the button face, 240 = F0, becomes the background and the button shadow,
// 160 = A0, the grid.
TEST(UIColors, ModernWithThePlatformLookUsesButtonColours)
{
    TUIColorInputs in;
    in.Modern = true;
    in.StyleActive = false;
    in.ButtonFace = QColor(240, 240, 240);
    in.ButtonShadow = QColor(160, 160, 160);
    in.WaveformTheme = 0;
    const auto r = ComputeUIColors(in);
    ASSERT_TRUE(r.Spectrum);
    EXPECT_EQ(r.Spectrum->SpectrumBackColor, 0xFFF0F0F0u);
    EXPECT_EQ(r.Spectrum->GridColor, 0xFFA0A0A0u);
    EXPECT_EQ(r.Spectrum->SpectrumColor, TSpectrumColorScheme::s3dscBlueRed);
    EXPECT_EQ(r.Spectrum->WaveformPanelBevel, TBevel::None);
    EXPECT_EQ(r.WaveformColor1, 0xFF00FF00u);
    EXPECT_EQ(r.WaveformColor2, 0xFF008000u);
    EXPECT_EQ(r.WaveformBackColor, 0xFFF0F0F0u);
}

TEST(UIColors, ClassicOrangeIsOnWhite)
{
    TUIColorInputs in;
    in.Modern = false;
    in.Classic = true;
    in.StyleActive = true; // a style does not matter for "Classic"
    // A colour that is easy to recognise: if the style had any influence, it would show up in
    // place of black below.
    in.StyleGenericBackground = QColor(1, 2, 3);
    in.WaveformTheme = 1;
    const auto r = ComputeUIColors(in);
    ASSERT_TRUE(r.Spectrum);
    EXPECT_EQ(r.Spectrum->Color, QColor(Qt::black));
    EXPECT_EQ(r.Spectrum->SpectrumBackColor, 0u); // black with alpha 0
    EXPECT_EQ(r.Spectrum->GridColor, 0x33333333u);
    EXPECT_EQ(r.Spectrum->SpectrumColor, TSpectrumColorScheme::s3dscYellowRed);
    EXPECT_EQ(r.Spectrum->FontColor, QColor(Qt::white));
    EXPECT_FALSE(r.Spectrum->GradientGrid);
    EXPECT_EQ(r.Spectrum->Bevel, TBevel::Lowered);
    EXPECT_EQ(r.WaveformColor1, 0xFFFFFF00u);
    EXPECT_EQ(r.WaveformColor2, 0xFFFF8000u);
    // The waveform gets an opaque white background here, although the spectrum's is black.
    EXPECT_EQ(r.WaveformBackColor, 0xFFFFFFFFu);
}

// Theme -1 stands for no selection. WaveformChanged is then false, which tells the caller to leave
// the waveform colours alone.
TEST(UIColors, NoThemeSelectedLeavesTheWaveformColours)
{
    TUIColorInputs in;
    in.WaveformTheme = -1;
    EXPECT_FALSE(ComputeUIColors(in).WaveformChanged);
}

struct LightCase {
    QRgb rgb;
    bool light;
};
// The stream is set back to decimal, so numbers printed after the colour are not affected.
void PrintTo(const LightCase &c, std::ostream *os) { *os << std::hex << "#" << c.rgb << std::dec; }
class LightColor : public ::testing::TestWithParam<LightCase> {};
// The rows follow from (3 × red + 4 × green + blue) / 8 with the fraction dropped; a colour is
// light when that is above 127. Full green alone, at 127, is therefore still dark.
TEST_P(LightColor, WeightedLightnessAbove127)
{
    // QColor made from a QRgb ignores the alpha byte, so the six-digit values in the table are
    // enough.
    EXPECT_EQ(IsLightColor(QColor(GetParam().rgb)), GetParam().light);
}
INSTANTIATE_TEST_SUITE_P(Table, LightColor,
                         ::testing::Values(LightCase{0xFFFFFF, true}, LightCase{0x000000, false},
                                           LightCase{0x7F7F7F, false},  // (3+4+1)×127/8 = 127: not above
                                           LightCase{0x808080, true},   // 128
                                           LightCase{0x00FF00, false},  // 4×255/8 = 127.5 → 127
                                           LightCase{0xFF00FF, false},  // (765+255)/8 = 127.5 → 127
                                           LightCase{0x20FF20, true},   // (96+1020+32)/8 = 143
                                           LightCase{0x1E1E1E, false}));

struct SearchCase {
    const char *query, *address;
};
void PrintTo(const SearchCase &c, std::ostream *os) { *os << '"' << c.query << '"'; }
class WebSearch : public ::testing::TestWithParam<SearchCase> {};
// An ampersand left as it is would start a new parameter in the address and cut the query short,
// so it becomes %26; a blank becomes a plus sign.
TEST_P(WebSearch, EscapesAmpersandsThenBlanks)
{
    EXPECT_EQ(WebSearchAddress(QString::fromUtf8(GetParam().query)).toStdString(),
              (WebSearchBase + QString::fromUtf8(GetParam().address)).toStdString());
}
// The expected texts are just the part after WebSearchBase. An empty query gives the bare base,
// and blanks are neither trimmed nor merged.
INSTANTIATE_TEST_SUITE_P(Table, WebSearch,
                         ::testing::Values(SearchCase{"free vst dsp plugins", "free+vst+dsp+plugins"},
                                           SearchCase{"eq & reverb", "eq+%26+reverb"}, SearchCase{"a&&b", "a%26%26b"},
                                           SearchCase{"", ""}, SearchCase{"  ", "++"}));

TEST(WebSearchForm, IsASearchWithTheAsQParameter)
{
    EXPECT_TRUE(WebSearchBase.startsWith("https://"));
    // The parameter has to be at the very end, because the escaped query is appended directly to
    // the base.
    EXPECT_TRUE(WebSearchBase.endsWith("/search?as_q="));
}

// The lists are compared with their order, so adding, renaming or moving a style means changing
// this list as well.
TEST(Styles, FifteenNamedStylesWithGlossyDark)
{
    const QStringList expected = {"Aqua Light Slate", "Glossy", "Glow", "Iceberg Classico", "Lavender Classico",
                                  "Sky", "Slate Classico", "Tablet Dark", "Tablet Light", "Windows10",
                                  "Windows10 Blue", "Windows10 Dark", "Windows10 Green", "Windows10 Purple",
                                  "Windows10 SlateGray"};
    QStringList names;
    for (const auto &s : BuiltInStyles()) names << s.Name;
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(names.contains(PlatformStyleName));
    // The lower-case name finds "Glossy", so the lookup does not depend on case.
    const auto glossy = FindBuiltInStyle("glossy");
    ASSERT_TRUE(glossy);
    EXPECT_TRUE(glossy->Dark);
    EXPECT_FALSE(IsLightColor(glossy->Colors().scWindow));
    // Each style's lightness matches what it claims, so the spectrum's colour scheme follows.
    for (const auto &s : BuiltInStyles()) EXPECT_EQ(IsLightColor(s.Colors().scWindow), !s.Dark) << s.Name.toStdString();
    EXPECT_FALSE(FindBuiltInStyle("No such style"));
}

// The names end with a slash, so a file name can be appended directly, and asking for the data or
// music data folder also creates it.
TEST(Folders, XdgFoldersWithTheProgramsSubfolderAreCreated)
{
    TempHome home;
    home.Set("XDG_DATA_HOME", home.home + "/data");
    const QString app = GetAppDataFolder();
    EXPECT_EQ(app, home.home + "/data/Quorvane/Velmora/");
    EXPECT_TRUE(QFileInfo(app).isDir());
    // The music folder from user-dirs.dirs, "$HOME" expanded.
    TempHome::WriteFile(home.home + "/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Songs\"\n");
    EXPECT_EQ(GetMusicDataFolder(), home.home + "/Songs/Quorvane/Velmora/");
    EXPECT_TRUE(QFileInfo(home.home + "/Songs/Quorvane/Velmora").isDir());
    EXPECT_EQ(GetUserMusicFolder(), home.home + "/Songs/");
}

// No user-dirs.dirs has been written in this home, so the music folder has to be the default
// "Music" below it.
TEST(Folders, MusicFolderFallsBackToHomeMusic)
{
    TempHome home;
    EXPECT_EQ(GetMusicDataFolder(), home.home + "/Music/Quorvane/Velmora/");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    home.Set("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(GetAppDataFolder(), home.home + "/.local/share/Quorvane/Velmora/");
}

TEST(Folders, SettingsFileIsNamedAfterTheExecutable)
{
    TempHome home;
    const QString name = GetSettingsFileName();
    EXPECT_TRUE(name.startsWith(home.DataFolder()));
    // The name comes from the running test program, so renaming that executable breaks this line.
    EXPECT_TRUE(name.endsWith("/app_tests.ini")) << name.toStdString();
}

// No folder can be made below a regular file, whatever rights the user running the tests has. The
// settings name must then be empty too, and not a file name without a folder.
TEST(Folders, AFolderThatCannotBeMadeGivesEmptyNames)
{
    TempHome home;
    TempHome::WriteFile(home.home + "/blocker", "a file where a folder should be");
    home.Set("XDG_DATA_HOME", home.home + "/blocker");
    EXPECT_EQ(GetAppDataFolder(), QString());
    EXPECT_EQ(GetSettingsFileName(), QString());
}

// Members are initialised in the order they are declared, so dir has to stay first: the two paths
// are built from it. Neither path exists when a test begins, and the temporary folder is removed
// with the fixture. The destination ends with a slash and the source does not.
struct PresetFolders : ::testing::Test {
    QTemporaryDir dir;
    QString from = dir.path() + "/appdata/Equalizer presets";
    QString to = dir.path() + "/music/Equalizer presets/";
};

// The pattern *.* has to take in a file without an extension and the contents of subfolders too.
// The last check lists hidden folders as well, so a leftover staging folder with a leading dot
// would be noticed.
TEST_F(PresetFolders, FirstStartCopiesEveryPreset)
{
    TempHome::WriteFile(from + "/Rock.ini", "[EQ]\nA=1\n");
    TempHome::WriteFile(from + "/No extension", "x");
    TempHome::WriteFile(from + "/Sub/Nested.ini", "n");
    ASSERT_TRUE(CopyPresets(from + "/*.*", to));
    EXPECT_EQ(TempHome::ReadFile(to + "Rock.ini"), QByteArray("[EQ]\nA=1\n"));
    EXPECT_EQ(TempHome::ReadFile(to + "No extension"), QByteArray("x"));
    EXPECT_EQ(TempHome::ReadFile(to + "Sub/Nested.ini"), QByteArray("n"));
    // No staging folder is left beside the destination.
    EXPECT_EQ(QDir(dir.path() + "/music").entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"Equalizer presets"}));
}

// An existing destination counts as done: the call returns true but copies nothing. The user's
// edited preset survives, and so a preset added to the source later does not arrive either.
TEST_F(PresetFolders, SecondStartCopiesNothing)
{
    TempHome::WriteFile(from + "/Rock.ini", "first");
    ASSERT_TRUE(CopyPresets(from + "/*.*", to));
    TempHome::WriteFile(to + "Rock.ini", "edited by the user");
    TempHome::WriteFile(from + "/Pop.ini", "added later");
    EXPECT_TRUE(CopyPresets(from + "/*.*", to));
    EXPECT_EQ(TempHome::ReadFile(to + "Rock.ini"), QByteArray("edited by the user"));
    EXPECT_FALSE(QFileInfo::exists(to + "Pop.ini"));
}

// Covers a source folder that does not exist and one that is empty. Both give false and leave no
// empty destination, which a later call would take for a finished copy.
TEST_F(PresetFolders, NothingToCopyMakesNoFolder)
{
    EXPECT_FALSE(CopyPresets(from + "/*.*", to));
    EXPECT_FALSE(QFileInfo::exists(to));
    QDir().mkpath(from);
    EXPECT_FALSE(CopyPresets(from + "/*.ini", to));
    EXPECT_FALSE(QFileInfo::exists(to));
}

// With *.ini the copy takes the matching file and leaves the other behind, and still succeeds.
TEST_F(PresetFolders, PatternSelectsFiles)
{
    TempHome::WriteFile(from + "/A.ini", "a");
    TempHome::WriteFile(from + "/B.txt", "b");
    ASSERT_TRUE(CopyPresets(from + "/*.ini", to));
    EXPECT_TRUE(QFileInfo::exists(to + "A.ini"));
    EXPECT_FALSE(QFileInfo::exists(to + "B.txt"));
}

} // namespace
