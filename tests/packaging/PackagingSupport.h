// Aims: what the packaging tests share: running commands with a given environment, installing
// the build into a prefix (optionally under a DESTDIR staging folder), snapshots of a folder tree,
// the ELF files of a tree, and a run of an installed program with a throw-away home.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <ostream>

// Readable strings in the tests' failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace velmora::packaging {

struct TCommandResult {
    bool started = false;
    bool finished = false; // false: it ran past its time limit and was killed
    int exitCode = -1;
    QByteArray output; // standard output and standard error together
    bool Ok() const { return started && finished && exitCode == 0; }
};

// Runs a program to its end (at most `timeoutMs`); `env` empty: the test's own environment.
TCommandResult RunCommand(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &env = QProcessEnvironment(), int timeoutMs = 300000);

// One install of the build: `root` is what the prefix is on disk (DESTDIR + prefix).
struct TInstall {
    QString prefix;
    QString destdir; // empty: installed straight into the prefix
    QString root;
    TCommandResult result;
};
// cmake --install of the build folder into `prefix`, under `destdir` when it is not empty.
TInstall Install(const QString &prefix, const QString &destdir = QString());

// Every entry below `root`, by path relative to it: "d" for a folder, "l -> target" for a
// link (its target as written), "f <size> <modification time>" for a file.
std::map<QString, QString> Snapshot(const QString &root);

// The ELF files below `root` (absolute paths), found by their magic number.
QStringList ElfFiles(const QString &root);

// Environment for a program with a throw-away home `home`: HOME and the XDG folders point into it,
// no library path, no preloads, the X server of the run.
QProcessEnvironment ProgramEnvironment(const QString &home);

// The run's X server and audio servers (the test command starts both).
bool DisplayPresent();
bool AudioServersPresent();

} // namespace velmora::packaging
