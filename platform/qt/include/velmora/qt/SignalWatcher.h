// Aims: turns SIGTERM and SIGINT into a Qt signal on the user-interface thread, so that the
// session's end closes the main window exactly like its close box. The first signal emits
// terminationRequested(); a second SIGTERM or SIGINT ends the process at once.
//
// Thread contract: the signal handler only writes one byte to a self-pipe (async-signal-safe);
// a QSocketNotifier on the thread that created the watcher reads it and emits the Qt signal.
// One watcher per process.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora::qt {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();
    QSocketNotifier *FNotifier = nullptr;
};

} // namespace velmora::qt
