// A lock that callers of the library hold to keep a device's callbacks out while they change
// what those callbacks read (BASS_WASAPI_Lock, BASS_ASIO_Lock).
//
// Thread contract. lock() and unlock() come from ordinary threads; the lock is recursive for
// the thread that holds it (the engine takes it once per stream of a device, so twice in a
// row is normal), and unlock() by a thread that does not hold it is refused. lock() waits for a
// callback in progress to finish. The device's real-time thread only ever calls tryEnter() and
// leave(): it never waits, and when tryEnter() fails it skips its work for that block.
#pragma once

#include "common/recursive_lock.h"

namespace audiolib {

class CallbackLock {
public:
    void lock() { lock_.lock(); }

    // False when the calling thread does not hold the lock.
    bool unlock() { return lock_.unlock(); }

    // Drops every level the calling thread holds (before the lock's owner goes away).
    void releaseAllHeldByThisThread()
    {
        while (lock_.heldByMe())
            lock_.unlock();
    }

    bool heldByThisThread() const { return lock_.heldByMe(); }

    // Real-time side: never blocks.
    bool tryEnter() { return lock_.try_lock(); }
    void leave() { lock_.unlock(); }

private:
    RecursiveLock lock_;
};

} // namespace audiolib
