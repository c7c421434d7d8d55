// A lock that callers of the library hold to keep a device's callbacks out while they change
// what those callbacks read (BASS_WASAPI_Lock, BASS_ASIO_Lock).
//
// Thread contract. lock() and unlock() come from ordinary threads; the lock is recursive for
// the thread that holds it (the engine takes it once per stream of a device, so twice in a
// row is normal), and unlock() by a thread that does not hold it is refused. lock() waits for a
// callback in progress to finish. The device's real-time thread only ever calls tryEnter() and
// leave(): it never waits, and when tryEnter() fails it skips its work for that block.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace audiolib {

class CallbackLock {
public:
    void lock()
    {
        const auto me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_acquire) == me) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(me, std::memory_order_release);
        depth_ = 1;
    }

    // False when the calling thread does not hold the lock.
    bool unlock()
    {
        if (owner_.load(std::memory_order_acquire) != std::this_thread::get_id())
            return false;
        if (--depth_ == 0) {
            owner_.store(std::thread::id(), std::memory_order_release);
            mutex_.unlock();
        }
        return true;
    }

    // Drops every level the calling thread holds (before the lock's owner goes away).
    void releaseAllHeldByThisThread()
    {
        while (heldByThisThread())
            unlock();
    }

    bool heldByThisThread() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

    // Real-time side: never blocks.
    bool tryEnter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

} // namespace audiolib
