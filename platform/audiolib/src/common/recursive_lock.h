// Aims: a lock that is recursive for the thread holding it, with a try form that never waits.
// The core holds one per channel as its processing lock (the user interface may hold it through
// BASS_ChannelLock and then call into the same channel; nested pulls only try it, so a pulling
// thread never waits while holding another channel's lock); the device slots build their
// callback lock on it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace audiolib {

class RecursiveLock {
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

    bool try_lock()
    {
        const auto me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_acquire) == me) {
            ++depth_;
            return true;
        }
        if (!mutex_.try_lock())
            return false;
        owner_.store(me, std::memory_order_release);
        depth_ = 1;
        return true;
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

    bool heldByMe() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0; // touched only by the owner
};

// Scoped holder for RecursiveLock.
class ProcGuard {
public:
    explicit ProcGuard(RecursiveLock &l) : lock_(&l) { lock_->lock(); }
    ProcGuard(RecursiveLock &l, std::try_to_lock_t) : lock_(l.try_lock() ? &l : nullptr) {}
    ~ProcGuard()
    {
        if (lock_)
            lock_->unlock();
    }
    ProcGuard(const ProcGuard &) = delete;
    ProcGuard &operator=(const ProcGuard &) = delete;
    bool owns() const { return lock_ != nullptr; }

private:
    RecursiveLock *lock_;
};

// The per-channel processing lock of the core.
using ProcLock = RecursiveLock;

} // namespace audiolib
