// Aims: load one copy of libjack per server and resolve the calls the slot uses.
//
// The first server's copy is the process's ordinary libjack (dlopen). Every further server needs
// a copy of its own, which only a new link namespace gives (dlmopen); such a namespace brings its
// own libc. The two libcs keep separate tables of thread-specific keys but store the values in
// the same per-thread slots, so a key number the namespace's libc hands to libjack may already
// belong to a library of ours: libjack then reads that library's pointer as its log function and
// jumps into it, or overwrites the other library's value. Before libjack is loaded into a new
// namespace, a few keys are therefore reserved in our libc and the namespace's libc is made to
// hand out exactly those (every other number it could give is taken there first); libjack's
// keys then never meet a key in use on our side. Only keys that live inside the thread
// descriptor are used: slots beyond them are blocks that one libc allocates and the other frees.
#include "asio_jack/jack_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace audiolib::asio {

namespace {

// Keys below this number keep their values inside the thread descriptor (glibc's first block).
constexpr pthread_key_t kInlineKeys = 32;
// Keys set aside for each namespace: libjack and the libraries it loads use three.
constexpr size_t kKeysPerNamespace = 6;

using KeyCreate = int (*)(pthread_key_t *, void (*)(void *));
using KeyDelete = int (*)(pthread_key_t);

void silent(const char *) {}

constexpr auto kRetryPause = std::chrono::milliseconds(20);

// Reserves keys in our libc for a new namespace; they stay reserved for the life of the process.
std::vector<pthread_key_t> reserveKeys()
{
    std::vector<pthread_key_t> keys;
    while (keys.size() < kKeysPerNamespace) {
        pthread_key_t k;
        if (pthread_key_create(&k, nullptr) != 0)
            break;
        if (k >= kInlineKeys) {
            pthread_key_delete(k);
            break;
        }
        keys.push_back(k);
    }
    if (keys.size() < kKeysPerNamespace) {
        for (pthread_key_t k : keys)
            pthread_key_delete(k);
        keys.clear();
    }
    return keys;
}

// A new namespace holding libjack whose libc gives out only `keys`; null when that cannot be
// arranged. A namespace that failed stays loaded: unloading one that holds a libc is not safe.
void *loadInNewNamespace(const std::vector<pthread_key_t> &keys)
{
    void *libc = dlmopen(LM_ID_NEWLM, "libc.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!libc)
        return nullptr;
    Lmid_t ns;
    const auto create = reinterpret_cast<KeyCreate>(dlsym(libc, "pthread_key_create"));
    const auto remove = reinterpret_cast<KeyDelete>(dlsym(libc, "pthread_key_delete"));
    if (dlinfo(libc, RTLD_DI_LMID, &ns) != 0 || !create || !remove)
        return nullptr;
    const auto ours = [&](pthread_key_t k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
    const pthread_key_t highest = *std::max_element(keys.begin(), keys.end());
    // Take every number up to the highest reserved one in the namespace's libc; give back ours.
    std::vector<pthread_key_t> giveBack;
    for (;;) {
        pthread_key_t k;
        if (create(&k, nullptr) != 0 || k >= kInlineKeys)
            return nullptr;
        if (ours(k))
            giveBack.push_back(k);
        if (k >= highest)
            break;
    }
    for (pthread_key_t k : giveBack)
        remove(k);
    if (giveBack.size() != keys.size())
        return nullptr;
    void *lib = dlmopen(ns, "libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    // At least one reserved key must remain for what libjack creates later (its per-client keys
    // come and go with its clients); otherwise the next key could be one of ours in use.
    pthread_key_t probe;
    if (create(&probe, nullptr) != 0)
        return nullptr;
    remove(probe);
    return ours(probe) ? lib : nullptr;
}

std::unique_ptr<JackApi> resolve(void *lib)
{
    auto api = std::make_unique<JackApi>();
    bool ok = true;
    const auto sym = [&](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
        ok = ok && slot != nullptr;
    };
    sym(api->client_open, "jack_client_open");
    sym(api->client_close, "jack_client_close");
    sym(api->get_ports, "jack_get_ports");
    sym(api->free, "jack_free");
    sym(api->port_register, "jack_port_register");
    sym(api->port_get_buffer, "jack_port_get_buffer");
    sym(api->port_name, "jack_port_name");
    sym(api->connect, "jack_connect");
    sym(api->activate, "jack_activate");
    sym(api->deactivate, "jack_deactivate");
    sym(api->set_process_callback, "jack_set_process_callback");
    sym(api->on_info_shutdown, "jack_on_info_shutdown");
    sym(api->set_xrun_callback, "jack_set_xrun_callback");
    sym(api->set_buffer_size_callback, "jack_set_buffer_size_callback");
    sym(api->get_sample_rate, "jack_get_sample_rate");
    sym(api->get_buffer_size, "jack_get_buffer_size");
    sym(api->set_error_function, "jack_set_error_function");
    sym(api->set_info_function, "jack_set_info_function");
    sym(api->set_port_registration_callback, "jack_set_port_registration_callback");
    sym(api->port_by_name, "jack_port_by_name");
    sym(api->port_type, "jack_port_type");
    sym(api->set_client_registration_callback, "jack_set_client_registration_callback");
    if (!ok)
        return nullptr;
    // A server that is not running is an ordinary answer here, not something to print.
    api->set_error_function(silent);
    api->set_info_function(silent);
    return api;
}

// PipeWire's libjack, where distributions put it (Debian's first).
constexpr const char *kPipeWireJack[] = {
    "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack/libjack.so.0",
    "/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack/libjack.so.0",
    "/usr/lib64/pipewire-0.3/jack/libjack.so.0",
    "/usr/lib/pipewire-0.3/jack/libjack.so.0",
};

// Whether a loaded library is PipeWire's libjack (also when the process runs under pw-jack, which
// puts PipeWire's copy first on the search path).
bool isPipeWireLibrary(void *lib)
{
    Dl_info info{};
    void *sym = dlsym(lib, "jack_client_open");
    return sym && dladdr(sym, &info) && info.dli_fname && std::strstr(info.dli_fname, "pipewire") != nullptr;
}

bool answers(const JackApi &api, const std::string &server)
{
    jack_client_t *c = openClient(api, "Velmora probe", server);
    if (!c)
        return false;
    api.client_close(c);
    return true;
}

// The library every server goes through: jackd's libjack when its default server answers (or
// when AUDIOLIB_JACK=jackd), else PipeWire's when that is installed and its graph answers (or
// when AUDIOLIB_JACK=pipewire). Until one of them answers nothing is fixed, so that a server
// started later is still found. Called with the cache's mutex held.
struct Choice {
    void *jackd = nullptr;    // the ordinary libjack (dlopen), once loaded
    void *pipewire = nullptr; // PipeWire's, once loaded
    std::unique_ptr<JackApi> jackdApi, pipewireApi;
    JackFlavour fixed = JackFlavour::None;
};

Choice &choice()
{
    static Choice c;
    return c;
}

const JackApi *ordinaryApi()
{
    Choice &c = choice();
    if (!c.jackd && (c.jackd = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL)))
        if ((c.jackdApi = resolve(c.jackd)))
            c.jackdApi->flavour = isPipeWireLibrary(c.jackd) ? JackFlavour::PipeWire : JackFlavour::Jackd;
    return c.jackdApi.get();
}

const JackApi *pipeWireApi()
{
    Choice &c = choice();
    if (!c.pipewire)
        for (const char *path : kPipeWireJack)
            if (access(path, R_OK) == 0 && (c.pipewire = dlopen(path, RTLD_NOW | RTLD_LOCAL)))
                break;
    if (c.pipewire && !c.pipewireApi && (c.pipewireApi = resolve(c.pipewire)))
        c.pipewireApi->flavour = JackFlavour::PipeWire;
    return c.pipewireApi.get();
}

JackFlavour chooseFlavour(const std::string &defaultServer)
{
    Choice &c = choice();
    if (c.fixed != JackFlavour::None)
        return c.fixed;
    const char *asked = std::getenv("AUDIOLIB_JACK");
    const std::string want = asked ? asked : "";
    if (want == "jackd")
        return c.fixed = JackFlavour::Jackd;
    if (want == "pipewire")
        return c.fixed = pipeWireApi() || (ordinaryApi() && ordinaryApi()->flavour == JackFlavour::PipeWire)
                             ? JackFlavour::PipeWire
                             : JackFlavour::Jackd;
    const JackApi *ordinary = ordinaryApi();
    if (ordinary && ordinary->flavour == JackFlavour::PipeWire)
        return c.fixed = JackFlavour::PipeWire; // started under pw-jack: that is the user's choice
    if (ordinary && answers(*ordinary, defaultServer))
        return c.fixed = JackFlavour::Jackd;
    if (const JackApi *pw = pipeWireApi(); pw && answers(*pw, defaultServer))
        return c.fixed = JackFlavour::PipeWire;
    return JackFlavour::None;
}

std::unique_ptr<JackApi> loadCopy()
{
    void *lib = nullptr;
    if (const auto keys = reserveKeys(); !keys.empty())
        lib = loadInNewNamespace(keys);
    if (!lib)
        return nullptr;
    auto api = resolve(lib);
    if (api)
        api->flavour = JackFlavour::Jackd;
    return api;
}

// Holds this user's lock on opening JACK clients, or nothing when the lock cannot be had:
// a file that is not ours, or one held for longer than a client open can take, is not waited on.
class OpenLock {
public:
    explicit OpenLock(std::chrono::steady_clock::time_point giveUp)
    {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string path = std::string(dir) + "/audiolib-jack-open-" + std::to_string(getuid()) + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat st;
        if (fd_ >= 0 && (fstat(fd_, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ::close(fd_);
                fd_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~OpenLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    OpenLock(const OpenLock &) = delete;
    OpenLock &operator=(const OpenLock &) = delete;

private:
    int fd_ = -1;
};

} // namespace

jack_client_t *openClient(const JackApi &jack, const char *name, const std::string &server,
                          std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        jack_status_t status = jack_status_t(0);
        jack_client_t *client = nullptr;
        {
            const OpenLock lock(deadline);
            client = jack.client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        }
        if (client)
            return client;
        // No server is an answer at once; a server that refused the client (PipeWire's JACK does
        // while a client of the same name is still being removed) is asked again until the limit.
        if ((status & (JackServerFailed | JackInvalidOption | JackVersionError)) ||
            std::chrono::steady_clock::now() + kRetryPause > deadline)
            return nullptr;
        std::this_thread::sleep_for(kRetryPause);
    }
}

const JackApi *jackFor(const std::string &server)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<JackApi>> copies; // jackd's further servers
    static std::string first;
    std::lock_guard lock(mutex);
    const char *envDefault = std::getenv("JACK_DEFAULT_SERVER");
    const JackFlavour flavour = chooseFlavour(envDefault && *envDefault ? envDefault : "default");
    if (flavour == JackFlavour::PipeWire) {
        // PipeWire's libjack opens a connection of its own per client: one copy serves every server.
        const JackApi *ordinary = ordinaryApi();
        return ordinary && ordinary->flavour == JackFlavour::PipeWire ? ordinary : pipeWireApi();
    }
    // jackd's libjack talks to one server per copy: the first server asked for gets the ordinary
    // copy, every further one a copy of its own.
    if (first.empty())
        first = server;
    if (first == server)
        return ordinaryApi();
    auto it = copies.find(server);
    if (it == copies.end())
        it = copies.emplace(server, loadCopy()).first;
    return it->second.get();
}

JackFlavour jackFlavour()
{
    const JackApi *api = jackFor("default");
    return api ? api->flavour : JackFlavour::None;
}

} // namespace audiolib::asio
