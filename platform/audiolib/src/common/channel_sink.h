// Channel sinks: how encoders see the data of a channel.
//
// Thread contract. consume() runs on whichever thread pulls the channel (a recording's worker,
// a device thread), once for every block the channel produced, after its effects and DSPs,
// in the channel's own sample format (float with BASS_SAMPLE_FLOAT, else 16-bit), interleaved.
// The core never calls consume() concurrently for one sink. detachSink() waits until a
// consume() in progress has returned; after it returns the core no longer touches the sink.
// When the channel is freed, the core detaches every sink and calls channelFreed() on it
// (outside consume), so that an encoder started with BASS_ENCODE_AUTOFREE can finish its file.
#pragma once

#include <cstdint>
#include <memory>

#include "audiolib/core.h"

namespace audiolib {

class ChannelSink {
public:
    virtual ~ChannelSink() = default;
    virtual void consume(const void *data, uint32_t bytes) = 0;
    virtual void channelFreed() {}
};

// Attach a sink to a channel. Returns false (last error 5) when the handle is not a channel.
bool attachSink(uint32_t channel, std::shared_ptr<ChannelSink> sink);
// Detach a sink; false when it was not attached (already detached or channel freed).
bool detachSink(uint32_t channel, const ChannelSink *sink);
// The channel's format, as BASS_ChannelGetInfo reports it; false (error 5) for a bad handle.
bool channelFormat(uint32_t channel, BASS_CHANNELINFO *info);

} // namespace audiolib
