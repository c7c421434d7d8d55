// Aims: the XDG folders of the program, resolved without needing the application object
// (the settings file is read before it exists).
#include "velmora/app/Folders.h"
#include "velmora/app/FileProblems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace velmora {

namespace {

QString WithSlash(QString p)
{
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString HomeFolder()
{
    const QString h = qEnvironmentVariable("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

// XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString DataHome()
{
    const QString x = qEnvironmentVariable("XDG_DATA_HOME");
    if (x.startsWith(QLatin1Char('/'))) return x;
    return HomeFolder() + QStringLiteral("/.local/share");
}

// XDG_MUSIC_DIR from the environment or from user-dirs.dirs; else ~/Music.
QString MusicHome()
{
    const QString home = HomeFolder();
    auto expand = [&](QString v) {
        v.replace(QStringLiteral("$HOME"), home);
        return v;
    };
    QString env = qEnvironmentVariable("XDG_MUSIC_DIR");
    if (!env.isEmpty()) return expand(env);
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.startsWith(QLatin1Char('/'))) configHome = home + QStringLiteral("/.config");
    QFile f(configHome + QStringLiteral("/user-dirs.dirs"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression re(QStringLiteral("^\\s*XDG_MUSIC_DIR\\s*=\\s*\"(.*)\"\\s*$"));
        QTextStream in(&f);
        while (!in.atEnd()) {
            const auto m = re.match(in.readLine());
            if (m.hasMatch()) {
                const QString v = expand(m.captured(1));
                // "$HOME/" alone means "no music folder" to the XDG tools.
                if (v.startsWith(QLatin1Char('/')) && QDir::cleanPath(v) != QDir::cleanPath(home)) return v;
            }
        }
    }
    return home + QStringLiteral("/Music");
}

QString Made(const QString &base)
{
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/'))) return QString();
    const QString path = WithSlash(QDir::cleanPath(base + QStringLiteral("/Quorvane/Velmora")));
    if (!QDir().mkpath(path)) {
        ReportFileProblem(QStringLiteral("The folder \"%1\" cannot be created: the settings and files Velmora keeps there "
                                         "are not saved.")
                              .arg(path));
        return QString();
    }
    return path;
}

} // namespace

QString GetAppDataFolder() { return Made(DataHome()); }

QString GetMusicDataFolder() { return Made(MusicHome()); }

QString GetUserMusicFolder() { return WithSlash(QDir::cleanPath(MusicHome())); }

QString GetProgramFolder()
{
    QString dir;
    if (QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath();
    else dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return WithSlash(dir);
}

QString GetSettingsFileName()
{
    QString exe;
    if (QCoreApplication::instance()) exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    else exe = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).completeBaseName();
    if (exe.isEmpty()) exe = QStringLiteral("velmora");
    // Without a data folder there is nowhere to keep settings: an empty name, which reads as
    // an empty file and is never written (a bare name would land in the working folder).
    const QString folder = GetAppDataFolder();
    if (folder.isEmpty()) return QString();
    return folder + exe + QStringLiteral(".ini");
}

} // namespace velmora
