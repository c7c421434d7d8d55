// The encoder handles of the layer: which encoder a handle names and which channel it feeds.
//
// Thread contract: every function may be called from any thread. The table's lock is never
// held while the core is called (attach, detach) or while an encoder finishes, so that a
// channel being freed on one thread and an encoder stopped on another cannot deadlock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encode/encoder.h"

namespace audiolib::encode {

// Attaches the encoder to the channel and gives it a handle; 0 (with the last error set) when
// the channel is not there. With BASS_ENCODE_AUTOFREE the handle goes when the channel does.
uint32_t registerEncoder(uint32_t channel, std::shared_ptr<Encoder> encoder);

// The encoder of a handle, or null.
std::shared_ptr<Encoder> findEncoder(uint32_t handle);
// Every encoder of a channel.
std::vector<uint32_t> encodersOfChannel(uint32_t channel);

// Detaches, finishes and forgets the encoder. False when the handle is unknown.
bool stopEncoder(uint32_t handle);

// Stops every encoder (BASS_Free).
void stopAllEncoders();

} // namespace audiolib::encode
