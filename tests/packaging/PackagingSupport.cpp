// Aims: the packaging tests' shared helpers (see PackagingSupport.h).
#include "PackagingSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>

namespace velmora::packaging {

// Blocks until the program ends or is killed; failures come back in the result's fields, so
// callers check Ok().
TCommandResult RunCommand(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs)
{
    TCommandResult r;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty()) process.setProcessEnvironment(env);
    process.start(program, arguments);
    r.started = process.waitForStarted(30000);
    // finished stays false and exitCode -1 here, so Ok() fails and output holds Qt's reason.
    if (!r.started) {
        r.output = process.errorString().toLocal8Bit();
        return r;
    }
    r.finished = process.waitForFinished(timeoutMs);
    if (!r.finished) {
        process.kill();
        // kill() only sends the signal; this wait lets the process end before its output and exit
        // status are read.
        process.waitForFinished(10000);
    }
    r.output = process.readAll();
    // exitCode() means nothing after a crash or kill, so those give -1.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return r;
}

TInstall Install(const QString &prefix, const QString &destdir)
{
    // Plain joining, so prefix must be absolute: "/tmp/stage" and "/usr" give "/tmp/stage/usr".
    TInstall install{prefix, destdir, destdir + prefix, {}};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited DESTDIR would move the files away from root.
    if (destdir.isEmpty()) env.remove(QStringLiteral("DESTDIR"));
    else env.insert(QStringLiteral("DESTDIR"), destdir);
    install.result = RunCommand(QStringLiteral(VELMORA_CMAKE),
                         {QStringLiteral("--install"), QStringLiteral(VELMORA_BUILD_DIR), QStringLiteral("--prefix"), prefix}, env);
    return install;
}

std::map<QString, QString> Snapshot(const QString &root)
{
    std::map<QString, QString> entries;
    const QDir base(root);
    // System also lists dangling links; without FollowSymlinks, linked folders are not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString rel = base.relativeFilePath(fi.filePath());
        // Must come before isDir(), which follows links and would record a link to a folder as
        // "d".
        if (fi.isSymLink())
            entries[rel] = QStringLiteral("l -> ") +
                           QString::fromStdString(std::filesystem::read_symlink(QFile::encodeName(fi.filePath()).toStdString()).string());
        else if (fi.isDir()) entries[rel] = QStringLiteral("d");
        else
            entries[rel] = QStringLiteral("f %1 %2").arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
    }
    return entries;
}

QStringList ElfFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // The literal is split because "\x7fE" would be read as one hex escape. Files under four
        // bytes simply don't match.
        if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f" "ELF", 4)) files << f.fileName();
    }
    // Directory iteration has no fixed order.
    files.sort();
    return files;
}

QProcessEnvironment ProgramEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // A caller that wants LD_PRELOAD must insert it after this call.
    for (const char *name : {"XDG_MUSIC_DIR", "LD_LIBRARY_PATH", "LD_PRELOAD", "QT_QPA_PLATFORM", "QT_PLUGIN_PATH"})
        env.remove(QString::fromLatin1(name));
    return env;
}

bool DisplayPresent() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

bool AudioServersPresent()
{
    const QByteArray v = qgetenv("VELMORA_AUDIO_SERVERS");
    // Unset, empty and "0" mean absent; any other value counts as present.
    return !v.isEmpty() && v != "0";
}

} // namespace velmora::packaging
