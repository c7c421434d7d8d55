// Tests of the install rules: the program folder lands as lib/velmora/ with bin/velmora a
// relative link to its executable, every binary finds its libraries inside that folder only,
// nothing goes into the system's library path, and the desktop entry, the AppStream data and
// the theme icons are where the desktop looks and validate. Three installs: /usr under a DESTDIR
// staging folder (as the package does it), a home prefix and a prefix with a blank in its path.
#include "PackagingSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>

namespace velmora::packaging {
namespace {

struct TPrefixCase {
    const char *name;
    bool staged;        // under a DESTDIR staging folder, prefix /usr
    const char *prefix; // below the test's temporary folder when not staged
};
void PrintTo(const TPrefixCase &c, std::ostream *os) { *os << c.name; }

class InstallLayout : public ::testing::TestWithParam<TPrefixCase> {
protected:
    static void SetUpTestSuite() { Folder = std::make_unique<QTemporaryDir>(); }
    static void TearDownTestSuite() { Folder.reset(); }
    void SetUp() override
    {
        const TPrefixCase &c = GetParam();
        auto &install = Installs[c.name];
        if (install.root.isEmpty()) {
            install = c.staged ? Install(QStringLiteral("/usr"), Folder->path() + QStringLiteral("/stage"))
                               : Install(Folder->path() + QString::fromUtf8(c.prefix));
        }
        ASSERT_TRUE(install.result.Ok()) << install.result.output.toStdString();
        I = &install;
        Program = I->root + QStringLiteral("/lib/velmora/");
    }
    static inline std::unique_ptr<QTemporaryDir> Folder;
    static inline std::map<std::string, TInstall> Installs;
    const TInstall *I = nullptr;
    QString Program;
};

TEST_P(InstallLayout, TheProgramFolderBecomesLibVelmoraWithARelativeLinkInBin)
{
    const QFileInfo link(I->root + QStringLiteral("/bin/velmora"));
    ASSERT_TRUE(link.isSymLink());
    // Relative, so the tree works wherever it is unpacked (a DESTDIR folder, a package).
    EXPECT_EQ(QFile::symLinkTarget(link.filePath()), QFileInfo(Program + QStringLiteral("velmora")).absoluteFilePath());
    char target[256] = {};
    ASSERT_GT(::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../lib/velmora/velmora");

    for (const char *exe : {"velmora", "Encoders/faac", "velmora-vst-scan"})
        EXPECT_TRUE(QFileInfo(Program + QLatin1String(exe)).isExecutable()) << exe;
    for (const char *file : {"libaudiolib.so", "libaudiolib_enc_aac.so", "libwavelark.so", "Docs & Help/index.html"})
        EXPECT_TRUE(QFileInfo(Program + QLatin1String(file)).isFile()) << file;
    EXPECT_TRUE(QFileInfo(Program + QStringLiteral("VST DSP plugins")).isDir());

    // Nothing in the system's library path, nothing beside the program's own places.
    EXPECT_EQ(QDir(I->root + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("velmora")});
    const QRegularExpression allowed(QStringLiteral(
        "^(bin|bin/velmora|lib|lib/velmora(/.*)?|share|share/applications(/velmora\\.desktop)?|share/metainfo(/velmora\\.metainfo\\.xml)?|"
        "share/icons|share/icons/hicolor(/[^/]+(/apps(/velmora\\.(png|svg))?)?)?|"
        "share/doc|share/doc/velmora(/copyright|/changelog\\.gz)?|share/man|share/man/man1(/velmora\\.1\\.gz)?)$"));
    for (const auto &[path, what] : Snapshot(I->root))
        EXPECT_TRUE(allowed.match(path).hasMatch()) << "unexpected in the prefix: " << path.toStdString();
}

TEST_P(InstallLayout, EveryBinaryFindsItsLibrariesInTheProgramFolderOnly)
{
    const QStringList elves = ElfFiles(I->root);
    for (const char *binary : {"velmora", "libaudiolib.so", "libaudiolib_enc_aac.so", "libwavelark.so", "Encoders/faac",
                               "velmora-vst-scan"})
        EXPECT_TRUE(elves.contains(Program + QLatin1String(binary))) << binary << " in " << elves.join(' ').toStdString();
    for (const QString &elf : elves) {
        SCOPED_TRACE(elf.toStdString());
        const TCommandResult dynamic = RunCommand(QStringLiteral("readelf"), {QStringLiteral("-d"), elf});
        ASSERT_TRUE(dynamic.Ok()) << dynamic.output.toStdString();
        // A run path relative to the binary, never the build folder.
        const auto path = QRegularExpression(QStringLiteral("\\((?:RUNPATH|RPATH)\\)\\s+Library r\\w*path: \\[([^\\]]*)\\]"))
                              .match(QString::fromLocal8Bit(dynamic.output));
        if (path.hasMatch()) {
            for (const QString &entry : path.captured(1).split(QLatin1Char(':')))
                EXPECT_TRUE(entry.startsWith(QStringLiteral("$ORIGIN"))) << entry.toStdString();
        }
        EXPECT_FALSE(dynamic.output.contains(VELMORA_BUILD_DIR));
        const TCommandResult ldd = RunCommand(QStringLiteral("ldd"), {elf});
        ASSERT_TRUE(ldd.Ok()) << ldd.output.toStdString();
        EXPECT_FALSE(ldd.output.contains("not found")) << ldd.output.toStdString();
        // The audio library is the installed copy.
        if (ldd.output.contains("libaudiolib.so")) {
            EXPECT_TRUE(ldd.output.contains(QFile::encodeName(QDir::cleanPath(Program) + QStringLiteral("/libaudiolib.so"))))
                << ldd.output.toStdString();
        }
    }
}

TEST_P(InstallLayout, DesktopEntryAndMetainfoValidateAndNameTheInstalledProgram)
{
    const QString entry = I->root + QStringLiteral("/share/applications/velmora.desktop");
    const QString metainfo = I->root + QStringLiteral("/share/metainfo/velmora.metainfo.xml");
    const TCommandResult desktop = RunCommand(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_TRUE(desktop.Ok() && desktop.output.trimmed().isEmpty()) << desktop.output.toStdString();
    const TCommandResult appstream = RunCommand(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_TRUE(appstream.Ok()) << appstream.output.toStdString();

    QSettings keys(entry, QSettings::IniFormat);
    keys.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(keys.value(QStringLiteral("Name")).toString(), QStringLiteral("Velmora"));
    EXPECT_EQ(keys.value(QStringLiteral("GenericName")).toString(), QStringLiteral("Audio Recorder"));
    EXPECT_EQ(keys.value(QStringLiteral("Icon")).toString(), QStringLiteral("velmora"));
    // Exec names the prefix's bin/velmora; a prefix that would need quoting gets the bare name.
    const QString exec = keys.value(QStringLiteral("Exec")).toString();
    const QString expected = I->prefix.contains(QLatin1Char(' ')) ? QStringLiteral("velmora") : I->prefix + QStringLiteral("/bin/velmora");
    EXPECT_EQ(exec, expected);
    QFile raw(entry);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("\nCategories=AudioVideo;Audio;Recorder;\n"));

    QFile xml(metainfo);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QByteArray text = xml.readAll();
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">velmora.desktop</launchable>"));
    EXPECT_TRUE(text.contains("<release version=\"" VELMORA_VERSION "\""));
    EXPECT_TRUE(text.contains("<screenshot type=\"default\">"));
}

INSTANTIATE_TEST_SUITE_P(Prefixes, InstallLayout,
                         ::testing::Values(TPrefixCase{"StagedUsr", true, ""}, TPrefixCase{"HomeLocal", false, "/home/.local"},
                                           TPrefixCase{"PrefixWithBlank", false, "/Programs and Tools/velmora"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The mean difference of two images of one size per colour channel (0..255).
double MeanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) +
                   std::abs(p.alpha() - q.alpha());
        }
    return sum / (4.0 * a.width() * a.height());
}

QImage Scaled(const QImage &image, int size)
{
    return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
}

// Every theme icon is the program's own icon (the one its window shows) at its size, and the
// scalable one draws the same picture.
TEST(ThemeIcons, AreTheProgramsArtworkAtEverySizeAndScalable)
{
    QTemporaryDir folder;
    const TInstall install = Install(QStringLiteral("/usr"), folder.path());
    ASSERT_TRUE(install.result.Ok()) << install.result.output.toStdString();
    const QString hicolor = install.root + QStringLiteral("/share/icons/hicolor/");
    const QImage artwork = QImage(QStringLiteral(VELMORA_SOURCE_DIR "/app/resources/icons/00MAINICON.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(artwork.size(), QSize(256, 256));

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage icon = QImage(hicolor + QStringLiteral("%1x%1/apps/velmora.png").arg(size)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "the corners stay transparent";
        EXPECT_EQ(icon.pixelColor(size / 2, size / 2).alpha(), 255);
        EXPECT_LT(MeanDifference(icon, Scaled(artwork, size)), size < 32 ? 24.0 : 10.0);
    }

    QSvgRenderer svg(hicolor + QStringLiteral("scalable/apps/velmora.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 256, 256));
    QImage drawn(256, 256, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    EXPECT_LT(MeanDifference(drawn.convertToFormat(QImage::Format_ARGB32), artwork), 4.0);
}

} // namespace
} // namespace velmora::packaging
