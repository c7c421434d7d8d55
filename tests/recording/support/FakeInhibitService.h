// Aims: the stand-in for logind, the screen saver and the desktop portal (fake_inhibit_service)
// as a child process whose printed events a test reads back.
#pragma once

#include <QProcess>
#include <QStringList>

namespace velmora::testing {

class FakeService {
public:
    explicit FakeService(const QStringList &services)
    {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(FAKE_INHIBIT_SERVICE), services);
        FReady = WaitFor(QStringLiteral("ready"));
    }
    ~FakeService()
    {
        FProcess.terminate();
        FProcess.waitForFinished(10000);
    }
    bool Ready() const { return FReady; }
    // Reads lines until one starts with `prefix`, or finds it among those read already
    // (generous wait: the machine may be busy).
    bool WaitFor(const QString &prefix)
    {
        for (const QString &line : FLines)
            if (line.startsWith(prefix))
                return true;
        for (int i = 0; i < 200; ++i) {
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
                if (line != QStringLiteral("ready"))
                    FLines.append(line);
                if (line.startsWith(prefix))
                    return true;
            }
            FProcess.waitForReadyRead(100);
        }
        return false;
    }
    const QStringList &Lines() const { return FLines; }

private:
    QProcess FProcess;
    QStringList FLines;
    bool FReady = false;
};

} // namespace velmora::testing
