// Aims: one rule for tests that need something from outside the test program (the audio
// servers, their devices, an X server's tools, a package's plugins): in the test command
// (scripts/test, or any run under scripts/audio-servers) its absence is a failure like any
// other; only a developer running a test program by hand, outside the test command, gets a
// skip, and the skip says so. Faults of our own code never skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace velmora::testing {

inline bool environmentFlag(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

// scripts/test sets VELMORA_TEST_COMMAND=1; scripts/audio-servers sets VELMORA_AUDIO_SERVERS=1.
inline bool inTestCommand()
{
    return environmentFlag("VELMORA_TEST_COMMAND") || environmentFlag("VELMORA_AUDIO_SERVERS");
}

} // namespace velmora::testing

// Ends the test: a failure in the test command, a skip (saying why) outside it.
#define VELMORA_UNAVAILABLE(what)                                                                  \
    do {                                                                                           \
        if (::velmora::testing::inTestCommand())                                                   \
            FAIL() << (what) << " (the test command provides it, so this is a failure)";           \
        else                                                                                       \
            GTEST_SKIP() << (what) << " (skipped: run outside the test command, scripts/test)";    \
    } while (0)
