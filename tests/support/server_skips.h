// Aims: a failed tone check through a JACK server says whether the server left the test's
// clients out of cycles while it was measured. PipeWire's graph leaves a client out of a cycle
// it would be late for (on a busy machine, or at a period too short for the machine), and the
// links around it may then carry a cycle of silence; jackd in synchronous mode never does. The
// note does not excuse the failure: it tells the program's fault from the server's.
#pragma once

#include <initializer_list>
#include <string>

#include "audio_servers.h"
#include "audiolib/core.h"

namespace velmora::testing {

// A trace for the checks that follow a take: the cycles the server has left the clients out of
// so far, and the callbacks of this process that took longer than their period (use with
// SCOPED_TRACE).
inline std::string ServerSkips(std::initializer_list<const JackTestClient *> clients)
{
    uint64_t n = 0;
    for (const JackTestClient *c : clients)
        n += c->missedCycles();
    return "the server left the test clients out of " + std::to_string(n) +
           " cycle(s); our JACK callbacks overran their period " +
           std::to_string(AUDIOLIB_GetXrunsAt(AUDIOLIB_XRUN_OVERRUN)) + " time(s)";
}

} // namespace velmora::testing
