// CallbackEncoder: samples in the flag word's format to an ENCODEPROC.
#include "encode/callback_encoder.h"

#include "encode/wav_writer.h"

namespace audiolib::encode {

// Turns blocks of channel samples into calls of an ENCODEPROC. The first write() sends a WAV
// header unless headerSent_ started out true; sample data follows in the same call. Blocks already
// in the output format go through untouched, others are converted in buffer_, which grows but
// never shrinks.
CallbackEncoder::CallbackEncoder(const SourceFormat &source, uint32_t flags, ENCODEPROC *proc, void *user)
    : Encoder(source, flags), proc_(proc), user_(user), outType_(encodeSampleType(flags, source.type)),
      bigEndian_((flags & BASS_ENCODE_BIGEND) != 0), headerSent_((flags & BASS_ENCODE_NOHEAD) != 0)
{
}

bool CallbackEncoder::write(const void *data, uint32_t bytes)
{
    if (!headerSent_) {
        // The header goes with the first block, once the handle is known to the callback.
        headerSent_ = true;
        const WavLayout layout{source().rate, source().channels, outType_, (flags() & BASS_ENCODE_WFEXT) != 0, false};
        // The largest data size whose RIFF size still fits 32 bits, made even below. With a
        // 44-byte header: 4294967259, then 4294967258, giving a RIFF size of 4294967294.
        const uint64_t unknown = 0xFFFFFFFFull - buildWavHeader(layout, 0, false).size() + 8;
        const auto header = buildWavHeader(layout, unknown - (unknown & 1), false);
        proc_(handle_, channel_, header.data(), uint32_t(header.size()), user_);
    }
    const size_t samples = bytes / bytesPerSample(source().type);
    if (outType_ == source().type && !bigEndian_) {
        proc_(handle_, channel_, data, bytes, user_);
        return true;
    }
    const size_t outBytes = samples * bytesPerSample(outType_);
    if (buffer_.size() < outBytes)
        buffer_.resize(outBytes);
    convertSamples(data, source().type, buffer_.data(), outType_, samples, bigEndian_);
    proc_(handle_, channel_, buffer_.data(), uint32_t(outBytes), user_);
    return true;
}

} // namespace audiolib::encode
