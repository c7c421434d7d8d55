// Aims: one private dbus-daemon per test process, stopped when the process ends.
#include "PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace velmora::testing {

namespace {

// Launches dbus-daemon with a generated configuration in a temporary folder and points both bus
// variables of the process at it. The state lives in one static Bus, built on the first call and
// torn down at normal process exit. Its destructor asks the daemon to stop and waits up to five
// seconds before the members go, so the folder holding the socket is removed last.
struct Bus {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> daemon;
    QString address;
    ~Bus()
    {
        if (daemon) {
            daemon->terminate();
            daemon->waitForFinished(5000);
        }
    }
};

Bus &bus()
{
    static Bus instance;
    return instance;
}

} // namespace

QString StartPrivateBus()
{
    Bus &b = bus();
    // A daemon without an address means that an earlier launch failed; the empty address is
    // returned again without a second launch.
    if (!b.address.isEmpty() || b.daemon)
        return b.address;
    b.dir = std::make_unique<QTemporaryDir>();
    const QString socket = b.dir->filePath("bus");
    const QString config = b.dir->filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                              "<auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(socket)
                   .toUtf8());
    // Closing flushes the configuration to disk before the daemon reads it.
    file.close();
    b.daemon = std::make_unique<QProcess>();
    b.daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the direct child that terminate() reaches, and
    // --print-address=1 sends its address to the standard output read below.
    b.daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
    if (!b.daemon->waitForStarted(10000) || !b.daemon->waitForReadyRead(10000))
        return {};
    b.address = QString::fromUtf8(b.daemon->readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", b.address.toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", b.address.toUtf8());
    return b.address;
}

} // namespace velmora::testing
