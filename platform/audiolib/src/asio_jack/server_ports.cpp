// Aims: the per-server channel lists and the clients that watch the servers for ports that come
// and go.
#include "asio_jack/server_ports.h"

#include "asio_jack/jack_library.h"
#include "asio_jack/port_names.h"
#include "common/shutdown.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace audiolib::asio {

namespace {

struct Lists {
    std::vector<PortRecord> inputs, outputs;
};

struct Watcher {
    std::string server;
    uint32_t driver = 0;
    const JackApi *jack = nullptr;
    jack_client_t *client = nullptr;
    std::atomic<bool> dirty{false};
    std::atomic<bool> closed{false}; // the server closed the client
    std::vector<std::string> seenInputs, seenOutputs; // the ports at its last look (watching thread)
    std::vector<std::string> everSeen; // every port it has seen: only these can it find gone
};

struct State {
    std::mutex mutex; // lists, watchers, proc/user
    std::map<std::string, Lists> lists;
    std::vector<std::unique_ptr<Watcher>> watchers;
    ASIONOTIFYPROC *proc = nullptr;
    void *user = nullptr;
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool woken = false, stopping = false;
    std::thread thread;
};

// Never destroyed: the watching thread may still run while the process exits.
State &state()
{
    static State *s = new State;
    return *s;
}

// Called on JACK's notification thread: wakes the watching thread, nothing more.
void changed(Watcher *w)
{
    w->dirty.store(true);
    State &s = state();
    {
        std::lock_guard lock(s.wakeMutex);
        s.woken = true;
    }
    s.wake.notify_one();
}

void portRegistered(jack_port_id_t, int, void *w) { changed(static_cast<Watcher *>(w)); }
void clientRegistered(const char *, int, void *w) { changed(static_cast<Watcher *>(w)); }
void closedByServer(jack_status_t, const char *, void *w)
{
    static_cast<Watcher *>(w)->closed.store(true);
    changed(static_cast<Watcher *>(w));
}

// Opens the watcher's client and has it told of ports and clients that come and go.
bool openWatch(Watcher &w, std::chrono::steady_clock::time_point deadline)
{
    // A name of its own per process: clients of one name opened at once by two processes race.
    const std::string name = "Velmora watch " + std::to_string(getpid());
    if (!(w.client = openClient(*w.jack, name.c_str(), w.server, deadline)))
        return false;
    w.jack->set_port_registration_callback(w.client, portRegistered, &w);
    w.jack->set_client_registration_callback(w.client, clientRegistered, &w);
    w.jack->on_info_shutdown(w.client, closedByServer, &w);
    if (w.jack->activate(w.client) != 0) {
        w.jack->client_close(w.client);
        w.client = nullptr;
        return false;
    }
    return true;
}

void remember(Watcher &w, const std::vector<std::string> &names)
{
    for (const std::string &n : names)
        if (std::find(w.everSeen.begin(), w.everSeen.end(), n) == w.everSeen.end())
            w.everSeen.push_back(n);
}

// Waits on the watching thread; false when the library shuts down meanwhile.
bool pause(State &s, std::chrono::milliseconds d)
{
    std::unique_lock lock(s.wakeMutex);
    return !s.wake.wait_for(lock, d, [&] { return s.stopping; });
}

// Whether a port this watcher saw and the lists hold as present is missing from a look.
bool missesAPresentPort(const Watcher &w, bool input, const std::vector<std::string> &look)
{
    for (const PortRecord &r : portsOf(w.server, input))
        if (r.present && std::find(look.begin(), look.end(), r.physical) == look.end() &&
            std::find(w.everSeen.begin(), w.everSeen.end(), r.physical) != w.everSeen.end())
            return true;
    return false;
}

std::vector<std::string> missingFromBoth(const std::vector<std::string> &everSeen, const std::vector<std::string> &a,
                                         const std::vector<std::string> &b)
{
    std::vector<std::string> gone;
    for (const std::string &n : everSeen)
        if (std::find(a.begin(), a.end(), n) == a.end() && std::find(b.begin(), b.end(), n) == b.end())
            gone.push_back(n);
    return gone;
}

void watchLoop()
{
    State &s = state();
    for (;;) {
        {
            std::unique_lock lock(s.wakeMutex);
            s.wake.wait(lock, [&] { return s.woken || s.stopping; });
            if (s.stopping)
                return;
            s.woken = false;
        }
        // A burst of registrations (a card brings several ports) settles first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<Watcher *> dirty;
        {
            std::lock_guard lock(s.mutex);
            for (auto &w : s.watchers)
                if (w->dirty.exchange(false))
                    dirty.push_back(w.get());
        }
        for (Watcher *w : dirty) {
            // PipeWire's JACK closes a client when a request of its own fails on the server (as
            // binding a port of a client that has just gone again does) while the server runs
            // on: the watcher opens again. A server that went away is no longer watched.
            if (w->closed.exchange(false)) {
                w->jack->client_close(w->client);
                w->client = nullptr;
                if (!openWatch(*w, std::chrono::steady_clock::now() + std::chrono::seconds(1)))
                    continue;
            }
            if (!w->client)
                continue;
            // A port is gone when two looks a moment apart both miss it: while a client is
            // removed, PipeWire's JACK may list the graph's other ports incompletely, or a
            // stand-in for a card may be closed and opened again. The later look holds for the
            // ports it lists; one that only it misses waits for the event of its removal.
            auto inputs = physicalPortNames(*w->jack, w->client, true), outputs = physicalPortNames(*w->jack, w->client, false);
            remember(*w, inputs);
            remember(*w, outputs);
            std::vector<std::string> goneInputs = w->everSeen, goneOutputs = w->everSeen;
            if (missesAPresentPort(*w, true, inputs) || missesAPresentPort(*w, false, outputs)) {
                if (!pause(s, std::chrono::milliseconds(300)))
                    return;
                auto laterInputs = physicalPortNames(*w->jack, w->client, true);
                auto laterOutputs = physicalPortNames(*w->jack, w->client, false);
                remember(*w, laterInputs);
                remember(*w, laterOutputs);
                goneInputs = missingFromBoth(w->everSeen, inputs, laterInputs);
                goneOutputs = missingFromBoth(w->everSeen, outputs, laterOutputs);
                inputs = std::move(laterInputs);
                outputs = std::move(laterOutputs);
            }
            mergePorts(w->server, true, inputs, &goneInputs);
            mergePorts(w->server, false, outputs, &goneOutputs);
            if (inputs == w->seenInputs && outputs == w->seenOutputs)
                continue;
            w->seenInputs = std::move(inputs);
            w->seenOutputs = std::move(outputs);
            ASIONOTIFYPROC *proc;
            void *user;
            {
                std::lock_guard lock(s.mutex);
                proc = s.proc;
                user = s.user;
            }
            if (proc)
                proc(BASS_ASIO_NOTIFY_CHANNELS, w->driver, user);
        }
    }
}

void stopWatching()
{
    State &s = state();
    {
        std::lock_guard lock(s.wakeMutex);
        s.stopping = true;
    }
    s.wake.notify_one();
    if (s.thread.joinable())
        s.thread.join();
    s.thread = std::thread();
    std::vector<std::unique_ptr<Watcher>> watchers;
    {
        std::lock_guard lock(s.mutex);
        watchers = std::move(s.watchers);
    }
    for (auto &w : watchers)
        if (w->client)
            w->jack->client_close(w->client);
}

} // namespace

// Also runs on the watching thread, which a copy of libjack in a link namespace of its own does
// not know: that copy's libc has not set up its per-thread character tables there, so nothing
// that compiles a pattern (get_ports with a pattern does) may run. The type is compared here.
std::vector<std::string> physicalPortNames(const JackApi &jack, jack_client_t *client, bool input)
{
    std::vector<std::string> names;
    const unsigned long kind = input ? JackPortIsOutput : JackPortIsInput;
    if (const char **ports = jack.get_ports(client, nullptr, nullptr, JackPortIsPhysical | kind)) {
        for (const char **p = ports; *p; ++p) {
            jack_port_t *port = jack.port_by_name(client, *p);
            const char *type = port ? jack.port_type(port) : nullptr;
            if (type && std::string(type) == JACK_DEFAULT_AUDIO_TYPE)
                names.emplace_back(*p);
        }
        jack.free(ports);
    }
    return names;
}

bool mergePorts(const std::string &server, bool input, const std::vector<std::string> &present,
                const std::vector<std::string> *judged)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto &list = input ? s.lists[server].inputs : s.lists[server].outputs;
    bool any = false;
    for (PortRecord &r : list) {
        const bool now = std::find(present.begin(), present.end(), r.physical) != present.end();
        if (!now && !(judged && std::find(judged->begin(), judged->end(), r.physical) != judged->end()))
            continue;
        any = any || now != r.present;
        r.present = now;
    }
    for (const std::string &name : present) {
        if (std::any_of(list.begin(), list.end(), [&](const PortRecord &r) { return r.physical == name; }))
            continue;
        std::vector<std::string> taken;
        for (const PortRecord &r : list)
            taken.push_back(r.display);
        list.push_back({name, shortPortName(name, taken), true});
        any = true;
    }
    return any;
}

std::vector<PortRecord> portsOf(const std::string &server, bool input)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.lists.find(server);
    if (it == s.lists.end())
        return {};
    return input ? it->second.inputs : it->second.outputs;
}

void watchServer(const std::string &server, uint32_t driver)
{
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        for (auto &w : s.watchers)
            if (w->server == server)
                return;
    }
    auto w = std::make_unique<Watcher>();
    w->server = server;
    w->driver = driver;
    w->jack = jackFor(server);
    if (!w->jack || !openWatch(*w, openDeadline()))
        return;
    w->seenInputs = physicalPortNames(*w->jack, w->client, true);
    w->seenOutputs = physicalPortNames(*w->jack, w->client, false);
    remember(*w, w->seenInputs);
    remember(*w, w->seenOutputs);
    mergePorts(server, true, w->seenInputs, &w->everSeen);
    mergePorts(server, false, w->seenOutputs, &w->everSeen);
    static std::once_flag once;
    std::call_once(once, [] { audiolib::registerShutdownHook(stopWatching); });
    {
        std::lock_guard lock(s.mutex);
        s.watchers.push_back(std::move(w));
    }
    // The thread runs while anything is watched; the library's shut-down stops it.
    std::lock_guard lock(s.wakeMutex);
    if (!s.thread.joinable()) {
        s.stopping = false;
        s.thread = std::thread(watchLoop);
    }
}

void setChannelsNotify(ASIONOTIFYPROC *proc, void *user)
{
    std::lock_guard lock(state().mutex);
    state().proc = proc;
    state().user = user;
}

} // namespace audiolib::asio
