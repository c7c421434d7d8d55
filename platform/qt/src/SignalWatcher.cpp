// Aims: the self-pipe behind SignalWatcher.
#include "velmora/qt/SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::qt {

namespace {
// Turns SIGTERM and SIGINT into a Qt signal: the handler only writes the signal number into a
// pipe, and a notifier on its read end lets the event loop emit terminationRequested, outside
// signal context. The pipe and counter are process-wide because a handler receives no object.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_count{0};

extern "C" void OnTerminationSignal(int sig)
{
    // fetch_add returns the old count, so a second SIGTERM exits with 143 (128 + 15).
    if (g_count.fetch_add(1) >= 1) _exit(128 + sig); // second request: end at once
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
}
} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // O_NONBLOCK ends readPipe's loop once the pipe is empty.
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void SignalWatcher::readPipe()
{
    unsigned char b;
    while (read(g_pipe[0], &b, 1) == 1) emit terminationRequested(int(b));
}

} // namespace velmora::qt
