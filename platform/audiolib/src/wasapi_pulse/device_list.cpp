// Aims: read the server's sinks, sources and monitors and keep them as the device list, then
// follow the server's sink and source events: new devices are added after the others, removed
// ones stay listed without BASS_DEVICE_ENABLED, and the user's notification callback hears of both.
#include "wasapi_pulse/device_list.h"

#include "audiolib/wasapi.h"
#include "common/shutdown.h"
#include "wasapi_pulse/pulse_connection.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <cstring>
#include <mutex>

namespace audiolib::wasapi {

namespace {

constexpr int kTimeoutMs = 5000;

struct RawDevice {
    DeviceEntry entry;
    uint32_t index = 0;
    bool monitor = false;
    std::string monitorOfSinkDescription;
    uint32_t monitorOfSink = PA_INVALID_INDEX;
};

struct Collect {
    PulseConnection *connection = nullptr;
    std::string defaultSink, defaultSource;
    std::vector<RawDevice> sinks, sources;
};

template <typename Port>
bool portUnplugged(const Port *active)
{
    return active && active->available == PA_PORT_AVAILABLE_NO;
}

const char *prop(const pa_proplist *p, const char *key)
{
    return p ? pa_proplist_gets(p, key) : nullptr;
}

void serverInfo(pa_context *, const pa_server_info *i, void *u)
{
    auto *c = static_cast<Collect *>(u);
    if (i) {
        c->defaultSink = i->default_sink_name ? i->default_sink_name : "";
        c->defaultSource = i->default_source_name ? i->default_source_name : "";
    }
    c->connection->signal();
}

void sinkInfo(pa_context *, const pa_sink_info *i, int eol, void *u)
{
    auto *c = static_cast<Collect *>(u);
    if (eol || !i) {
        c->connection->signal();
        return;
    }
    RawDevice d;
    d.index = i->index;
    d.entry.name = i->description ? i->description : i->name;
    d.entry.id = i->name;
    d.entry.serverName = i->name;
    d.entry.mixfreq = i->sample_spec.rate;
    d.entry.mixchans = i->sample_spec.channels;
    d.entry.type = deviceTypeFromProperties(prop(i->proplist, PA_PROP_DEVICE_FORM_FACTOR),
                                            prop(i->proplist, PA_PROP_DEVICE_BUS), false);
    d.entry.flags = portUnplugged(i->active_port) ? BASS_DEVICE_UNPLUGGED : BASS_DEVICE_ENABLED;
    c->sinks.push_back(std::move(d));
}

void sourceInfo(pa_context *, const pa_source_info *i, int eol, void *u)
{
    auto *c = static_cast<Collect *>(u);
    if (eol || !i) {
        c->connection->signal();
        return;
    }
    RawDevice d;
    d.index = i->index;
    d.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
    d.monitorOfSink = i->monitor_of_sink;
    d.entry.name = i->description ? i->description : i->name;
    d.entry.id = i->name;
    d.entry.serverName = i->name;
    d.entry.mixfreq = i->sample_spec.rate;
    d.entry.mixchans = i->sample_spec.channels;
    d.entry.input = true;
    d.entry.loopback = d.monitor;
    d.entry.type = deviceTypeFromProperties(prop(i->proplist, PA_PROP_DEVICE_FORM_FACTOR),
                                            prop(i->proplist, PA_PROP_DEVICE_BUS), !d.monitor);
    d.entry.flags = (portUnplugged(i->active_port) ? BASS_DEVICE_UNPLUGGED : BASS_DEVICE_ENABLED) | BASS_DEVICE_INPUT;
    if (d.monitor)
        d.entry.flags |= BASS_DEVICE_LOOPBACK;
    c->sources.push_back(std::move(d));
}

// Orders what the server listed as the device list: sinks, sources that are not monitors, then
// every sink's monitor under its sink's description.
void arrange(Collect &c, std::vector<RawDevice> &out)
{
    for (auto &s : c.sinks) {
        if (s.entry.id == c.defaultSink)
            s.entry.flags |= BASS_DEVICE_DEFAULT;
        out.push_back(s);
    }
    for (auto &s : c.sources) {
        if (s.monitor)
            continue;
        if (s.entry.id == c.defaultSource)
            s.entry.flags |= BASS_DEVICE_DEFAULT;
        out.push_back(s);
    }
    // A monitor is listed under its sink's description, so that the loopback input reads as the
    // output it records; it is the default loopback input when its sink is the default output.
    for (auto &s : c.sources) {
        if (!s.monitor)
            continue;
        for (const auto &sink : c.sinks) {
            if (sink.index == s.monitorOfSink) {
                s.entry.name = sink.entry.name;
                s.entry.type = sink.entry.type;
                if (sink.entry.id == c.defaultSink)
                    s.entry.flags |= BASS_DEVICE_DEFAULT;
            }
        }
        out.push_back(s);
    }
}

// The list, the connection that watches the server for devices that come and go, and the
// user's notification callback. Entries are never removed or moved (a deque keeps the strings
// where they are); a device that goes away loses BASS_DEVICE_ENABLED and keeps its number, and
// one that comes back under the same id gets that number again.
struct Watch {
    std::mutex mutex; // guards entries' flags and pulse indices, the deque's size, proc/user
    std::deque<DeviceEntry> entries;
    std::vector<uint32_t> pulseIndex; // per entry: the server's index while present
    std::vector<bool> sinkSide;       // per entry: a sink (else a source)
    std::atomic<bool> loaded{false};
    std::unique_ptr<PulseConnection> connection;
    WASAPINOTIFYPROC *proc = nullptr;
    void *user = nullptr;
};

Watch &watch()
{
    static Watch w;
    return w;
}

void notify(uint32_t what, uint32_t device)
{
    Watch &w = watch();
    WASAPINOTIFYPROC *proc;
    void *user;
    {
        std::lock_guard lock(w.mutex);
        proc = w.proc;
        user = w.user;
    }
    if (proc)
        proc(what, device, user);
}

// A device the server announced (also one it re-sent): listed anew, or enabled again under its
// old number. Runs on the watching connection's loop thread.
void arrived(const RawDevice &d, bool sink)
{
    Watch &w = watch();
    uint32_t number = 0;
    bool changed = false;
    {
        std::lock_guard lock(w.mutex);
        size_t i = 0;
        for (; i < w.entries.size(); ++i)
            if (w.entries[i].id == d.entry.id && w.sinkSide[i] == sink)
                break;
        if (i == w.entries.size()) {
            DeviceEntry e = d.entry;
            if (d.monitor)
                for (size_t k = 0; k < w.entries.size(); ++k)
                    if (w.sinkSide[k] && w.pulseIndex[k] == d.monitorOfSink) {
                        e.name = w.entries[k].name;
                        e.type = w.entries[k].type;
                    }
            w.entries.push_back(std::move(e));
            w.pulseIndex.push_back(d.index);
            w.sinkSide.push_back(sink);
            changed = true;
        } else {
            changed = w.entries[i].gone || w.pulseIndex[i] != d.index;
            w.entries[i].gone = false;
            w.entries[i].flags = (w.entries[i].flags & BASS_DEVICE_DEFAULT) | d.entry.flags;
            w.pulseIndex[i] = d.index;
        }
        number = uint32_t(i);
    }
    if (changed)
        notify(BASS_WASAPI_NOTIFY_ENABLED, number);
}

void removed(uint32_t index, bool sink)
{
    Watch &w = watch();
    std::vector<uint32_t> gone;
    {
        std::lock_guard lock(w.mutex);
        for (size_t i = 0; i < w.entries.size(); ++i)
            if (w.sinkSide[i] == sink && w.pulseIndex[i] == index && (w.entries[i].flags & BASS_DEVICE_ENABLED)) {
                w.entries[i].flags = (w.entries[i].flags & ~(BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT)) | BASS_DEVICE_UNPLUGGED;
                w.entries[i].gone = true;
                w.pulseIndex[i] = PA_INVALID_INDEX;
                gone.push_back(uint32_t(i));
            }
    }
    for (uint32_t n : gone)
        notify(BASS_WASAPI_NOTIFY_DISABLED, n);
}

void announcedSink(pa_context *, const pa_sink_info *i, int eol, void *)
{
    if (eol || !i)
        return;
    Collect c;
    sinkInfo(nullptr, i, 0, &c);
    arrived(c.sinks.front(), true);
}

// A monitor is announced before its sink: its sink is asked for first, listed before it, and
// gives it its description.
void monitorsSink(pa_context *, const pa_sink_info *i, int eol, void *u)
{
    if (eol > 0)
        return; // the end of a list whose entry was handled
    std::unique_ptr<RawDevice> monitor(static_cast<RawDevice *>(u));
    if (eol < 0)
        return; // the sink is gone already
    if (i) {
        Collect c;
        sinkInfo(nullptr, i, 0, &c);
        arrived(c.sinks.front(), true);
        monitor->entry.name = c.sinks.front().entry.name;
        monitor->entry.type = c.sinks.front().entry.type;
    }
    arrived(*monitor, false);
}

void announcedSource(pa_context *ctx, const pa_source_info *i, int eol, void *)
{
    if (eol || !i)
        return;
    Collect c;
    sourceInfo(nullptr, i, 0, &c);
    if (c.sources.front().monitor) {
        auto *monitor = new RawDevice(c.sources.front());
        if (pa_operation *op = pa_context_get_sink_info_by_index(ctx, monitor->monitorOfSink, monitorsSink, monitor)) {
            pa_operation_unref(op);
            return;
        }
        delete monitor;
    }
    arrived(c.sources.front(), false);
}

void serverEvent(pa_context *ctx, pa_subscription_event_type_t t, uint32_t index, void *)
{
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
    if (!sink && facility != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        removed(index, sink);
        return;
    }
    if (type != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    pa_operation *op = sink ? pa_context_get_sink_info_by_index(ctx, index, announcedSink, nullptr)
                            : pa_context_get_source_info_by_index(ctx, index, announcedSource, nullptr);
    if (op)
        pa_operation_unref(op);
}

void stopWatching()
{
    Watch &w = watch();
    std::unique_ptr<PulseConnection> c;
    {
        std::lock_guard lock(w.mutex);
        c = std::move(w.connection);
    }
    if (c)
        c->disconnect();
}

// Reads the server's devices and keeps the connection to hear of devices that come and go.
bool readServer()
{
    auto connection = std::make_unique<PulseConnection>();
    if (connection->connect("Velmora device list", kTimeoutMs) != BASS_OK)
        return false;
    Collect c;
    c.connection = connection.get();
    {
        LoopLock lock(connection->loop());
        pa_context *ctx = connection->context();
        // Subscribed before the lists are read, so that nothing that arrives in between is missed
        // (events are handled after the lists, on the loop thread).
        pa_context_set_subscribe_callback(ctx, serverEvent, nullptr);
        pa_operation *sub = pa_context_subscribe(
            ctx, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr);
        if (sub)
            pa_operation_unref(sub);
        if (!connection->waitOperation(pa_context_get_server_info(ctx, serverInfo, &c), kTimeoutMs))
            return false;
        if (!connection->waitOperation(pa_context_get_sink_info_list(ctx, sinkInfo, &c), kTimeoutMs))
            return false;
        if (!connection->waitOperation(pa_context_get_source_info_list(ctx, sourceInfo, &c), kTimeoutMs))
            return false;
        std::vector<RawDevice> ordered;
        arrange(c, ordered);
        Watch &w = watch();
        std::unique_lock listLock(w.mutex);
        if (w.entries.empty()) {
            for (auto &d : ordered) {
                w.entries.push_back(d.entry);
                w.pulseIndex.push_back(d.index);
                w.sinkSide.push_back(!d.entry.input);
            }
        } else {
            // Watching again after the library was freed: the list keeps its numbers; what came
            // or went meanwhile is announced like any other change.
            std::vector<std::pair<uint32_t, bool>> gone;
            for (size_t i = 0; i < w.entries.size(); ++i) {
                const bool listed = std::any_of(ordered.begin(), ordered.end(), [&](const RawDevice &d) {
                    return d.entry.id == w.entries[i].id && !d.entry.input == w.sinkSide[i];
                });
                if (!listed && !w.entries[i].gone)
                    gone.emplace_back(w.pulseIndex[i], w.sinkSide[i]);
            }
            listLock.unlock();
            for (const auto &d : ordered)
                arrived(d, !d.entry.input);
            for (const auto &[index, sink] : gone)
                removed(index, sink);
        }
    }
    static std::once_flag hook;
    std::call_once(hook, [] { audiolib::registerShutdownHook(stopWatching); });
    std::lock_guard lock(watch().mutex);
    watch().connection = std::move(connection);
    return true;
}

} // namespace

uint32_t deviceTypeFromProperties(const char *formFactor, const char *bus, bool input)
{
    const auto is = [](const char *a, const char *b) { return a && std::strcmp(a, b) == 0; };
    if (is(bus, "network"))
        return BASS_WASAPI_TYPE_NETWORKDEVICE;
    if (is(formFactor, "headphone"))
        return BASS_WASAPI_TYPE_HEADPHONES;
    if (is(formFactor, "headset"))
        return BASS_WASAPI_TYPE_HEADSET;
    if (is(formFactor, "handset"))
        return BASS_WASAPI_TYPE_HANDSET;
    if (is(formFactor, "microphone") || is(formFactor, "webcam"))
        return BASS_WASAPI_TYPE_MICROPHONE;
    if (is(formFactor, "speaker") || is(formFactor, "internal") || is(formFactor, "hifi") ||
        is(formFactor, "computer") || is(formFactor, "tv"))
        return input ? BASS_WASAPI_TYPE_LINELEVEL : BASS_WASAPI_TYPE_SPEAKERS;
    if (is(bus, "hdmi") || is(formFactor, "hdmi"))
        return BASS_WASAPI_TYPE_HDMI;
    if (is(formFactor, "spdif"))
        return BASS_WASAPI_TYPE_SPDIF;
    return BASS_WASAPI_TYPE_UNKNOWN;
}

bool ensureLoaded()
{
    static std::mutex loading;
    Watch &w = watch();
    if (w.loaded.load(std::memory_order_acquire))
        return true;
    std::lock_guard lock(loading);
    if (!w.loaded.load(std::memory_order_relaxed) && readServer())
        w.loaded.store(true, std::memory_order_release);
    return w.loaded.load(std::memory_order_relaxed);
}

// After the library was freed (its shut-down ends the watching connection) the list is watched
// again once someone wants to hear of changes.
void ensureWatched()
{
    static std::mutex rewatching;
    if (!ensureLoaded())
        return;
    std::lock_guard lock(rewatching);
    bool watching;
    {
        std::lock_guard listLock(watch().mutex);
        watching = watch().connection != nullptr;
    }
    if (!watching)
        readServer();
}

size_t deviceCount()
{
    if (!ensureLoaded())
        return 0;
    std::lock_guard lock(watch().mutex);
    return watch().entries.size();
}

bool deviceAt(size_t number, DeviceEntry &out)
{
    if (!ensureLoaded())
        return false;
    std::lock_guard lock(watch().mutex);
    if (number >= watch().entries.size())
        return false;
    out = watch().entries[number];
    return true;
}

const DeviceEntry *deviceStrings(size_t number)
{
    std::lock_guard lock(watch().mutex);
    return number < watch().entries.size() ? &watch().entries[number] : nullptr;
}

std::vector<DeviceEntry> snapshot()
{
    if (!ensureLoaded())
        return {};
    std::lock_guard lock(watch().mutex);
    return {watch().entries.begin(), watch().entries.end()};
}

void setNotify(WASAPINOTIFYPROC *proc, void *user)
{
    {
        std::lock_guard lock(watch().mutex);
        watch().proc = proc;
        watch().user = user;
    }
    if (proc)
        ensureWatched();
}

} // namespace audiolib::wasapi
