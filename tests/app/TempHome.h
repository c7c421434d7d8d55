// Aims: a throw-away home for tests: HOME and the XDG folders point into a temporary folder for
// the life of the object, so no test reads or writes the user's files.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <string>

// Redirects the process environment, which child processes started meanwhile inherit by default.
// Set() and Unset() record a variable's former value before changing it, and the destructor puts
// the recorded values back. The folder getters build paths below the same home and create nothing.
class TempHome {
public:
    TempHome()
    {
        home = dir.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        Set("HOME", home);
        Set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
        Set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        // A value inherited from the user's session could lead outside the home, where
        // MusicFolder() does not look.
        Unset("XDG_MUSIC_DIR");
    }
    ~TempHome()
    {
        // Runs before the members are destroyed, so the variables are restored while the temporary
        // folder still exists.
        for (const auto &[k, v] : saved) {
            if (v.has) setenv(k.c_str(), v.value.c_str(), 1);
            else unsetenv(k.c_str());
        }
    }
    void Set(const char *name, const QString &value)
    {
        Save(name);
        setenv(name, value.toLocal8Bit().constData(), 1);
    }
    void Unset(const char *name)
    {
        Save(name);
        unsetenv(name);
    }
    QString DataFolder() const { return home + QStringLiteral("/.local/share/Quorvane/Velmora/"); }
    QString MusicFolder() const { return home + QStringLiteral("/Music/Quorvane/Velmora/"); }
    static QByteArray ReadFile(const QString &path)
    {
        QFile f(path);
        // A missing file and an empty one both give an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void WriteFile(const QString &path, const QByteArray &data)
    {
        // QFile does not create parent folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(data);
    }

    QTemporaryDir dir;
    QString home;

private:
    struct Old {
        // Tells an unset variable from one set to an empty string.
        bool has = false;
        std::string value;
    };
    void Save(const char *name)
    {
        // The first record wins: a test's second Set("HOME", ...) must not replace the user's
        // value with the temporary one.
        if (saved.count(name)) return;
        const char *v = getenv(name);
        saved[name] = v ? Old{true, v} : Old{};
    }
    std::map<std::string, Old> saved;
};
