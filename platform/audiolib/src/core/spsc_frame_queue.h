// Aims: the queue of a push stream: interleaved float frames handed from one producing thread
// (a capture callback) to one consuming thread (whoever pulls the stream) without a lock.
//
// Thread contract. push() runs on the producer's thread, pop() on the consumer's (the stream's
// processing lock makes the consumers one at a time; put calls are one at a time by contract).
// size() and clear() run on any thread. The queue holds what it was made for without ever
// allocating; only a producer that puts more than that at once (a file pushed whole, never a
// device) makes it grow, and only then does the producer wait for a pop in progress to end,
// while a pop that finds the queue growing returns nothing and the consumer tries again on its
// next pull. A clear() from any thread drops everything queued so far: the consumer skips it on
// its next pop, and the producer frees the room when the consumer is idle.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace audiolib {

class SpscFrameQueue {
public:
    // Not concurrent with anything else.
    void reset(uint32_t capacityFrames, uint32_t chans)
    {
        chans_ = chans;
        capacity_ = std::max<uint32_t>(capacityFrames, 1);
        data_.assign(size_t(capacity_) * chans, 0.0f);
        write_.store(0, std::memory_order_relaxed);
        read_.store(0, std::memory_order_relaxed);
        clearTo_.store(0, std::memory_order_relaxed);
    }

    // Frames queued and not cleared.
    uint32_t size() const
    {
        const uint64_t w = write_.load(std::memory_order_acquire);
        const uint64_t r = std::max(read_.load(std::memory_order_acquire), clearTo_.load(std::memory_order_acquire));
        return w > r ? uint32_t(w - r) : 0;
    }

    // Any thread: drops every frame queued so far.
    void clear()
    {
        const uint64_t w = write_.load(std::memory_order_acquire);
        uint64_t c = clearTo_.load(std::memory_order_relaxed);
        while (c < w && !clearTo_.compare_exchange_weak(c, w, std::memory_order_acq_rel)) {
        }
    }

    // Producer: appends count frames and returns how many were taken (all unless fixed is set
    // and they do not fit).
    uint32_t push(const float *frames, uint32_t count, bool fixed = false)
    {
        dropClearedWhileIdle();
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const uint64_t r = read_.load(std::memory_order_acquire);
        const uint64_t space = capacity_ - (w - r);
        if (count > space) {
            if (fixed)
                count = uint32_t(space);
            else
                grow(w - r + count);
        }
        const uint64_t at = w % capacity_;
        const uint32_t first = uint32_t(std::min<uint64_t>(count, capacity_ - at));
        std::memcpy(&data_[at * chans_], frames, sizeof(float) * first * chans_);
        if (count > first)
            std::memcpy(&data_[0], frames + size_t(first) * chans_, sizeof(float) * (count - first) * chans_);
        write_.store(w + count, std::memory_order_release);
        return count;
    }

    // Consumer: removes up to count frames into out; returns the frames removed.
    uint32_t pop(float *out, uint32_t count)
    {
        consuming_.store(true, std::memory_order_seq_cst);
        if (exclusive_.load(std::memory_order_seq_cst)) {
            consuming_.store(false, std::memory_order_release);
            return 0;
        }
        const uint64_t w = write_.load(std::memory_order_acquire);
        const uint64_t r = std::max(read_.load(std::memory_order_relaxed), clearTo_.load(std::memory_order_acquire));
        count = uint32_t(std::min<uint64_t>(count, w > r ? w - r : 0));
        const uint64_t at = r % capacity_;
        const uint32_t first = uint32_t(std::min<uint64_t>(count, capacity_ - at));
        if (count > 0) {
            std::memcpy(out, &data_[at * chans_], sizeof(float) * first * chans_);
            if (count > first)
                std::memcpy(out + size_t(first) * chans_, &data_[0], sizeof(float) * (count - first) * chans_);
        }
        read_.store(std::max(r + count, read_.load(std::memory_order_relaxed)), std::memory_order_release);
        consuming_.store(false, std::memory_order_release);
        return count;
    }

private:
    // Producer: keeps the consumer out; false when a pop is under way.
    bool tryExclusive()
    {
        exclusive_.store(true, std::memory_order_seq_cst);
        if (!consuming_.load(std::memory_order_seq_cst))
            return true;
        exclusive_.store(false, std::memory_order_release);
        return false;
    }
    void endExclusive() { exclusive_.store(false, std::memory_order_release); }

    // Producer: gives back the room of cleared frames that no pop has skipped yet.
    void dropClearedWhileIdle()
    {
        const uint64_t c = clearTo_.load(std::memory_order_acquire);
        if (c <= read_.load(std::memory_order_relaxed) || !tryExclusive())
            return;
        if (c > read_.load(std::memory_order_relaxed))
            read_.store(c, std::memory_order_release);
        endExclusive();
    }

    // Producer: makes room for `needed` frames, waiting for a pop in progress to end.
    void grow(uint64_t needed)
    {
        while (!tryExclusive())
            std::this_thread::yield();
        uint64_t cap = capacity_;
        while (cap < needed)
            cap *= 2;
        std::vector<float> next(size_t(cap) * chans_);
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const uint64_t r = std::max(read_.load(std::memory_order_relaxed), clearTo_.load(std::memory_order_relaxed));
        for (uint64_t p = r; p < w; ++p)
            std::memcpy(&next[(p % cap) * chans_], &data_[(p % capacity_) * chans_], sizeof(float) * chans_);
        read_.store(r, std::memory_order_relaxed);
        data_.swap(next);
        capacity_ = cap;
        endExclusive();
    }

    std::vector<float> data_;
    uint64_t capacity_ = 1; // changed only with the consumer kept out
    uint32_t chans_ = 1;
    std::atomic<uint64_t> write_{0};   // absolute frame positions
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> clearTo_{0}; // frames below it are dropped
    std::atomic<bool> consuming_{false};
    std::atomic<bool> exclusive_{false};
};

} // namespace audiolib
