// Aims: the two stream kinds of BASS_StreamCreate: a push stream, whose data arrives through
// BASS_StreamPutData, and a stream whose data comes from a STREAMPROC callback.
//
// Thread contract (push stream). put() runs on the producer's thread (a capture callback), pulls
// run on the consumer's, and neither ever waits for the other: the frames cross in a
// single-producer single-consumer queue (see spsc_frame_queue.h). The queue has room for four
// seconds and grows only when a producer puts more than that at once. Clearing it
// (BASS_ChannelSetPosition) works from any thread.
#pragma once

#include <atomic>
#include <vector>

#include "core/channel.h"
#include "core/spsc_frame_queue.h"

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
    SpscFrameQueue queue_;
    // Producer side: the bytes of an incomplete frame, dropped by the next put after a clear.
    std::vector<uint8_t> partial_;
    std::atomic<bool> dropPartial_{false};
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
