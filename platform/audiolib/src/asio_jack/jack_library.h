// Aims: reach libjack at run time, one private copy per JACK server. libjack talks to a single
// server per loaded copy: the first server asked for gets the process's ordinary libjack, every
// further one a copy in a link namespace of its own (dlmopen), set up so that the namespace's
// libc cannot hand libjack thread-specific keys our own libraries use. Copies are loaded on
// first use and stay loaded for the life of the process.
//
// Thread contract. jackFor() and openClient() may be called from any thread but a JACK callback
// (a mutex guards the cache; openClient waits for the cross-process open lock); the returned
// table never changes and may be used from any thread.
#pragma once

#include <jack/jack.h>

#include <chrono>
#include <string>

namespace audiolib::asio {

// Whose libjack serves the slot: jackd's, or PipeWire's (its graph as one JACK server).
enum class JackFlavour { None, Jackd, PipeWire };

struct JackApi {
    JackFlavour flavour = JackFlavour::None;
    decltype(&::jack_client_open) client_open = nullptr;
    decltype(&::jack_client_close) client_close = nullptr;
    decltype(&::jack_get_ports) get_ports = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_port_register) port_register = nullptr;
    decltype(&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&::jack_port_name) port_name = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_deactivate) deactivate = nullptr;
    decltype(&::jack_set_process_callback) set_process_callback = nullptr;
    decltype(&::jack_on_info_shutdown) on_info_shutdown = nullptr;
    decltype(&::jack_set_xrun_callback) set_xrun_callback = nullptr;
    decltype(&::jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype(&::jack_get_sample_rate) get_sample_rate = nullptr;
    decltype(&::jack_get_buffer_size) get_buffer_size = nullptr;
    decltype(&::jack_set_error_function) set_error_function = nullptr;
    decltype(&::jack_set_info_function) set_info_function = nullptr;
    decltype(&::jack_set_port_registration_callback) set_port_registration_callback = nullptr;
    decltype(&::jack_port_by_name) port_by_name = nullptr;
    decltype(&::jack_port_type) port_type = nullptr;
    decltype(&::jack_set_client_registration_callback) set_client_registration_callback = nullptr;
};

// The libjack copy for a server; null when libjack cannot be loaded. jackd's libjack is used
// when its default server answers, PipeWire's when jackd's does not and PipeWire's graph does;
// AUDIOLIB_JACK=jackd or AUDIOLIB_JACK=pipewire chooses one outright.
const JackApi *jackFor(const std::string &server);

// Which libjack the slot uses (None while no server has answered yet).
JackFlavour jackFlavour();

// The time limit of one open: a client and its ports, retries included.
inline std::chrono::steady_clock::time_point openDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

// Opens a client on a server (never starting one); null when the server does not answer.
// libjack asks the server for a free client name and claims it in two separate requests, so
// two processes opening clients of the same name at once could both claim it and leave the
// server with clients it cannot tell apart. Opening is therefore serialised across this
// user's processes (a lock file beside JACK's own files in /dev/shm, waited for a few seconds
// at most). A server that refuses the client is asked again until the deadline (5 s from now
// unless given). Blocks: never call it from a JACK callback.
jack_client_t *openClient(const JackApi &jack, const char *name, const std::string &server,
                          std::chrono::steady_clock::time_point deadline = openDeadline());

} // namespace audiolib::asio
