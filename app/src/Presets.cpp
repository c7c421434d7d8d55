// Aims: copying the installed preset folders once.
#include "velmora/app/Presets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace velmora {

namespace {

// Copies the entries that match a folder pattern into a target folder, at most once: an existing
// target ends the work at once. The entries go into a temporary folder beside the target first,
// with CopyTree recursing into subfolders, and a single rename then makes the complete copy appear
// under its final name.
bool CopyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to)) return false;
    bool ok = true;
    const QDir src(from);
    for (const QFileInfo &fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString dst = to + QLatin1Char('/') + fi.fileName();
        // The copy stands left of && so that it still runs after an earlier failure; one bad entry
        // does not stop the rest.
        if (fi.isDir()) ok = CopyTree(fi.filePath(), dst) && ok;
        else ok = QFile::copy(fi.filePath(), dst) && ok;
    }
    return ok;
}

} // namespace

bool CopyPresets(const QString &fromPattern, const QString &toFolder)
{
    const QString target = QDir::cleanPath(toFolder);
    if (QFileInfo(target).isDir()) return true;

    const QFileInfo pattern(fromPattern);
    const QDir source(pattern.path());
    const QString filter = pattern.fileName().isEmpty() ? QStringLiteral("*") : pattern.fileName();
    if (!source.exists()) return false;
    // "*.*" matches every name, with or without an extension.
    const QStringList filters{filter == QLatin1String("*.*") ? QStringLiteral("*") : filter};
    const QFileInfoList entries = source.entryInfoList(filters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.isEmpty()) return false;

    const QString parent = QFileInfo(target).path();
    if (!QDir().mkpath(parent)) return false;
    // Staging in the target's own parent keeps both on one file system, so the rename need not
    // copy data.
    QTemporaryDir staging(parent + QStringLiteral("/.velmora-copy-XXXXXX"));
    if (!staging.isValid()) return false;
    bool ok = true;
    for (const QFileInfo &fi : entries) {
        const QString dst = staging.path() + QLatin1Char('/') + fi.fileName();
        if (fi.isDir()) ok = CopyTree(fi.filePath(), dst) && ok;
        else ok = QFile::copy(fi.filePath(), dst) && ok;
    }
    if (!ok) return false; // the staging folder goes away; the next start tries again
    // If the rename fails because the target folder has appeared meanwhile, that counts as success
    // and the staging copy is removed.
    if (!QDir().rename(staging.path(), target)) return QFileInfo(target).isDir();
    staging.setAutoRemove(false);
    return true;
}

} // namespace velmora
