// Aims: a first-in first-out queue of interleaved float frames. It starts with a capacity
// allocated up front and grows only when a writer puts more than fits (the writer's thread
// pays for that). Not synchronised: the owner guards it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audiolib {

class FloatFifo {
public:
    void reset(uint32_t capacityFrames, uint32_t chans)
    {
        chans_ = chans;
        data_.assign(size_t(std::max<uint32_t>(capacityFrames, 1)) * chans, 0.0f);
        capacity_ = std::max<uint32_t>(capacityFrames, 1);
        head_ = 0;
        size_ = 0;
    }

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t space() const { return capacity_ - size_; }
    void clear()
    {
        head_ = 0;
        size_ = 0;
    }

    // Appends; grows when needed unless fixed is set, in which case it keeps what fits.
    uint32_t push(const float *frames, uint32_t count, bool fixed = false)
    {
        if (count > space()) {
            if (fixed)
                count = space();
            else
                grow(size_ + count);
        }
        uint32_t tail = (head_ + size_) % capacity_;
        uint32_t first = std::min(count, capacity_ - tail);
        std::memcpy(&data_[size_t(tail) * chans_], frames, sizeof(float) * first * chans_);
        if (count > first)
            std::memcpy(&data_[0], frames + size_t(first) * chans_, sizeof(float) * (count - first) * chans_);
        size_ += count;
        return count;
    }

    // Contiguous room at the tail, for writers that fill in place; commit() adds it.
    float *tailSpan(uint32_t &contiguous)
    {
        uint32_t tail = (head_ + size_) % capacity_;
        contiguous = std::min(space(), capacity_ - tail);
        return &data_[size_t(tail) * chans_];
    }
    void commit(uint32_t count) { size_ += count; }

    // Removes up to count frames into out (or drops them when out is null).
    uint32_t pop(float *out, uint32_t count)
    {
        count = std::min(count, size_);
        if (out) {
            uint32_t first = std::min(count, capacity_ - head_);
            std::memcpy(out, &data_[size_t(head_) * chans_], sizeof(float) * first * chans_);
            if (count > first)
                std::memcpy(out + size_t(first) * chans_, &data_[0], sizeof(float) * (count - first) * chans_);
        }
        head_ = (head_ + count) % capacity_;
        size_ -= count;
        return count;
    }

    // The frame at offset i from the head (i < size()).
    const float *at(uint32_t i) const { return &data_[size_t((head_ + i) % capacity_) * chans_]; }
    // Contiguous frames from the head.
    const float *headSpan(uint32_t &contiguous) const
    {
        contiguous = std::min(size_, capacity_ - head_);
        return &data_[size_t(head_) * chans_];
    }

private:
    void grow(uint32_t needed)
    {
        uint32_t cap = capacity_;
        while (cap < needed)
            cap *= 2;
        std::vector<float> next(size_t(cap) * chans_);
        const uint32_t held = size_;
        pop(next.data(), held);
        data_.swap(next);
        capacity_ = cap;
        head_ = 0;
        size_ = held;
    }

    std::vector<float> data_;
    uint32_t capacity_ = 1;
    uint32_t head_ = 0;
    uint32_t size_ = 0;
    uint32_t chans_ = 1;
};

} // namespace audiolib
