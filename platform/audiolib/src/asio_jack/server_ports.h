// Aims: the channels of every JACK server as the ASIO slot numbers them: the server's physical
// ports in the order they were first seen, per direction. A port that goes away keeps its
// number (marked absent) and gets it again when it comes back under the same name; new ports
// are numbered after the others. A watching client per listed server (started when a callback
// is set) keeps the lists up to date from JACK's port and client registration events and tells
// the callback; without one, ports are only ever added (what a driver's client sees).
//
// Thread contract. Every function may be called from any thread but a JACK callback; a mutex
// guards the lists. The watcher's JACK callbacks only set a flag and wake the watching thread,
// which reads the ports and calls the notification callback (without the mutex held).
#pragma once

#include "audiolib/asio.h"
#include "asio_jack/jack_library.h"

#include <string>
#include <vector>

namespace audiolib::asio {

struct PortRecord {
    std::string physical; // the server's full port name
    std::string display;  // the channel name (at most 31 bytes, distinct within the direction)
    bool present = true;
};

// The full names of a server's physical audio ports of one direction (input = capture ports),
// as `client` sees them; safe on any thread.
std::vector<std::string> physicalPortNames(const JackApi &jack, jack_client_t *client, bool input);

// Merges what the server has now (full names of its physical ports of one direction; input =
// capture ports); returns true when a port came or went. A port that is not listed is taken as
// gone only when it is in `judged` (a watcher's ports that it saw itself before): a client that
// has just opened may not know every port yet (PipeWire's JACK tells a new client of the
// graph's ports bit by bit), so what it does not list is not gone for that alone.
bool mergePorts(const std::string &server, bool input, const std::vector<std::string> &present,
                const std::vector<std::string> *judged);
std::vector<PortRecord> portsOf(const std::string &server, bool input);

// Starts watching a server that answered (once per server); `driver` is its number.
void watchServer(const std::string &server, uint32_t driver);
void setChannelsNotify(ASIONOTIFYPROC *proc, void *user);

} // namespace audiolib::asio
