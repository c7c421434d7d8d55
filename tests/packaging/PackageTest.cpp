// Tests of the Debian package that "cpack -G DEB" makes from the build: it holds exactly what the
// install rules put under /usr, lintian finds nothing to warn about, its Depends comes from the libraries the binaries link (plus what
// the program loads by name) without the package's own libraries and is met on this Debian
// system, and it installs, runs and removes without a trace in a throw-away dpkg root.
#include "PackagingSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>

namespace velmora::packaging {
namespace {

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = std::make_unique<QTemporaryDir>();
        Made = RunCommand(QStringLiteral(VELMORA_CPACK), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                                   QStringLiteral(VELMORA_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                                   Folder->path() + QStringLiteral("/out")});
        const QStringList debs = QDir(Folder->path() + QStringLiteral("/out")).entryList({QStringLiteral("velmora_*.deb")});
        if (debs.size() == 1) Deb = Folder->path() + QStringLiteral("/out/") + debs.first();
    }
    static void TearDownTestSuite() { Folder.reset(); }
    void SetUp() override { ASSERT_FALSE(Deb.isEmpty()) << Made.output.toStdString(); }

    static QString Field(const char *name)
    {
        const TCommandResult r = RunCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), Deb, QLatin1String(name)});
        return r.Ok() ? QString::fromUtf8(r.output).trimmed() : QString();
    }
    // Paths of the package's entries, as "usr/..." without a trailing "/".
    static std::set<QString> Contents()
    {
        std::set<QString> paths;
        const TCommandResult r = RunCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), Deb});
        for (const QString &line : QString::fromUtf8(r.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto m = QRegularExpression(QStringLiteral("^\\S+\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\./(.*?)/?( -> .*)?$")).match(line);
            if (m.hasMatch() && !m.captured(1).isEmpty()) paths.insert(m.captured(1) + m.captured(2));
        }
        return paths;
    }

    static inline std::unique_ptr<QTemporaryDir> Folder;
    static inline TCommandResult Made;
    static inline QString Deb;
};

TEST_F(DebianPackage, HoldsExactlyWhatTheInstallPutsUnderUsr)
{
    EXPECT_EQ(Field("Package"), QStringLiteral("velmora"));
    EXPECT_EQ(Field("Version"), QStringLiteral(VELMORA_VERSION));
    const TCommandResult arch = RunCommand(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    EXPECT_EQ(Field("Architecture"), QString::fromUtf8(arch.output).trimmed());
    EXPECT_TRUE(QFileInfo(Deb).fileName().startsWith(QStringLiteral("velmora_" VELMORA_VERSION "_")));

    QTemporaryDir stage;
    const TInstall install = Install(QStringLiteral("/usr"), stage.path());
    ASSERT_TRUE(install.result.Ok()) << install.result.output.toStdString();
    std::set<QString> installed;
    for (const auto &[path, what] : Snapshot(stage.path()))
        installed.insert(what.startsWith(QLatin1Char('l')) ? path + QStringLiteral(" ") + what.mid(2) : path);
    const std::set<QString> packaged = Contents();
    EXPECT_EQ(packaged, installed);
    for (const char *path : {"usr/bin/velmora -> ../lib/velmora/velmora", "usr/lib/velmora/velmora", "usr/lib/velmora/libaudiolib.so",
                             "usr/lib/velmora/libaudiolib_enc_aac.so", "usr/lib/velmora/libwavelark.so",
                             "usr/lib/velmora/velmora-vst-scan", "usr/lib/velmora/Encoders/faac",
                             "usr/lib/velmora/Docs & Help/index.html", "usr/lib/velmora/VST DSP plugins",
                             "usr/share/applications/velmora.desktop", "usr/share/metainfo/velmora.metainfo.xml",
                             "usr/share/icons/hicolor/scalable/apps/velmora.svg", "usr/share/icons/hicolor/16x16/apps/velmora.png",
                             "usr/share/icons/hicolor/256x256/apps/velmora.png", "usr/share/doc/velmora/copyright",
                             "usr/share/doc/velmora/changelog.gz", "usr/share/man/man1/velmora.1.gz"})
        EXPECT_EQ(packaged.count(QString::fromUtf8(path)), 1u) << path;
}

// Debian's own checker finds nothing to warn about: copyright, changelog, manual page,
// description, permissions, no needless ldconfig calls.
TEST_F(DebianPackage, PassesDebiansPackageChecker)
{
    const TCommandResult lintian = RunCommand(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                                                                         QStringLiteral("--fail-on"), QStringLiteral("error,warning"), Deb});
    QString findings = QString::fromUtf8(lintian.output);
    findings.remove(QRegularExpression(QStringLiteral("^running with root privileges is not recommended!\\n?"), QRegularExpression::MultilineOption));
    EXPECT_TRUE(lintian.Ok()) << lintian.output.toStdString();
    EXPECT_TRUE(findings.trimmed().isEmpty()) << findings.toStdString();
}

// Whether an installed package satisfies "name" or "name (op version)".
bool Satisfied(const QString &relation)
{
    const auto m = QRegularExpression(QStringLiteral("^\\s*([a-z0-9.+-]+)\\s*(?:\\(\\s*([<>=]+)\\s*([^)\\s]+)\\s*\\))?\\s*$")).match(relation);
    if (!m.hasMatch()) return false;
    const TCommandResult status = RunCommand(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}|${Version}"), m.captured(1)});
    const QStringList parts = QString::fromUtf8(status.output).split(QLatin1Char('|'));
    if (!status.Ok() || parts.size() != 2 || parts[0] != QStringLiteral("install ok installed")) return false;
    if (m.captured(2).isEmpty()) return true;
    const QString op = m.captured(2) == QStringLiteral(">=") ? QStringLiteral("ge")
                       : m.captured(2) == QStringLiteral("<=") ? QStringLiteral("le")
                       : m.captured(2) == QStringLiteral(">>") ? QStringLiteral("gt")
                       : m.captured(2) == QStringLiteral("<<") ? QStringLiteral("lt")
                                                               : QStringLiteral("eq");
    return RunCommand(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), parts[1], op, m.captured(3)}).Ok();
}

TEST_F(DebianPackage, DependsComesFromTheLinkedLibrariesAndIsMetOnThisSystem)
{
    const QString depends = Field("Depends");
    // From the shared-library step: what the program, the add-on and faac link.
    for (const char *library : {"libqt6widgets6", "libqt6gui6", "libpulse0", "libsoxr0", "libflac12", "libmp3lame0", "libavcodec59", "libc6"})
        EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1 \\(>= ").arg(QLatin1String(library)))))
            << library << " in " << depends.toStdString();
    // Loaded by name at run time, so no linked library brings them.
    for (const char *name : {"libfreeimage3", "qt6-qpa-plugins", "libjack-jackd2-0"})
        EXPECT_TRUE(depends.contains(QLatin1String(name))) << name;
    // The package's own libraries are no dependency.
    EXPECT_FALSE(depends.contains(QStringLiteral("audiolib"))) << depends.toStdString();
    for (const QString &group : depends.split(QLatin1Char(','))) {
        bool met = false;
        for (const QString &alternative : group.split(QLatin1Char('|'))) met = met || Satisfied(alternative);
        EXPECT_TRUE(met) << "not met here: " << group.trimmed().toStdString();
    }
}

// A dpkg database of its own: the package is installed into `root`, run from there, removed and
// purged. It has no maintainer scripts (its libraries are private: nothing for ldconfig), so
// dpkg needs nothing inside the root to run.
TEST_F(DebianPackage, InstallsRunsAndRemovesWithoutATraceInAThrowAwayRoot)
{
    const TCommandResult info = RunCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), Deb});
    ASSERT_TRUE(info.Ok()) << info.output.toStdString();
    for (const char *script : {"preinst", "postinst", "prerm", "postrm"}) EXPECT_FALSE(info.output.contains(script)) << script;

    QTemporaryDir scratch;
    const QString root = scratch.path() + QStringLiteral("/root");
    for (const char *dir : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/log"}) ASSERT_TRUE(QDir().mkpath(root + QLatin1String(dir)));
    QFile status(root + QStringLiteral("/var/lib/dpkg/status"));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.close();
    auto dpkg = [&](QStringList args) {
        args.prepend(QStringLiteral("--root=") + root);
        return RunCommand(QStringLiteral("dpkg"), args);
    };
    const auto empty = Snapshot(root);

    // Its dependencies are this system's, not the empty root's.
    const TCommandResult installed = dpkg({QStringLiteral("--force-depends"), QStringLiteral("-i"), Deb});
    ASSERT_TRUE(installed.Ok()) << installed.output.toStdString();
    const TCommandResult listed = dpkg({QStringLiteral("-L"), QStringLiteral("velmora")});
    ASSERT_TRUE(listed.Ok()) << listed.output.toStdString();
    std::set<QString> files;
    for (const QString &line : QString::fromUtf8(listed.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line != QStringLiteral("/.")) files.insert(line.mid(1));
    std::set<QString> packaged;
    for (const QString &entry : Contents()) packaged.insert(entry.section(QStringLiteral(" -> "), 0, 0));
    EXPECT_EQ(files, packaged);
    EXPECT_EQ(QFile::symLinkTarget(root + QStringLiteral("/usr/bin/velmora")), root + QStringLiteral("/usr/lib/velmora/velmora"));

    // The unpacked program starts from there, shows its window and closes on SIGTERM, writing its
    // settings to the user's folder.
    if (DisplayPresent()) {
        QTemporaryDir home;
        QProcessEnvironment programEnv = ProgramEnvironment(home.path());
        programEnv.insert(QStringLiteral("VELMORA_ANNOUNCE_SHOWN"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(programEnv);
        program.start(root + QStringLiteral("/usr/bin/velmora"), QStringList());
        ASSERT_TRUE(program.waitForStarted(30000));
        QByteArray out;
        QDeadlineTimer deadline(120000);
        while (!out.contains("velmora: shown") && program.state() == QProcess::Running && !deadline.hasExpired()) {
            program.waitForReadyRead(1000);
            out += program.readAllStandardOutput();
        }
        EXPECT_TRUE(out.contains("velmora: shown")) << program.readAllStandardError().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/.local/share/Quorvane/Velmora/velmora.ini")).isFile());
    } else {
        ADD_FAILURE() << "needs the X server of the test command to run the unpacked program";
    }

    const TCommandResult removed = dpkg({QStringLiteral("-r"), QStringLiteral("velmora")});
    ASSERT_TRUE(removed.Ok()) << removed.output.toStdString();
    const TCommandResult purged = dpkg({QStringLiteral("-P"), QStringLiteral("velmora")});
    ASSERT_TRUE(purged.Ok()) << purged.output.toStdString();
    for (const auto &[path, what] : Snapshot(root))
        EXPECT_TRUE(path.startsWith(QStringLiteral("var/")) || empty.count(path)) << "left behind: " << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/usr")));
}

} // namespace
} // namespace velmora::packaging
