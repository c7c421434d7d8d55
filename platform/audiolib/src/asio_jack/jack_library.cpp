// Aims: load one copy of libjack per server with dlmopen and resolve the calls the slot uses.
#include "asio_jack/jack_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace audiolib::asio {

namespace {

void silent(const char *) {}

std::unique_ptr<JackApi> load()
{
    void *lib = dlmopen(LM_ID_NEWLM, "libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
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
        return nullptr; // the namespace stays: unloading one is not safe once libc was loaded in it
    // A server that is not running is an ordinary answer here, not something to print.
    api->set_error_function(silent);
    api->set_info_function(silent);
    return api;
}

} // namespace

const JackApi *jackFor(const std::string &server)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<JackApi>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(server);
    if (it == cache.end())
        it = cache.emplace(server, load()).first;
    return it->second.get();
}

} // namespace audiolib::asio
