// Aims: the ASIO slot's drivers: the default JACK server, then the servers named in
// AUDIOLIB_JACK_SERVERS (comma-separated), each listed when it answers at the first enumeration.
// Numbers and strings stay the same for the whole run.
//
// Thread contract. drivers() may be called from any thread; the first call that finds a server
// fixes the list under a mutex.
#pragma once

#include <string>
#include <vector>

namespace audiolib::asio {

struct DriverEntry {
    std::string name;   // readable: "JACK (default)"
    std::string server; // the server's name: "default", "velmora_b"
};

const std::vector<DriverEntry> &drivers();

// The servers asked for: the default one, then the listed ones in order, blanks trimmed,
// duplicates and empty names dropped.
std::vector<std::string> serverNames(const char *defaultServer, const char *listed);

} // namespace audiolib::asio
