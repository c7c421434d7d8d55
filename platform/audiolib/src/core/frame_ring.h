// Aims: a ring of interleaved float frames with a fixed capacity, allocated once. Positions
// are absolute frame counts, so readers can keep their own read position and tell how far
// behind the newest data they are. Not synchronised: the owner guards it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audiolib {

class FrameRing {
public:
    void reset(uint32_t capacityFrames, uint32_t chans)
    {
        chans_ = chans;
        capacity_ = capacityFrames;
        data_.assign(size_t(capacityFrames) * chans, 0.0f);
        end_ = 0;
    }

    uint32_t chans() const { return chans_; }
    uint64_t capacity() const { return capacity_; }
    // Absolute position one past the newest frame.
    uint64_t end() const { return end_; }
    // Oldest absolute position still held.
    uint64_t begin() const { return end_ > capacity_ ? end_ - capacity_ : 0; }

    void write(const float *frames, uint32_t count)
    {
        if (count >= capacity_) {
            frames += size_t(count - capacity_) * chans_;
            end_ += count - capacity_;
            count = uint32_t(capacity_);
        }
        uint64_t at = end_ % capacity_;
        uint32_t first = uint32_t(std::min<uint64_t>(count, capacity_ - at));
        std::memcpy(&data_[at * chans_], frames, sizeof(float) * first * chans_);
        if (count > first)
            std::memcpy(&data_[0], frames + size_t(first) * chans_, sizeof(float) * (count - first) * chans_);
        end_ += count;
    }

    // Copies frames [pos, pos + count) out; the range must lie within [begin(), end()).
    void read(uint64_t pos, float *out, uint32_t count) const
    {
        uint64_t at = pos % capacity_;
        uint32_t first = uint32_t(std::min<uint64_t>(count, capacity_ - at));
        std::memcpy(out, &data_[at * chans_], sizeof(float) * first * chans_);
        if (count > first)
            std::memcpy(out + size_t(first) * chans_, &data_[0], sizeof(float) * (count - first) * chans_);
    }

    // Pointer to the frame at an absolute position and how many frames follow it contiguously.
    const float *span(uint64_t pos, uint32_t &contiguous) const
    {
        uint64_t at = pos % capacity_;
        contiguous = uint32_t(capacity_ - at);
        return &data_[at * chans_];
    }

private:
    std::vector<float> data_;
    uint64_t capacity_ = 1;
    uint64_t end_ = 0;
    uint32_t chans_ = 1;
};

} // namespace audiolib
