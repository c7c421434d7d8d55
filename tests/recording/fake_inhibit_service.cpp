// Aims: a stand-in for logind, the screen saver service and the desktop portal on a private
// D-Bus bus, so that the inhibitor tests see exactly which requests Velmora makes and when it
// lets go of them. Prints one line per event on standard output:
//   "ready", "sleep-inhibit <what> <who> <mode>", "sleep-released",
//   "screensaver-inhibit <app> <cookie>", "screensaver-uninhibit <cookie>",
//   "portal-inhibit <flags> <path>", "portal-close <path>".
// Arguments name the services to offer: "login1", "screensaver", "portal".
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Login1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        Q_UNUSED(why);
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        say(QStringLiteral("sleep-inhibit %1 %2 %3").arg(what, who, mode));
        // The read end sees end-of-file once every copy of the write end is closed, which is
        // how logind learns that an inhibitor was released.
        auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, fd = fds[0]] {
            char buffer[16];
            if (read(fd, buffer, sizeof buffer) <= 0) {
                notifier->setEnabled(false);
                close(fd);
                say(QStringLiteral("sleep-released"));
                notifier->deleteLater();
            }
        });
        QDBusUnixFileDescriptor handed(fds[1]); // duplicates the descriptor
        close(fds[1]);
        return handed;
    }
};

class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        Q_UNUSED(reason);
        const uint cookie = ++FNext + 1000;
        say(QStringLiteral("screensaver-inhibit %1 %2").arg(application).arg(cookie));
        return cookie;
    }
    void UnInhibit(uint cookie) { say(QStringLiteral("screensaver-uninhibit %1").arg(cookie)); }

private:
    uint FNext = 0;
};

class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit PortalRequest(const QString &path, QObject *parent) : QObject(parent), FPath(path) {}
public slots:
    void Close()
    {
        say(QStringLiteral("portal-close %1").arg(FPath));
        QDBusConnection::sessionBus().unregisterObject(FPath);
        deleteLater();
    }

private:
    QString FPath;
};

class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options)
    {
        Q_UNUSED(window);
        Q_UNUSED(options);
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/test/r%1").arg(++FNext);
        auto *request = new PortalRequest(path, this);
        QDBusConnection::sessionBus().registerObject(path, request, QDBusConnection::ExportAllSlots);
        say(QStringLiteral("portal-inhibit %1 %2").arg(flags).arg(path));
        return QDBusObjectPath(path);
    }

private:
    int FNext = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList services = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Login1 login1;
    ScreenSaver screenSaver;
    Portal portal;
    bool ok = bus.isConnected();
    if (services.contains(QStringLiteral("login1"))) {
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1, QDBusConnection::ExportAllSlots);
        ok = ok && bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    if (services.contains(QStringLiteral("screensaver"))) {
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                      QDBusConnection::ExportAllSlots);
        ok = ok && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    if (services.contains(QStringLiteral("portal"))) {
        ok = ok && bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots);
        ok = ok && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    if (!ok) {
        say(QStringLiteral("failed: %1").arg(bus.lastError().message()));
        return 1;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "fake_inhibit_service.moc"
