// WavEncoder: conversion to the file's sample format and the WAV writer.
#include "encode/wav_encoder.h"

#include "audiolib/encoder.h"

namespace audiolib::encode {

// Turns blocks of source samples into a WAV file. create() opens the output, then builds the
// writer on it and puts down a header for zero data bytes. write() converts when the two sample
// types differ and appends the result, checkpoint() refreshes the header sizes, and close() or
// abandon() finishes the file. The other methods use writer_ unchecked, so they need a create()
// that succeeded.
WavEncoder::WavEncoder(const SourceFormat &source, uint32_t flags)
    : Encoder(source, flags), outType_(encodeSampleType(flags, source.type))
{
}

std::unique_ptr<WavEncoder> WavEncoder::create(const SourceFormat &source, uint32_t flags, const std::string &path,
                                               std::string &error, uint64_t riffLimit)
{
    std::unique_ptr<WavEncoder> e(new WavEncoder(source, flags));
    WavLayout layout;
    layout.rate = source.rate;
    layout.channels = source.channels;
    layout.type = e->outType_;
    layout.extensible = (flags & BASS_ENCODE_WFEXT) != 0;
    layout.allowRf64 = (flags & BASS_ENCODE_RF64) != 0;
    if (!e->out_.open(path)) {
        error = e->out_.error();
        return nullptr;
    }
    e->writer_ = std::make_unique<WavWriter>(e->out_, layout, riffLimit);
    if (!e->writer_->begin()) {
        error = e->out_.error();
        return nullptr;
    }
    return e;
}

bool WavEncoder::write(const void *data, uint32_t bytes)
{
    // For example, 4096 bytes of 32-bit float are 1024 samples, which become 2048 bytes of 16-bit
    // output.
    const size_t samples = bytes / bytesPerSample(source().type);
    const void *out = data;
    size_t outBytes = bytes;
    if (outType_ != source().type) {
        outBytes = samples * bytesPerSample(outType_);
        // The buffer only grows, so it may be longer than this block; outBytes, not its size,
        // tells the writer how much is valid.
        if (buffer_.size() < outBytes)
            buffer_.resize(outBytes);
        convertSamples(data, source().type, buffer_.data(), outType_, samples);
        out = buffer_.data();
    }
    if (!writer_->append(out, outBytes)) {
        fail(out_.error());
        return false;
    }
    return true;
}

void WavEncoder::checkpoint()
{
    if (!writer_->updateHeader()) {
        fail(out_.error());
        return;
    }
    out_.syncIfDue();
    if (out_.failed())
        fail(out_.error());
}

bool WavEncoder::close()
{
    const bool ok = writer_->finish() && out_.close();
    if (!ok)
        fail(out_.error());
    return ok;
}

void WavEncoder::abandon()
{
    writer_->finish();
    out_.close();
}

} // namespace audiolib::encode
