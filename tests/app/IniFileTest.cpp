// Tests of the INI file class: in-place updates, case-insensitive lookup, value forms, broken
// and binary input, and the atomic replacement of the file.
#include "TempHome.h"
#include "velmora/app/FileProblems.h"
#include "velmora/app/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using velmora::TIniFile;

namespace {

struct IniFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/test.ini");
    QByteArray Read() const { return TempHome::ReadFile(path); }
    void Write(const QByteArray &data) const { TempHome::WriteFile(path, data); }
};

TEST_F(IniFixture, UpdatesInPlaceAndKeepsWhatARunDoesNotWrite)
{
    Write("; comment line\n[First]\nA=1\nB=two\n\n[Second]\nC=3\nnot a key line\n");
    {
        TIniFile ini(path);
        ini.WriteString("first", "b", "changed");  // other letter case: the same key, its name kept
        ini.WriteInteger("First", "New", 7);       // new key: end of its section, before the blank line
        ini.WriteBool("Third", "Flag", true);      // new section: end of file
    }
    EXPECT_EQ(Read(), QByteArray("; comment line\n[First]\nA=1\nB=changed\nNew=7\n\n[Second]\nC=3\nnot a key line\n[Third]\nFlag=1\n"));
}

TEST_F(IniFixture, LookupIgnoresLetterCaseAndFirstDuplicateWins)
{
    Write("[Audio Settings]\nBuffer Size=150\nbuffer size=999\n  Spaced Key  =  padded value  \nQuoted=\"  kept  \"\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("AUDIO SETTINGS", "BUFFER SIZE", 0), 150);
    EXPECT_EQ(ini.ReadString("audio settings", "spaced key", ""), "padded value");
    EXPECT_EQ(ini.ReadString("Audio Settings", "Quoted", ""), "  kept  ");
    EXPECT_TRUE(ini.SectionExists("audio SETTINGS"));
    EXPECT_FALSE(ini.ValueExists("Audio Settings", "Missing"));
    EXPECT_EQ(ini.ReadString("Nowhere", "Buffer Size", "default"), "default");
}

// Readers and writers going through a section in its order meet a later duplicate of a key on
// the way: it is not that key's line. What the file hands out outlives it.
TEST_F(IniFixture, InOrderAccessPassesOverDuplicatesAndValuesOutliveTheFile)
{
    Write("[S]\nA=1\nB=two\na=3\nC=4\n");
    QString b;
    QStringList keys;
    {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
        b = ini.ReadString("S", "B", "");
        EXPECT_EQ(ini.ReadInteger("S", "a", 0), 1);
        EXPECT_EQ(ini.ReadInteger("S", "C", 0), 4);
        keys = ini.ReadSection("S");
        ini.WriteInteger("S", "A", 5);
        ini.WriteString("S", "B", "six");
        ini.WriteInteger("S", "a", 7);
        ini.WriteInteger("S", "C", 8);
    }
    EXPECT_EQ(b, "two");
    EXPECT_EQ(keys, QStringList({"A", "B", "a", "C"}));
    EXPECT_EQ(Read(), QByteArray("[S]\nA=7\nB=six\na=3\nC=8\n"));
}

// Non-ASCII letters fold like ASCII ones (a folded letter may even be ASCII: the Kelvin sign is
// "k"), and a section with thousands of keys, grown one write at a time, keeps every key apart.
TEST_F(IniFixture, LookupFoldsNonAsciiLettersAndKeepsManyKeysApart)
{
    // (68 units: names are hashed 64 at a time, and a rest shorter than a word is the case to see.)
    const QString longKey = QStringLiteral("Mixing matrix input chanels ASIO:default:in:0 of a long device name.");
    Write(QStringLiteral("[Geräte Übersicht]\nLautstärke Äußerst=1\n\u212Aanal=2\nlautstärke äußerst=3\nkelvin=4\n%1=5\n")
              .arg(longKey)
              .toUtf8());
    {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Geräte Übersicht"), longKey.toUpper(), 0), 5);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("GERÄTE üBERSICHT"), QStringLiteral("LAUTSTÄRKE äUßERST"), 0), 1);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Geräte Übersicht"), QStringLiteral("kanal"), 0), 2);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Geräte Übersicht"), QStringLiteral("\u212Aelvin"), 0), 4);
        for (int i = 0; i < 3000; ++i)
            ini.WriteInteger(QStringLiteral("Many"), QStringLiteral("Plugin %1 - Param %2").arg(i % 7).arg(i), i);
        ini.WriteInteger(QStringLiteral("many"), QStringLiteral("PLUGIN 3 - PARAM 10"), -10); // the same key as i = 10
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(ini.ReadInteger(QStringLiteral("MANY"), QStringLiteral("plugin %1 - param %2").arg(i % 7).arg(i), -1),
                      i == 10 ? -10 : i) << i;
    }
    TIniFile again(path);
    EXPECT_EQ(again.ReadSection(QStringLiteral("Many")).size(), 3000);
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Many"), QStringLiteral("Plugin 3 - Param 2999"), -1), 2999);
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Geräte Übersicht"), QStringLiteral("Lautstärke Äußerst"), 0), 1);
}

struct FloatCase {
    double value;
    const char *text;
};
void PrintTo(const FloatCase &c, std::ostream *os) { *os << c.text; }

class FloatFormat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatFormat, GeneralFormatWithFifteenDigits)
{
    const auto &c = GetParam();
    EXPECT_EQ(TIniFile::FloatToStr(c.value, QLocale::c()).toStdString(), c.text);
    double back = 0;
    ASSERT_TRUE(TIniFile::StrToFloat(QString::fromLatin1(c.text), QLocale::c(), back));
    EXPECT_DOUBLE_EQ(back, std::stod(c.text));
}

INSTANTIATE_TEST_SUITE_P(Values, FloatFormat,
                         ::testing::Values(FloatCase{2.0, "2"}, FloatCase{double(1.3f), "1.29999995231628"},
                                           FloatCase{0.1, "0.1"}, FloatCase{-3.5, "-3.5"}, FloatCase{100.0, "100"},
                                           FloatCase{0.0, "0"}, FloatCase{0.00001, "0.00001"},
                                           FloatCase{1.5e-7, "1.5E-7"}, FloatCase{1e20, "1E20"},
                                           FloatCase{123456789012345678.0, "1.23456789012346E17"},
                                           FloatCase{999999999999999.0, "999999999999999"},
                                           FloatCase{1.0 / 3.0, "0.333333333333333"}));

// The 15 digits are those of the exact value rounded, as the C library's printf makes them, and
// the text reads back as the C library reads it, over
// values of every magnitude, floats widened to doubles (what plugin parameters are) and values
// next to the halfway points between two 15-digit numbers.
TEST(IniFloatDigits, AgreeWithPrintfOverManyValues)
{
    std::vector<double> values;
    uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 200000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        values.push_back(double(float(bits % 1000003) / 1000003.0f));
        values.push_back(std::ldexp(double(bits >> 11), -53 - int(bits % 80))); // 1e-24 .. 1
        const double half = (double(bits % 1000000000000000ull) + 0.5) / 1e15; // near x.5 in the 16th digit
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1.0));
    }
    for (const double v : {1e-8, 1e15, 999999999999999.5, 0.1, 123456789012345.5, 5e-324, 1.7976931348623157e308})
        values.push_back(v);
    int failures = 0;
    for (const double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.14e", v);
        const QString ours = TIniFile::FloatToStr(v, QLocale::c());
        // Distinct numbers of at most 15 significant digits are distinct doubles.
        if (std::strtod(ours.toLatin1().constData(), nullptr) != std::strtod(expected, nullptr) && ++failures < 10)
            ADD_FAILURE() << expected << " written " << ours.toStdString();
        // Read back, the text is the double the C library reads from it (the largest doubles
        // round up beyond the range: no number).
        double back = 0;
        const double libc = std::strtod(ours.toLatin1().constData(), nullptr);
        if (std::isfinite(libc) && (!TIniFile::StrToFloat(ours, QLocale::c(), back) || back != libc) && ++failures < 10)
            ADD_FAILURE() << ours.toStdString() << " read " << back;
    }
    EXPECT_EQ(failures, 0);
}

TEST(IniFloatLocale, UsesTheLocaleDecimalSeparator)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(TIniFile::FloatToStr(1.5, german), "1,5");
    double v = 0;
    ASSERT_TRUE(TIniFile::StrToFloat("1,5", german, v));
    EXPECT_DOUBLE_EQ(v, 1.5);
    // A file written under a "." locale still reads.
    ASSERT_TRUE(TIniFile::StrToFloat("2.25", german, v));
    EXPECT_DOUBLE_EQ(v, 2.25);
}

TEST_F(IniFixture, FloatsRoundTripThroughTheFile)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    {
        TIniFile ini(path, german);
        ini.WriteFloat("S", "Volume", double(0.7f));
        ini.WriteFloat("S", "Gain", -12.25);
    }
    EXPECT_EQ(Read(), QByteArray("[S]\nVolume=0,699999988079071\nGain=-12,25\n"));
    TIniFile ini(path, german);
    EXPECT_FLOAT_EQ(float(ini.ReadFloat("S", "Volume", 0)), 0.7f);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Gain", 0), -12.25);
}

struct ReadCase {
    const char *stored;
    int asInteger;  // with default -77
    bool asBool;    // with default false
    double asFloat; // with default -1
};
void PrintTo(const ReadCase &c, std::ostream *os) { *os << '"' << c.stored << '"'; }

class ValueForms : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ValueForms, MissingOrUnparsableValuesReadAsTheDefault)
{
    const auto &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + "/v.ini";
    TempHome::WriteFile(path, QByteArray("[S]\nK=") + c.stored + "\n");
    TIniFile ini(path, QLocale::c());
    EXPECT_EQ(ini.ReadInteger("S", "K", -77), c.asInteger);
    EXPECT_EQ(ini.ReadBool("S", "K", false), c.asBool);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "K", -1), c.asFloat);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueForms,
                         ::testing::Values(ReadCase{"1", 1, true, 1}, ReadCase{"0", 0, false, 0}, ReadCase{"2", 2, true, 2},
                                           ReadCase{"-1", -1, true, -1}, ReadCase{"0x10", 16, true, -1},
                                           ReadCase{"$FF", 255, true, -1}, ReadCase{"yes", -77, false, -1},
                                           ReadCase{"true", -77, false, -1}, ReadCase{"", -77, false, -1},
                                           ReadCase{"12abc", -77, false, -1}, ReadCase{"1.5", -77, false, 1.5},
                                           ReadCase{"99999999999", -77, false, 99999999999.0},
                                           ReadCase{"1e3", -77, false, 1000}, ReadCase{"1e", -77, false, -1},
                                           ReadCase{"--1", -77, false, -1}));

TEST_F(IniFixture, BrokenAndBinaryInputLoadsWhatItCanAndIsWrittenBackUnchanged)
{
    QByteArray garbage("\xEF\xBB\xBF[Good]\r\nKey=value\r\n");
    garbage += QByteArray("\x00\x01\x02\xFF\xFE=[bin\x00]\n", 13);
    garbage += "[Unclosed\n=no key\nX=\xC3\x28invalid utf8\n[Good2]\nK2=v2";
    Write(garbage);
    {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("Good", "Key", ""), "value");
        EXPECT_EQ(ini.ReadString("Good2", "K2", ""), "v2");
        EXPECT_EQ(ini.ReadSections(), QStringList({"Good", "Good2"}));
        ini.WriteString("Good2", "K2", "new");
    }
    const QByteArray after = Read();
    // Everything but the changed line comes back byte for byte (line ends become "\n").
    QByteArray expected("[Good]\nKey=value\n");
    expected += QByteArray("\x00\x01\x02\xFF\xFE=[bin\x00]\n", 13);
    expected += "[Unclosed\n=no key\nX=\xC3\x28invalid utf8\n[Good2]\nK2=new\n";
    EXPECT_EQ(after, expected);
}

TEST_F(IniFixture, AHugeFileIsReadUpToTheLimitWithoutFailing)
{
    QByteArray data("[Start]\nKey=found\n");
    data += QByteArray(int(TIniFile::MaxFileSize), 'x');
    data += "\n[End]\nKey=beyond\n";
    Write(data);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Start", "Key", ""), "found");
    EXPECT_EQ(ini.ReadString("End", "Key", "missing"), "missing");
}

// A file read only in part is never written back (that would cut off what was not read), the
// write says it failed, and the user is told once however often the file is opened.
TEST_F(IniFixture, AFileReadOnlyInPartIsNeverWrittenBackAndIsReportedOnce)
{
    velmora::TakeFileProblems();
    QByteArray data("[Start]\nKey=found\n");
    data += QByteArray(int(TIniFile::MaxFileSize), 'x');
    data += "\n[End]\nKey=beyond\n";
    Write(data);
    for (int i = 0; i < 3; ++i) {
        TIniFile ini(path);
        EXPECT_FALSE(ini.ReadWhole());
        ini.WriteString("Start", "Key", "changed");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.ErrorString().isEmpty());
    } // the destructors do not write either
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data) << "the file is as it was, byte for byte";
    const QStringList told = velmora::TakeFileProblems();
    ASSERT_EQ(told.size(), 1) << told.join("|").toStdString();
    EXPECT_TRUE(told[0].contains(path)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("16 MiB")) << told[0].toStdString();
    EXPECT_TRUE(velmora::TakeFileProblems().isEmpty());
}

// A file that cannot be written (here the name is taken by a folder, which stops root too) says
// so once, and what stands there is left alone.
TEST_F(IniFixture, AFailedWriteIsReportedOnce)
{
    velmora::TakeFileProblems();
    ASSERT_TRUE(QDir().mkpath(path));
    for (int i = 0; i < 2; ++i) {
        TIniFile ini(path);
        ini.WriteString("S", "A", "2");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.ErrorString().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    const QStringList told = velmora::TakeFileProblems();
    ASSERT_EQ(told.size(), 1) << told.join("|").toStdString();
    EXPECT_TRUE(told[0].startsWith("The file \"" + path + "\" could not be written: ")) << told[0].toStdString();
}

TEST_F(IniFixture, LineBreaksInNamesAndValuesCannotAddEntries)
{
    {
        TIniFile ini(path);
        ini.WriteString("S", "Name", "a\n[Injected]\nEvil=1");
        ini.WriteString("S", "Key=With=Equals", "v");
    }
    TIniFile ini(path);
    EXPECT_FALSE(ini.SectionExists("Injected"));
    EXPECT_EQ(ini.ReadString("S", "Name", ""), "a [Injected] Evil=1");
    EXPECT_EQ(ini.ReadString("S", "Key_With_Equals", ""), "v");
}

TEST_F(IniFixture, ReplacesTheFileAtomically)
{
    Write("[S]\nA=1\n");
    {
        TIniFile ini(path);
        ini.WriteString("S", "A", "2");
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_FALSE(ini.Modified());
    }
    EXPECT_EQ(Read(), QByteArray("[S]\nA=2\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"test.ini"}));
}

// The replacement keeps what the user set on the file: its permissions, and a link stays a link
// to the file it points at.
TEST_F(IniFixture, ReplacingKeepsPermissionsAndLinks)
{
    Write("[S]\nA=1\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString link = dir.path() + "/link.ini";
    ASSERT_TRUE(QFile::link(path, link));
    {
        TIniFile ini(link);
        ini.WriteString("S", "A", "2");
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(), QByteArray("[S]\nA=2\n"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A run killed while it wrote leaves its temporary behind; the next save of the file removes it,
// and only it: a save running in another live process, other files and other files' temporaries
// stay.
TEST_F(IniFixture, TheNextSaveRemovesTemporariesOfKilledRuns)
{
    Write("[S]\nA=1\n");
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    const QString stale = QString(".test.ini.velmora-save-%1-0").arg(dead);
    const QString live = QString(".test.ini.velmora-save-%1-0").arg(getppid());
    const QStringList kept{QStringLiteral("test.ini.backup"), QStringLiteral(".other.ini.velmora-save-%1-0").arg(dead), live};
    const QStringList made = QStringList(kept) << stale;
    for (const QString &name : made) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    TIniFile ini(path);
    ini.WriteString("S", "A", "2");
    ASSERT_TRUE(ini.UpdateFile());
    QStringList expected = kept;
    expected << QStringLiteral("test.ini");
    QStringList found = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    expected.sort();
    found.sort();
    EXPECT_EQ(found, expected);
}

TEST_F(IniFixture, AFailedWriteKeepsTheOldFileWhole)
{
    const QByteArray original = "[S]\nA=1\n";
    Write(original);
    TIniFile ini(path);
    ini.WriteString("S", "Big", QString(64 * 1024, QLatin1Char('z')));

    // A file size limit stands in for a full disk: the write fails part-way.
    struct rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = ini.UpdateFile();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(ini.ErrorString().isEmpty());
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(Read(), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"test.ini"}));
}

TEST_F(IniFixture, AMissingFileReadsEmptyAndIsCreatedOnWrite)
{
    TIniFile ini(dir.path() + "/sub/none.ini");
    EXPECT_EQ(ini.ReadInteger("S", "K", 5), 5);
    EXPECT_TRUE(ini.UpdateFile()); // nothing to write
    TIniFile created(path);
    created.WriteInteger("S", "K", 6);
    ASSERT_TRUE(created.UpdateFile());
    EXPECT_EQ(Read(), QByteArray("[S]\nK=6\n"));
}

TEST_F(IniFixture, SectionAndKeyListsAndDeletion)
{
    Write("[A]\nx=1\ny=2\n[B]\nz=3\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSection("a"), QStringList({"x", "y"}));
    ini.DeleteKey("A", "X");
    ini.EraseSection("b");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(Read(), QByteArray("[A]\ny=2\n"));
}

} // namespace
