// Shutdown hooks: BASS_Free stops and frees everything the process still holds. Each part of
// the library (device slots, encoders, plugin host) registers a hook once, at static
// initialisation or on first use; BASS_Free runs them in reverse order of registration,
// on the calling thread, before the core frees its channels.
#pragma once

#include <functional>

namespace audiolib {

void registerShutdownHook(std::function<void()> hook);
void runShutdownHooks();

} // namespace audiolib
