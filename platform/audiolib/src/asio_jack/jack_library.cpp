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
    if (!ok)
        return nullptr;
    // A server that is not running is an ordinary answer here, not something to print.
    api->set_error_function(silent);
    api->set_info_function(silent);
    return api;
}

std::unique_ptr<JackApi> load(bool first)
{
    void *lib = nullptr;
    if (first) {
        lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    } else if (const auto keys = reserveKeys(); !keys.empty()) {
        lib = loadInNewNamespace(keys);
    }
    return lib ? resolve(lib) : nullptr;
}

// Holds this user's lock on opening JACK clients, or nothing when the lock cannot be had:
// a file that is not ours, or one held for longer than a client open can take, is not waited on.
class OpenLock {
public:
    OpenLock()
    {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string path = std::string(dir) + "/audiolib-jack-open-" + std::to_string(getuid()) + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat st;
        if (fd_ >= 0 && (fstat(fd_, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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

jack_client_t *openClient(const JackApi &jack, const char *name, const std::string &server)
{
    const OpenLock lock;
    jack_status_t status;
    return jack.client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
}

const JackApi *jackFor(const std::string &server)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<JackApi>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(server);
    if (it == cache.end())
        it = cache.emplace(server, load(cache.empty())).first;
    return it->second.get();
}

} // namespace audiolib::asio
