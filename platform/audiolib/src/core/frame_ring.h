// Aims: a ring of interleaved float frames with a fixed capacity, allocated once, that one
// writer fills while any number of readers copy from it without a lock. Positions are absolute
// frame counts, so readers keep their own read position and tell how far behind the newest
// data they are.
//
// Thread contract. write() runs on one thread at a time (the owner serialises writers); reset()
// only while nobody reads or writes. read(), end() and begin() run on any thread and never wait.
// The writer fills at most kPiece frames past end() before publishing them, so frames within
// kPiece of the oldest edge may be in the middle of being overwritten: readers never start
// there (begin() leaves that margin out), and a reader that was overtaken while it copied (it
// was preempted for most of the ring's length) notices it and copies the newer frames instead.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audiolib {

class FrameRing {
public:
    static constexpr uint32_t kPiece = 4096;

    void reset(uint32_t capacityFrames, uint32_t chans)
    {
        chans_ = chans;
        capacity_ = std::max<uint32_t>(capacityFrames, 2 * kPiece);
        data_.assign(size_t(capacity_) * chans, 0.0f);
        end_.store(0, std::memory_order_relaxed);
        writing_.store(0, std::memory_order_relaxed);
    }

    uint32_t chans() const { return chans_; }
    // Frames a reader can hold at most (the capacity less the writer's margin).
    uint64_t capacity() const { return capacity_ - kPiece; }
    // Absolute position one past the newest frame.
    uint64_t end() const { return end_.load(std::memory_order_acquire); }
    // Oldest absolute position a reader may start at.
    uint64_t begin() const { return safeBegin(end()); }

    void write(const float *frames, uint32_t count)
    {
        uint64_t e = end_.load(std::memory_order_relaxed);
        if (count > capacity()) {
            // Only the newest part can be kept.
            const uint32_t skip = uint32_t(count - capacity());
            frames += size_t(skip) * chans_;
            count -= skip;
        }
        while (count > 0) {
            const uint32_t n = std::min(count, kPiece);
            // Announce the overwrite before touching the frames, publish the frames after.
            announce(e + n);
            copyIn(e, frames, n);
            e += n;
            end_.store(e, std::memory_order_release);
            frames += size_t(n) * chans_;
            count -= n;
        }
    }

    // The writer's other way in: frames produced straight into the ring. beginWrite() announces
    // up to `count` frames (at most kPiece) at end() and returns where they go, `count` cut to
    // the room before the wrap; commitWrite() publishes the first `written` of them.
    float *beginWrite(uint32_t &count)
    {
        const uint64_t e = end_.load(std::memory_order_relaxed);
        const uint64_t at = e % capacity_;
        count = uint32_t(std::min<uint64_t>({count, kPiece, capacity_ - at}));
        announce(e + count);
        return &data_[at * chans_];
    }
    void commitWrite(uint32_t written)
    {
        end_.store(end_.load(std::memory_order_relaxed) + written, std::memory_order_release);
    }

    // Copies up to `count` frames from pos into out. pos is moved up to begin() when it lies
    // below it, and after a copy that the writer overtook; it is left at the first frame copied.
    // Returns the frames copied.
    uint32_t read(uint64_t &pos, float *out, uint32_t count) const
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const uint64_t e = end();
            pos = std::max(pos, safeBegin(e));
            if (pos >= e)
                return 0; // a reader may wait for frames still to come
            const uint32_t n = uint32_t(std::min<uint64_t>(count, e - pos));
            if (n == 0)
                return 0;
            copyOut(pos, out, n);
            std::atomic_thread_fence(std::memory_order_acquire);
            const uint64_t w = writing_.load(std::memory_order_relaxed);
            if (w <= capacity_ || pos >= w - capacity_)
                return n;
        }
        return 0;
    }

private:
    uint64_t safeBegin(uint64_t e) const { return e > capacity() ? e - capacity() : 0; }

    // Tells readers that frames up to `upTo` are about to be overwritten, before they are.
    // Announced positions only grow: a write that published less than it announced leaves the
    // announcement standing for the frames it may have touched.
    void announce(uint64_t upTo)
    {
        if (upTo > writing_.load(std::memory_order_relaxed))
            writing_.store(upTo, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }

    void copyIn(uint64_t pos, const float *frames, uint32_t count)
    {
        const uint64_t at = pos % capacity_;
        const uint32_t first = uint32_t(std::min<uint64_t>(count, capacity_ - at));
        std::memcpy(&data_[at * chans_], frames, sizeof(float) * first * chans_);
        if (count > first)
            std::memcpy(&data_[0], frames + size_t(first) * chans_, sizeof(float) * (count - first) * chans_);
    }

    void copyOut(uint64_t pos, float *out, uint32_t count) const
    {
        const uint64_t at = pos % capacity_;
        const uint32_t first = uint32_t(std::min<uint64_t>(count, capacity_ - at));
        std::memcpy(out, &data_[at * chans_], sizeof(float) * first * chans_);
        if (count > first)
            std::memcpy(out + size_t(first) * chans_, &data_[0], sizeof(float) * (count - first) * chans_);
    }

    std::vector<float> data_;
    uint64_t capacity_ = 2 * kPiece;
    std::atomic<uint64_t> end_{0};
    std::atomic<uint64_t> writing_{0};
    uint32_t chans_ = 1;
};

} // namespace audiolib
