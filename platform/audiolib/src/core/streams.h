// Aims: the two stream kinds of BASS_StreamCreate: a push stream, whose data arrives through
// BASS_StreamPutData, and a stream whose data comes from a STREAMPROC callback.
//
// Thread contract (push stream). put() runs on the producer's thread (a capture callback),
// pulls run on the consumer's; both take the queue's mutex only to copy. The queue starts with
// room for four seconds and grows only when a producer puts more than that.
#pragma once

#include <mutex>
#include <vector>

#include "core/channel.h"
#include "core/float_fifo.h"

namespace audiolib {

class PushStream final : public Channel {
public:
    PushStream(uint32_t freq, uint32_t chans, uint32_t flags);

    // Appends `length` bytes in the channel's format; returns the bytes queued afterwards.
    uint32_t put(const void *data, uint32_t length, bool end);
    uint32_t queuedBytes();
    uint64_t availableFrames() override;
    bool setPosition(uint64_t pos, uint32_t mode) override;

protected:
    uint32_t produce(float *out, uint32_t frames) override;

private:
    std::mutex queueMutex_;
    FloatFifo queue_;
    std::vector<uint8_t> partial_; // bytes of an incomplete frame
    std::vector<float> convert_;
};

class ProcStream final : public Channel {
public:
    ProcStream(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC *proc, void *user);

protected:
    uint32_t produce(float *out, uint32_t frames) override;

private:
    STREAMPROC *proc_;
    void *user_;
    std::vector<int16_t> raw16_;
};

} // namespace audiolib
