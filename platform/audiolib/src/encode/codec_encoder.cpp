// CodecEncoder: float conversion in front of a Codec.
#include "encode/codec_encoder.h"

#include <unistd.h>

#include "audiolib/core.h"

namespace audiolib::encode {

// Opens the output, lets the factory build a codec on it, then feeds that codec float frames block
// by block. Codec and file report errors separately; reason() merges them into the one text given
// to fail(), which in turn runs abandon().
std::unique_ptr<CodecEncoder> CodecEncoder::create(const SourceFormat &source, uint32_t flags,
                                                   const std::string &path, CodecFactory &factory,
                                                   std::string &error, int &code)
{
    std::unique_ptr<CodecEncoder> e(new CodecEncoder(source, flags));
    if (!e->out_.open(path)) {
        error = e->out_.error();
        code = BASS_ERROR_CREATE;
        return nullptr;
    }
    const CodecFormat format{source.rate, source.channels, encodeSampleType(flags, source.type)};
    // The codec works on out_ by reference; out_ is declared before codec_, so it outlives it.
    e->codec_ = factory.create(format, e->out_, error, code);
    if (!e->codec_) {
        e->out_.close();
        ::unlink(path.c_str());
        return nullptr;
    }
    return e;
}

std::string CodecEncoder::reason() const
{
    // The file's error comes first and already starts with the path.
    if (out_.failed())
        return out_.error();
    const std::string codecError = codec_->error();
    return out_.path() + ": " + (codecError.empty() ? "the encoder failed" : codecError);
}

bool CodecEncoder::write(const void *data, uint32_t bytes)
{
    const size_t samples = bytes / bytesPerSample(source().type);
    const float *frames = static_cast<const float *>(data);
    if (source().type != SampleType::F32) {
        if (buffer_.size() < samples)
            buffer_.resize(samples);
        samplesToFloat(data, source().type, buffer_.data(), samples);
        frames = buffer_.data();
    }
    // Samples count every channel: 3840 bytes of stereo F32 are 960 samples, 480 frames.
    if (!codec_->encode(frames, uint32_t(samples / source().channels))) {
        fail(reason());
        return false;
    }
    return true;
}

void CodecEncoder::checkpoint()
{
    codec_->checkpoint();
    // The codec's checkpoint returns nothing, so its write errors show only here.
    if (out_.failed()) {
        fail(reason());
        return;
    }
    out_.syncIfDue();
    if (out_.failed())
        fail(reason());
}

bool CodecEncoder::close()
{
    const bool ok = codec_->finish() && out_.close();
    if (!ok)
        fail(reason());
    return ok;
}

void CodecEncoder::abandon()
{
    // The codec goes first because cutting the file back needs it open.
    codec_->abandon();
    out_.close();
}

} // namespace audiolib::encode
