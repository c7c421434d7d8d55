// FLAC through libFLAC's stream encoder, written through FileOutput callbacks. libFLAC writes
// every frame with one call of the write callback, so a failed write is cut back to the start
// of its frame and the file ends with the last complete frame. STREAMINFO is completed (total
// samples, MD5) when the encoder finishes; until then it says "length unknown", which every
// decoder accepts, so a killed recording plays. After a failed write (a full disk) the encoder
// cannot finish: the length and MD5 of the frames that did reach the file are counted here as
// they are written and put into STREAMINFO, so the cut file is as complete as a finished one.
extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audiolib/core.h"
#include "encode/codecs.h"
#include "encode/options.h"

namespace audiolib::encode {

namespace {

class FlacCodec final : public Codec {
public:
    FlacCodec(FileOutput &out, unsigned bits, unsigned channels) : out_(out), bits_(bits), channels_(channels) {}
    ~FlacCodec() override
    {
        if (enc_)
            FLAC__stream_encoder_delete(enc_);
        if (comments_)
            FLAC__metadata_object_delete(comments_);
        av_free(md5_);
    }

    bool init(const FlacSettings &s, uint32_t rate, std::string &error)
    {
        enc_ = FLAC__stream_encoder_new();
        md5_ = av_md5_alloc();
        rate_ = rate;
        if (md5_)
            av_md5_init(md5_);
        if (!enc_ || !md5_) {
            error = "out of memory";
            return false;
        }
        FLAC__stream_encoder_set_channels(enc_, channels_);
        FLAC__stream_encoder_set_bits_per_sample(enc_, bits_);
        FLAC__stream_encoder_set_sample_rate(enc_, rate);
        FLAC__stream_encoder_set_compression_level(enc_, unsigned(s.level));
        FLAC__stream_encoder_set_verify(enc_, s.verify);
        if (s.blockSize)
            FLAC__stream_encoder_set_blocksize(enc_, s.blockSize);
        if (!s.tags.empty()) {
            comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
            for (const auto &[name, value] : s.tags) {
                FLAC__StreamMetadata_VorbisComment_Entry entry;
                if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()))
                    FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false);
            }
            FLAC__stream_encoder_set_metadata(enc_, &comments_, 1);
        }
        const auto status = FLAC__stream_encoder_init_stream(enc_, &FlacCodec::writeCb, &FlacCodec::seekCb,
                                                             &FlacCodec::tellCb, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            error = std::string("the FLAC encoder refused the format (") +
                    FLAC__StreamEncoderInitStatusString[status] + ")";
            return false;
        }
        return !out_.failed();
    }

    bool encode(const float *frames, uint32_t count) override
    {
        const size_t n = size_t(count) * channels_;
        if (ints_.size() < n)
            ints_.resize(n);
        const double scale = std::ldexp(1.0, int(bits_) - 1);
        const double top = scale - 1;
        for (size_t i = 0; i < n; ++i) {
            const double v = std::nearbyint(double(frames[i]) * scale);
            ints_[i] = FLAC__int32(v >= top ? top : v <= -scale ? -scale : v == v ? v : 0.0);
        }
        // Kept until the frame holding them is written (at most a block or two).
        pending_.insert(pending_.end(), ints_.begin(), ints_.begin() + long(n));
        return FLAC__stream_encoder_process_interleaved(enc_, ints_.data(), count) && !out_.failed();
    }

    bool finish() override
    {
        const bool ok = FLAC__stream_encoder_finish(enc_);
        return ok && !out_.failed();
    }

    void abandon() override
    {
        // The frame whose write failed is cut off; STREAMINFO keeps "length unknown".
        if (failedFrameStart_ == UINT64_MAX)
            return;
        out_.truncate(failedFrameStart_);
        // STREAMINFO (after "fLaC" and its block header, at byte 8): sample rate (20 bits),
        // channels - 1 (3), bits - 1 (5), total samples (36) from byte 18, then the MD5.
        const uint64_t packed = (uint64_t(rate_) << 44) | (uint64_t(channels_ - 1) << 41) | (uint64_t(bits_ - 1) << 36) |
                                (writtenSamples_ & 0xFFFFFFFFFull);
        uint8_t bytes[8 + 16];
        for (int i = 0; i < 8; ++i)
            bytes[i] = uint8_t(packed >> (56 - 8 * i));
        av_md5_final(md5_, bytes + 8);
        out_.writeAt(18, bytes, sizeof bytes);
    }

    std::string error() const override
    {
        if (!enc_)
            return {};
        const auto state = FLAC__stream_encoder_get_state(enc_);
        if (state == FLAC__STREAM_ENCODER_OK || state == FLAC__STREAM_ENCODER_UNINITIALIZED)
            return {};
        return std::string("FLAC encoder: ") + FLAC__StreamEncoderStateString[state];
    }

private:
    // The MD5 that STREAMINFO holds is over the samples as little-endian integers of the
    // file's width, interleaved.
    void framesWritten(uint32_t samples)
    {
        const size_t n = std::min(pending_.size(), size_t(samples) * channels_);
        const unsigned width = bits_ / 8;
        uint8_t chunk[4096];
        size_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = uint32_t(pending_[i]);
            for (unsigned b = 0; b < width; ++b)
                chunk[used++] = uint8_t(v >> (8 * b));
            if (used + 4 > sizeof chunk) {
                av_md5_update(md5_, chunk, used);
                used = 0;
            }
        }
        av_md5_update(md5_, chunk, used);
        pending_.erase(pending_.begin(), pending_.begin() + long(n));
        writtenSamples_ += samples;
    }

    static FLAC__StreamEncoderWriteStatus writeCb(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                                  uint32_t samples, uint32_t, void *user)
    {
        auto *self = static_cast<FlacCodec *>(user);
        const uint64_t start = self->out_.position();
        const bool appending = start >= self->out_.size();
        if (self->out_.write(buffer, bytes)) {
            if (samples > 0 && self->failedFrameStart_ == UINT64_MAX)
                self->framesWritten(samples);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        }
        if (appending && self->failedFrameStart_ == UINT64_MAX)
            self->failedFrameStart_ = start;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    static FLAC__StreamEncoderSeekStatus seekCb(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *user)
    {
        static_cast<FlacCodec *>(user)->out_.seek(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus tellCb(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *user)
    {
        *offset = static_cast<FlacCodec *>(user)->out_.position();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FileOutput &out_;
    unsigned bits_;
    unsigned channels_;
    FLAC__StreamEncoder *enc_ = nullptr;
    std::vector<FLAC__int32> ints_;
    uint64_t failedFrameStart_ = UINT64_MAX;
    FLAC__StreamMetadata *comments_ = nullptr;
    uint32_t rate_ = 0;
    AVMD5 *md5_ = nullptr;
    std::vector<FLAC__int32> pending_; // encoded but not yet written samples
    uint64_t writtenSamples_ = 0;      // per channel, in frames that reached the file
};

class FlacFactory final : public CodecFactory {
public:
    explicit FlacFactory(FlacSettings s) : settings_(std::move(s)) {}
    std::unique_ptr<Codec> create(const CodecFormat &format, FileOutput &out, std::string &error, int &code) override
    {
        unsigned bits;
        switch (format.sampleType) {
        case SampleType::U8: bits = 8; break;
        case SampleType::S16: bits = 16; break;
        case SampleType::S32: bits = 32; break;
        default: bits = 24; break; // 24-bit integer, and float channels without a bit depth
        }
        if (format.channels < 1 || format.channels > 8) {
            error = "FLAC takes 1 to 8 channels";
            code = BASS_ERROR_FORMAT;
            return nullptr;
        }
        auto codec = std::make_unique<FlacCodec>(out, bits, format.channels);
        if (!codec->init(settings_, format.rate, error)) {
            if (error.empty())
                error = out.error();
            code = BASS_ERROR_FORMAT;
            return nullptr;
        }
        return codec;
    }

private:
    FlacSettings settings_;
};

} // namespace

std::unique_ptr<CodecFactory> makeFlacFactory(const std::string &options, std::string &error)
{
    auto parsed = parseFlacOptions(options);
    if (auto *e = std::get_if<std::string>(&parsed)) {
        error = *e;
        return nullptr;
    }
    return std::make_unique<FlacFactory>(std::get<FlacSettings>(std::move(parsed)));
}

} // namespace audiolib::encode
