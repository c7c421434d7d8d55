// Aims: the exported WASAPI functions over the PulseAudio-protocol server: the device list,
// opening and closing devices, the per-thread current device, levels, delay and the lock.
//
// Every call but Init works on the calling thread's current device, which Init and SetDevice
// select; SetDevice succeeds only for a device this process has open. Opened devices are shared
// (shared_ptr) so that a reader on another thread keeps a device alive while Free closes it.
#include "audiolib/wasapi.h"
#include "common/last_error.h"
#include "common/shutdown.h"
#include "wasapi_pulse/device_list.h"
#include "wasapi_pulse/pulse_device.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

using audiolib::fail;
using audiolib::succeed;
using namespace audiolib::wasapi;

namespace {

// One entry per device number. The opening flag reserves the number while a device is opened with
// the table unlocked, so a second Init of the same number fails instead of opening it twice.
struct Slot {
    std::shared_ptr<PulseDevice> device;
    bool opening = false;
};

// Guards the table of slots. It is held just for lookups and slot changes, not while a device
// opens or closes, so a slow server does not hold up other threads here.
std::mutex &tableMutex()
{
    static std::mutex m;
    return m;
}

// Indexed by device number. Init grows it to the length of the device list and nothing shrinks it.
// Growing may move the slots, so a reference into it is good only while the mutex is held.
std::vector<Slot> &table()
{
    static std::vector<Slot> t;
    return t;
}

// Free leaves this number as it is, and another thread may free the device too. A stale number
// then finds an empty slot and reports BASS_ERROR_INIT.
thread_local int tCurrent = -1;

// Shutdown hook. It empties the slots under the mutex and closes the devices after releasing it,
// so a lookup made meanwhile finds no device rather than waiting for the closing.
void freeAll()
{
    std::vector<std::shared_ptr<PulseDevice>> open;
    {
        std::lock_guard lock(tableMutex());
        for (Slot &s : table())
            if (s.device)
                open.push_back(std::move(s.device));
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

// Hands out a copy of the pointer, so the device outlives the mutex even if its slot is emptied
// right afterwards. An unsigned number above the int range arrives here negative and gives null.
std::shared_ptr<PulseDevice> openDevice(int number)
{
    std::lock_guard lock(tableMutex());
    if (number < 0 || size_t(number) >= table().size())
        return nullptr;
    return table()[size_t(number)].device;
}

// The calling thread's current device, or null with the last error set.
std::shared_ptr<PulseDevice> current()
{
    auto d = openDevice(tCurrent);
    if (!d)
        audiolib::setLastError(BASS_ERROR_INIT);
    return d;
}

// Turns a negative selector into a list index. Entries flagged as default are tried first, then
// the first present entry of the right kind: with -2 and a list of output, loopback, plain input,
// none flagged, the result is 2. Other selectors match nothing and give -100, which is still
// negative, so Init's range check reports BASS_ERROR_DEVICE.
int resolveDefault(int device, const std::vector<DeviceEntry> &list)
{
    // -1: default output, -2: default input, -3: default loopback input.
    for (size_t i = 0; i < list.size(); ++i) {
        const DeviceEntry &e = list[i];
        if (!(e.flags & BASS_DEVICE_DEFAULT) || e.gone)
            continue;
        if ((device == -1 && !e.input) || (device == -2 && e.input && !e.loopback) || (device == -3 && e.loopback))
            return int(i);
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const DeviceEntry &e = list[i];
        if (e.gone)
            continue;
        if ((device == -1 && !e.input) || (device == -2 && e.input && !e.loopback) || (device == -3 && e.loopback))
            return int(i);
    }
    return -100;
}

} // namespace

extern "C" {

BOOL BASS_WASAPI_GetDeviceInfo(uint32_t device, BASS_WASAPI_DEVICEINFO *info)
{
    const size_t count = deviceCount();
    if (count == 0)
        return fail(BASS_ERROR_WASAPI, FALSE);
    DeviceEntry e;
    // The name and id handed out must point into this entry. The local copy is gone when the
    // function returns, and its strings with it.
    const DeviceEntry *strings = deviceStrings(device);
    if (!deviceAt(device, e) || !strings)
        return fail(BASS_ERROR_DEVICE, FALSE);
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    info->name = strings->name.c_str();
    info->id = strings->id.c_str();
    info->type = e.type;
    info->flags = e.flags;
    // The flag comes from the table of this process, so it shows a device opened by another thread
    // as well.
    if (openDevice(int(device)))
        info->flags |= BASS_DEVICE_INIT;
    // Both periods are constants in seconds, the same for each device.
    info->minperiod = 0.003f;
    info->defperiod = 0.01f;
    info->mixfreq = e.mixfreq;
    info->mixchans = e.mixchans;
    return succeed(TRUE);
}

BOOL BASS_WASAPI_SetNotify(WASAPINOTIFYPROC *proc, void *user)
{
    setNotify(proc, user); // follows the server's devices from now on
    return succeed(TRUE);
}

BOOL BASS_WASAPI_Init(int device, uint32_t freq, uint32_t chans, uint32_t flags, float buffer, float period,
                      WASAPIPROC *proc, void *user)
{
    registerHookOnce();
    // The number is resolved, checked and opened against this one copy, so a change in the device
    // list in between cannot shift its meaning.
    const std::vector<DeviceEntry> list = snapshot();
    if (list.empty())
        return fail(BASS_ERROR_WASAPI, FALSE);
    if (device < 0)
        device = resolveDefault(device, list);
    if (device < 0 || size_t(device) >= list.size())
        return fail(BASS_ERROR_DEVICE, FALSE);
    // A device that went away stays listed; it opens again once it is back.
    if (list[size_t(device)].gone)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    // NaN would pass the comparisons with zero, which is why finiteness is tested first.
    if (!std::isfinite(buffer) || !std::isfinite(period) || buffer < 0 || period < 0)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    {
        std::lock_guard lock(tableMutex());
        if (table().size() < list.size())
            table().resize(list.size());
        Slot &slot = table()[size_t(device)];
        if (slot.device || slot.opening)
            return fail(BASS_ERROR_ALREADY, FALSE);
        slot.opening = true;
    }
    auto d = std::make_shared<PulseDevice>(list[size_t(device)]);
    OpenRequest request;
    request.freq = freq;
    request.chans = chans;
    request.flags = flags;
    request.buffer = buffer;
    request.period = period;
    request.proc = proc;
    request.user = user;
    // Runs without the table mutex; the opening flag set above keeps the slot reserved.
    const int rc = d->open(request);
    {
        std::lock_guard lock(tableMutex());
        // Looked up afresh, because an Init on another thread may have resized the table during
        // the open.
        Slot &slot = table()[size_t(device)];
        // Cleared on failure as well, otherwise the number would answer BASS_ERROR_ALREADY from
        // then on.
        slot.opening = false;
        if (rc == BASS_OK)
            slot.device = d;
    }
    if (rc != BASS_OK)
        return fail(rc, FALSE);
    // Set after success only, so a failed Init leaves the thread's former device selected.
    tCurrent = device;
    return succeed(TRUE);
}

BOOL BASS_WASAPI_Free(void)
{
    std::shared_ptr<PulseDevice> d;
    {
        std::lock_guard lock(tableMutex());
        if (tCurrent < 0 || size_t(tCurrent) >= table().size() || !table()[size_t(tCurrent)].device)
            return fail(BASS_ERROR_INIT, FALSE);
        // Closing takes down the loop that runs the callback, which cannot be done from that
        // loop's own thread.
        if (table()[size_t(tCurrent)].device->onCallbackThread())
            return fail(BASS_ERROR_NOTAVAIL, FALSE);
        // Emptying the slot before the close makes new lookups fail at once and lets just one of
        // two competing Free calls get the device.
        d = std::move(table()[size_t(tCurrent)].device);
    }
    d->userLock().releaseAllHeldByThisThread();
    d->close();
    return succeed(TRUE);
}

BOOL BASS_WASAPI_SetDevice(uint32_t device)
{
    if (device >= deviceCount())
        return fail(BASS_ERROR_DEVICE, FALSE);
    if (!openDevice(int(device)))
        return fail(BASS_ERROR_INIT, FALSE);
    tCurrent = int(device);
    return succeed(TRUE);
}

uint32_t BASS_WASAPI_GetDevice(void)
{
    if (!openDevice(tCurrent))
        return fail(BASS_ERROR_INIT, uint32_t(-1));
    return succeed(uint32_t(tCurrent));
}

BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO *info)
{
    auto d = current();
    if (!d)
        return FALSE;
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    *info = d->info();
    return succeed(TRUE);
}

BOOL BASS_WASAPI_Start(void)
{
    auto d = current();
    if (!d)
        return FALSE;
    const int rc = d->start();
    return rc == BASS_OK ? succeed(TRUE) : fail(rc, FALSE);
}

BOOL BASS_WASAPI_Stop(BOOL reset)
{
    auto d = current();
    if (!d)
        return FALSE;
    if (d->onCallbackThread())
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    const int rc = d->stop(reset != 0);
    return rc == BASS_OK ? succeed(TRUE) : fail(rc, FALSE);
}

BOOL BASS_WASAPI_IsStarted(void)
{
    auto d = current();
    if (!d)
        return FALSE;
    return succeed(d->started() ? TRUE : FALSE);
}

BOOL BASS_WASAPI_GetLevelEx(float *levels, float length, uint32_t flags)
{
    auto d = current();
    if (!d)
        return FALSE;
    // Written as a negated comparison so that NaN is refused too.
    if (!levels || !(length > 0.0f) || length > 1.0f)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    if (d->lost())
        return fail(d->lostCode(), FALSE);
    const BASS_WASAPI_INFO info = d->info();
    const LevelHistory &history = d->history();
    const bool rms = (flags & BASS_LEVEL_RMS) != 0;
    float perChannel[PA_CHANNELS_MAX] = {};
    // Seconds become frames by rounding: 0.02 at 48000 Hz gives 960, where truncation could lose a
    // frame to the inexact float.
    history.levels(uint32_t(std::lround(double(length) * info.freq)), rms, perChannel);
    const uint32_t chans = history.channels();
    // Merges every step-th channel from first on. Peaks take the maximum; RMS values take the root
    // of their mean square, so 0.3 and 0.4 give about 0.354, not the average 0.35.
    const auto combine = [&](uint32_t first, uint32_t step) {
        float v = 0.0f;
        uint32_t n = 0;
        for (uint32_t c = first; c < chans; c += step, ++n)
            v = rms ? v + perChannel[c] * perChannel[c] : std::max(v, perChannel[c]);
        return rms ? (n ? std::sqrt(v / float(n)) : 0.0f) : v;
    };
    if (flags & BASS_LEVEL_MONO) {
        levels[0] = combine(0, 1);
    } else if (flags & BASS_LEVEL_STEREO) {
        // Even channels count as left and odd ones as right; a single channel fills both. Mono
        // wins if both flags are set.
        levels[0] = combine(0, 2);
        levels[1] = chans > 1 ? combine(1, 2) : levels[0];
    } else {
        // Without either flag the caller's array needs room for one float per channel.
        std::copy(perChannel, perChannel + chans, levels);
    }
    return succeed(TRUE);
}

uint32_t BASS_WASAPI_GetData(void *buffer, uint32_t length)
{
    auto d = current();
    if (!d)
        return uint32_t(-1);
    if (d->lost())
        return fail(d->lostCode(), uint32_t(-1));
    if (!buffer || length == BASS_DATA_AVAILABLE)
        return succeed(d->bufferedBytes());
    if (length & 0x80000000u) // FFT requests are served by the mixer's buffered sources
        return fail(BASS_ERROR_ILLPARAM, uint32_t(-1));
    // The format flags share the word with the byte count and are dropped; the data is float
    // either way.
    length &= ~(BASS_DATA_FLOAT | BASS_DATA_FIXED);
    const uint32_t frameBytes = d->history().channels() * uint32_t(sizeof(float));
    // The division drops a partial frame: with two channels a frame has 8 bytes, so a length of
    // 1001 asks for 125 frames. The result counts the bytes of the frames copied, which may be
    // fewer than requested.
    const uint32_t frames = d->history().copyLatest(static_cast<float *>(buffer), length / frameBytes);
    return succeed(frames * frameBytes);
}

BOOL AUDIOLIB_WASAPI_GetCaptureDelay(int64_t *usec)
{
    auto d = current();
    if (!d)
        return FALSE;
    if (!usec)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    int64_t value = 0;
    if (const int rc = d->captureDelay(value); rc != BASS_OK)
        return fail(rc, FALSE);
    *usec = value;
    return succeed(TRUE);
}

BOOL BASS_WASAPI_Lock(BOOL lock)
{
    auto d = current();
    if (!d)
        return FALSE;
    if (lock) {
        if (d->onCallbackThread())
            return fail(BASS_ERROR_NOTAVAIL, FALSE);
        // This may block, but the table mutex was released inside current(), so other threads can
        // still look up devices meanwhile.
        d->userLock().lock();
        return succeed(TRUE);
    }
    return d->userLock().unlock() ? succeed(TRUE) : fail(BASS_ERROR_ALREADY, FALSE);
}

} // extern "C"
