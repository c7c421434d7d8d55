// CallbackEncoder: BASS_Encode_Start without a command line but with an ENCODEPROC. Hands
// the channel's samples in the flag word's format to the callback, after a WAV header (sizes
// unknown, as for a stream) unless BASS_ENCODE_NOHEAD.
//
// Thread contract: as Encoder; the callback runs on the pulling thread.
#pragma once

#include <memory>
#include <vector>

#include "audiolib/encoder.h"
#include "encode/encoder.h"

namespace audiolib::encode {

class CallbackEncoder final : public Encoder {
public:
    CallbackEncoder(const SourceFormat &source, uint32_t flags, ENCODEPROC *proc, void *user);
    void setCallbackIds(uint32_t handle, uint32_t channel) { handle_ = handle, channel_ = channel; }

private:
    bool write(const void *data, uint32_t bytes) override;
    bool close() override { return true; }

    ENCODEPROC *proc_;
    void *user_;
    uint32_t handle_ = 0, channel_ = 0;
    SampleType outType_;
    bool bigEndian_;
    bool headerSent_;
    std::vector<uint8_t> buffer_;
};

} // namespace audiolib::encode
