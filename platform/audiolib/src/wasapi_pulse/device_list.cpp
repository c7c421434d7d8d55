// Aims: read the server's sinks, sources and monitors once and keep them as the device list.
#include "wasapi_pulse/device_list.h"

#include "audiolib/wasapi.h"
#include "wasapi_pulse/pulse_connection.h"

#include <atomic>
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

bool readServer(std::vector<DeviceEntry> &out)
{
    PulseConnection connection;
    if (connection.connect("Velmora device list", kTimeoutMs) != BASS_OK)
        return false;
    Collect c;
    c.connection = &connection;
    {
        LoopLock lock(connection.loop());
        pa_context *ctx = connection.context();
        if (!connection.waitOperation(pa_context_get_server_info(ctx, serverInfo, &c), kTimeoutMs))
            return false;
        if (!connection.waitOperation(pa_context_get_sink_info_list(ctx, sinkInfo, &c), kTimeoutMs))
            return false;
        if (!connection.waitOperation(pa_context_get_source_info_list(ctx, sourceInfo, &c), kTimeoutMs))
            return false;
    }
    connection.disconnect();

    for (auto &s : c.sinks) {
        if (s.entry.id == c.defaultSink)
            s.entry.flags |= BASS_DEVICE_DEFAULT;
        out.push_back(s.entry);
    }
    for (auto &s : c.sources) {
        if (s.monitor)
            continue;
        if (s.entry.id == c.defaultSource)
            s.entry.flags |= BASS_DEVICE_DEFAULT;
        out.push_back(s.entry);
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
        out.push_back(s.entry);
    }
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

const std::vector<DeviceEntry> &devices()
{
    static std::mutex mutex;
    static std::atomic<bool> loaded{false};
    static std::vector<DeviceEntry> list;
    static const std::vector<DeviceEntry> none;
    if (loaded.load(std::memory_order_acquire))
        return list;
    std::lock_guard lock(mutex);
    if (!loaded.load(std::memory_order_relaxed)) {
        std::vector<DeviceEntry> read;
        if (readServer(read)) {
            list = std::move(read);
            loaded.store(true, std::memory_order_release);
        }
    }
    return loaded.load(std::memory_order_relaxed) ? list : none;
}

} // namespace audiolib::wasapi
