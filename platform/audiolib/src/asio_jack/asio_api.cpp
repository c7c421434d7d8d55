// Aims: the exported ASIO functions over JACK: the driver list, initialising and freeing drivers,
// the per-thread current driver, channels, rates, start and stop, the lock and the control panel.
//
// Every call but GetDeviceInfo and Init works on the calling thread's current driver, which Init
// and SetDevice select; SetDevice succeeds only for a driver this process has initialised. Every
// call sets the ASIO slot's last error of the calling thread.
#include "audiolib/asio.h"
#include "asio_jack/driver_list.h"
#include "asio_jack/jack_driver.h"
#include "asio_jack/server_ports.h"
#include "common/last_error.h"
#include "common/shutdown.h"

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern char **environ;

using namespace audiolib::asio;

namespace {

template <typename T>
T asioFail(int code, T result)
{
    audiolib::setAsioLastError(code);
    return result;
}

template <typename T>
T asioOk(T result)
{
    audiolib::setAsioLastError(0);
    return result;
}

template <typename T>
T asioResult(int code, T success, T failure)
{
    audiolib::setAsioLastError(code);
    return code == BASS_OK ? success : failure;
}

// The table of initialised drivers. Calls that change a driver or read its settings hold the
// mutex; the JACK thread never takes it.
std::mutex &tableMutex()
{
    static std::mutex m;
    return m;
}

// The index is the driver number, and an empty slot is a driver that is not initialised. The
// vector grows in Init and never shrinks. Ownership is shared so that BASS_ASIO_Lock can keep a
// driver alive while another thread frees it.
std::vector<std::shared_ptr<JackDriver>> &table()
{
    static std::vector<std::shared_ptr<JackDriver>> t;
    return t;
}

// Stays -1 until this thread succeeds with Init or SetDevice. Free leaves the number as it is:
// calls then fail on the empty slot, and work again once any thread initialises that driver anew.
thread_local int tCurrent = -1;

void freeAll()
{
    // The drivers leave the table under the mutex but are closed after it is released, because
    // close() can wait for a cycle in progress.
    std::vector<std::shared_ptr<JackDriver>> open;
    {
        std::lock_guard lock(tableMutex());
        for (auto &d : table())
            if (d)
                open.push_back(std::move(d));
    }
    for (auto &d : open) {
        d->userLock().releaseAllHeldByThisThread();
        d->close();
    }
}

void registerHookOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { audiolib::registerShutdownHook(freeAll); });
}

// The current driver with the table locked, or null with error 8 set.
struct Current {
    // Taken before the constructor body reads the table and held until the object goes out of
    // scope, so Free cannot take the driver away while a call uses the raw pointer.
    std::unique_lock<std::mutex> lock{tableMutex()};
    JackDriver *driver = nullptr;
    Current()
    {
        if (tCurrent >= 0 && size_t(tCurrent) < table().size())
            driver = table()[size_t(tCurrent)].get();
        if (!driver)
            audiolib::setAsioLastError(BASS_ERROR_INIT);
    }
    explicit operator bool() const { return driver != nullptr; }
    JackDriver *operator->() const { return driver; }
};

// The current driver without holding the table (for the lock, which may wait for a cycle).
std::shared_ptr<JackDriver> currentShared()
{
    // The returned copy keeps the driver alive after the mutex is released, even if Free empties
    // the slot meanwhile.
    std::lock_guard lock(tableMutex());
    if (tCurrent >= 0 && size_t(tCurrent) < table().size())
        return table()[size_t(tCurrent)];
    return nullptr;
}

// Starts the user's JACK control program without a shell and reaps it when it ends.
bool startControlProgram()
{
    char program[] = "qjackctl";
    char *argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // An ended child stays a zombie until it is waited for, and waiting here would block the
    // caller until the user closes the program. The pid is captured by value because this function
    // returns first.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

extern "C" {

BOOL BASS_ASIO_SetUnicode(BOOL) { return asioOk(TRUE); } // strings are UTF-8 either way

BOOL BASS_ASIO_GetDeviceInfo(uint32_t device, BASS_ASIO_DEVICEINFO *info)
{
    const auto &list = drivers();
    if (device >= list.size())
        return asioFail(BASS_ERROR_DEVICE, FALSE);
    if (!info)
        return asioFail(BASS_ERROR_ILLPARAM, FALSE);
    // The strings belong to the driver list, which does not change once a server was found, so the
    // caller may keep the pointers.
    info->name = list[device].name.c_str();
    info->driver = list[device].server.c_str();
    return asioOk(TRUE);
}

BOOL BASS_ASIO_Init(int device, uint32_t flags)
{
    registerHookOnce();
    const auto &list = drivers();
    if (device < 0)
        device = 0;
    // With two drivers listed, number 2 gives BASS_ERROR_DEVICE; with none listed, every number
    // gives BASS_ERROR_DRIVER.
    if (size_t(device) >= list.size())
        return asioFail(list.empty() ? BASS_ERROR_DRIVER : BASS_ERROR_DEVICE, FALSE);
    std::lock_guard lock(tableMutex());
    if (table().size() < list.size())
        table().resize(list.size());
    // tCurrent stays unchanged here: a thread that wants a driver another thread initialised
    // selects it with SetDevice.
    if (table()[size_t(device)])
        return asioFail(BASS_ERROR_ALREADY, FALSE);
    auto d = std::make_shared<JackDriver>(list[size_t(device)].server, list[size_t(device)].name);
    // The slot is filled only after a successful open; on failure the destructor of the driver
    // closes what was opened.
    if (const int rc = d->open(flags); rc != BASS_OK)
        return asioFail(rc, FALSE);
    table()[size_t(device)] = std::move(d);
    tCurrent = device;
    return asioOk(TRUE);
}

BOOL BASS_ASIO_Free(void)
{
    std::shared_ptr<JackDriver> d;
    {
        std::lock_guard lock(tableMutex());
        if (tCurrent < 0 || size_t(tCurrent) >= table().size() || !table()[size_t(tCurrent)])
            return asioFail(BASS_ERROR_INIT, FALSE);
        // Closing waits for the cycle in progress, so a callback that freed its own driver would
        // wait for itself.
        if (table()[size_t(tCurrent)]->onProcessThread())
            return asioFail(BASS_ERROR_NOTAVAIL, FALSE);
        d = std::move(table()[size_t(tCurrent)]);
    }
    // The slot is already empty, so this thread could no longer reach the driver through
    // BASS_ASIO_Lock(FALSE) to give up its lock.
    d->userLock().releaseAllHeldByThisThread();
    d->close();
    return asioOk(TRUE);
}

BOOL BASS_ASIO_GetInfo(BASS_ASIO_INFO *info)
{
    Current d;
    if (!d)
        return FALSE;
    if (!info)
        return asioFail(BASS_ERROR_ILLPARAM, FALSE);
    *info = d->info();
    return asioOk(TRUE);
}

BOOL BASS_ASIO_ChannelGetInfo(BOOL input, uint32_t channel, BASS_ASIO_CHANNELINFO *info)
{
    Current d;
    if (!d)
        return FALSE;
    if (!info)
        return asioFail(BASS_ERROR_ILLPARAM, FALSE);
    return asioResult(d->channelInfo(input != 0, channel, info), TRUE, FALSE);
}

BOOL BASS_ASIO_SetChannelsNotify(ASIONOTIFYPROC *proc, void *user)
{
    setChannelsNotify(proc, user);
    if (proc) {
        const auto &list = drivers();
        for (size_t i = 0; i < list.size(); ++i)
            watchServer(list[i].server, uint32_t(i));
    }
    return asioOk(TRUE);
}

BOOL BASS_ASIO_ChannelIsPresent(BOOL input, uint32_t channel)
{
    Current d;
    if (!d)
        return FALSE;
    return asioOk(d->present(input != 0, channel) ? TRUE : FALSE);
}

BOOL BASS_ASIO_SetDevice(uint32_t device)
{
    std::lock_guard lock(tableMutex());
    if (device >= drivers().size())
        return asioFail(BASS_ERROR_DEVICE, FALSE);
    // With two drivers listed and only 0 initialised, number 1 fails here and number 2 fails
    // above.
    if (device >= table().size() || !table()[device])
        return asioFail(BASS_ERROR_INIT, FALSE);
    tCurrent = int(device);
    return asioOk(TRUE);
}

uint32_t BASS_ASIO_GetDevice(void)
{
    Current d;
    if (!d)
        return uint32_t(-1);
    return asioOk(uint32_t(tCurrent));
}

BOOL BASS_ASIO_SetDSD(BOOL dsd)
{
    Current d;
    if (!d)
        return FALSE;
    return dsd ? asioFail(BASS_ERROR_NOTAVAIL, FALSE) : asioOk(TRUE);
}

BOOL BASS_ASIO_ChannelEnable(BOOL input, uint32_t channel, ASIOPROC *proc, void *user)
{
    Current d;
    if (!d)
        return FALSE;
    // A null proc disables the channel; with or without one, enable() also undoes a join.
    return asioResult(d->enable(input != 0, channel, proc, user), TRUE, FALSE);
}

BOOL BASS_ASIO_ChannelJoin(BOOL input, uint32_t channel, int channel2)
{
    Current d;
    if (!d)
        return FALSE;
    // A negative channel2 ends the join. A joined channel loses its own callback, and its samples
    // travel interleaved in the buffer of the channel at the root of the joins.
    return asioResult(d->join(input != 0, channel, channel2), TRUE, FALSE);
}

BOOL BASS_ASIO_ChannelSetFormat(BOOL input, uint32_t channel, uint32_t format)
{
    Current d;
    if (!d)
        return FALSE;
    return asioResult(d->setFormat(input != 0, channel, format), TRUE, FALSE);
}

BOOL BASS_ASIO_ChannelSetRate(BOOL input, uint32_t channel, double rate)
{
    Current d;
    if (!d)
        return FALSE;
    // A rate of 0 means the server's rate. At 44100 on a 48000 server, a cycle of 256 frames is
    // 235.2 frames for the callback: it gets whole frames and the fraction is carried to the next
    // cycle.
    return asioResult(d->setRate(input != 0, channel, rate), TRUE, FALSE);
}

BOOL BASS_ASIO_SetRate(double rate)
{
    Current d;
    if (!d)
        return FALSE;
    // The server's rate is the server's: only that rate can be "set".
    return rate == d->rate() ? asioOk(TRUE) : asioFail(BASS_ERROR_FORMAT, FALSE);
}

double BASS_ASIO_GetRate(void)
{
    Current d;
    if (!d)
        return -1.0;
    // The rate read at open would still be there after the server is gone.
    if (d->dead())
        return asioFail(BASS_ERROR_DRIVER, -1.0);
    return asioOk(d->rate());
}

BOOL BASS_ASIO_Start(uint32_t buflen, uint32_t)
{
    Current d;
    if (!d)
        return FALSE;
    // start() ignores the buffer length: the cycle length is the server's.
    return asioResult(d->start(buflen), TRUE, FALSE);
}

BOOL BASS_ASIO_Stop(void)
{
    Current d;
    if (!d)
        return FALSE;
    if (d->onProcessThread())
        return asioFail(BASS_ERROR_NOTAVAIL, FALSE);
    return asioResult(d->stop(), TRUE, FALSE);
}

BOOL BASS_ASIO_IsStarted(void)
{
    Current d;
    if (!d)
        return FALSE;
    return asioOk(d->started() ? TRUE : FALSE);
}

BOOL BASS_ASIO_Lock(BOOL lock)
{
    auto d = currentShared();
    if (!d)
        return asioFail(BASS_ERROR_INIT, FALSE);
    if (lock) {
        if (d->onProcessThread())
            return asioFail(BASS_ERROR_NOTAVAIL, FALSE);
        // While the lock is held, process() cannot enter: its cycles put out silence and count as
        // xruns.
        d->userLock().lock();
        return asioOk(TRUE);
    }
    return d->userLock().unlock() ? asioOk(TRUE) : asioFail(BASS_ERROR_ALREADY, FALSE);
}

BOOL BASS_ASIO_ControlPanel(void)
{
    Current d;
    if (!d)
        return FALSE;
    return startControlProgram() ? asioOk(TRUE) : asioFail(BASS_ERROR_NOTAVAIL, FALSE);
}

int BASS_ASIO_ErrorGetCode(void) { return audiolib::asioLastError(); }

} // extern "C"
