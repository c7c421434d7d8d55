// Opus through libopusenc (Ogg Opus). Up to 2 channels as mapping family 0, 3 to 8 as family 1
// (Vorbis channel order), more as family 255. Tags from the options (--date gives DATE).
// Pages reach the file at least every half second of audio (a short decision delay, a half-second
// muxing delay, the header pages at once), and the file is synced like the other writers', so a
// killed recording decodes up to about its last half second. A recording without a single
// sample still ends as a complete, empty stream.
#include <opus/opusenc.h>

#include <vector>

#include "audiolib/core.h"
#include "encode/codecs.h"
#include "encode/options.h"

namespace audiolib::encode {

namespace {

class OpusCodec final : public Codec {
public:
    OpusCodec(FileOutput &out, uint32_t channels) : out_(out), channels_(channels) {}
    ~OpusCodec() override
    {
        if (enc_)
            ope_encoder_destroy(enc_);
        if (comments_)
            ope_comments_destroy(comments_);
    }

    bool init(const OpusSettings &s, uint32_t rate, std::string &error)
    {
        comments_ = ope_comments_create();
        if (!comments_) {
            error = "out of memory";
            return false;
        }
        for (const auto &[name, value] : s.comments)
            ope_comments_add(comments_, name.c_str(), value.c_str());
        static const OpusEncCallbacks callbacks = {&OpusCodec::writeCb, &OpusCodec::closeCb};
        const int family = channels_ <= 2 ? 0 : channels_ <= 8 ? 1 : 255;
        int err = OPE_OK;
        enc_ = ope_encoder_create_callbacks(&callbacks, this, comments_, opus_int32(rate), int(channels_), family, &err);
        if (!enc_ || err != OPE_OK) {
            error = std::string("the Opus encoder refused the format (") + ope_strerror(err) + ")";
            return false;
        }
        if (s.bitrate)
            ope_encoder_ctl(enc_, OPUS_SET_BITRATE(opus_int32(*s.bitrate * 1000)));
        ope_encoder_ctl(enc_, OPUS_SET_VBR(s.mode != OpusSettings::Mode::HardCbr));
        ope_encoder_ctl(enc_, OPUS_SET_VBR_CONSTRAINT(s.mode == OpusSettings::Mode::Cvbr));
        ope_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(s.complexity));
        // Little held back: pages reach the file at least every half second.
        ope_encoder_ctl(enc_, OPE_SET_DECISION_DELAY(4800));
        ope_encoder_ctl(enc_, OPE_SET_MUXING_DELAY(24000));
        const int frameSize = s.frameMs == 2.5 ? OPUS_FRAMESIZE_2_5_MS
                            : s.frameMs == 5   ? OPUS_FRAMESIZE_5_MS
                            : s.frameMs == 10  ? OPUS_FRAMESIZE_10_MS
                            : s.frameMs == 40  ? OPUS_FRAMESIZE_40_MS
                            : s.frameMs == 60  ? OPUS_FRAMESIZE_60_MS
                                               : OPUS_FRAMESIZE_20_MS;
        ope_encoder_ctl(enc_, OPUS_SET_EXPERT_FRAME_DURATION(frameSize));
        order_ = family == 1 ? vorbisChannelOrder(channels_) : nullptr;
        if (ope_encoder_flush_header(enc_) != OPE_OK || out_.failed()) {
            error = out_.failed() ? out_.error() : "the Opus encoder could not write its header";
            return false;
        }
        // libopusenc leaves the stream's end position unset until the first write, and its
        // drain reads it: a recording that never received a sample would end on a garbage
        // position (an endless stream and an assertion abort). A write of no samples sets it.
        const float none = 0.0f;
        if (ope_encoder_write_float(enc_, &none, 0) != OPE_OK) {
            error = "the Opus encoder could not start its stream";
            return false;
        }
        return true;
    }

    bool encode(const float *frames, uint32_t count) override
    {
        if (order_) {
            const size_t n = size_t(count) * channels_;
            if (reordered_.size() < n)
                reordered_.resize(n);
            for (uint32_t i = 0; i < count; ++i)
                for (uint32_t c = 0; c < channels_; ++c)
                    reordered_[size_t(i) * channels_ + c] = frames[size_t(i) * channels_ + uint32_t(order_[c])];
            frames = reordered_.data();
        }
        const int rc = ope_encoder_write_float(enc_, frames, int(count));
        if (rc != OPE_OK && !out_.failed())
            error_ = std::string("Opus encoder: ") + ope_strerror(rc);
        return rc == OPE_OK && !out_.failed();
    }

    bool finish() override
    {
        const int rc = ope_encoder_drain(enc_);
        if (rc != OPE_OK && !out_.failed())
            error_ = std::string("Opus encoder: ") + ope_strerror(rc);
        return rc == OPE_OK && !out_.failed();
    }

    void abandon() override
    {
        if (lastPageEnd_ < out_.size())
            out_.truncate(lastPageEnd_);
    }

    std::string error() const override { return error_; }

private:
    // libopusenc hands over one complete Ogg page per call.
    static int writeCb(void *user, const unsigned char *data, opus_int32 len)
    {
        auto *self = static_cast<OpusCodec *>(user);
        if (!self->out_.write(data, size_t(len)))
            return 1;
        self->lastPageEnd_ = self->out_.size();
        return 0;
    }
    static int closeCb(void *) { return 0; }

    FileOutput &out_;
    uint32_t channels_;
    const int *order_ = nullptr;
    OggOpusComments *comments_ = nullptr;
    OggOpusEnc *enc_ = nullptr;
    std::vector<float> reordered_;
    uint64_t lastPageEnd_ = 0;
    std::string error_;
};

class OpusFactory final : public CodecFactory {
public:
    explicit OpusFactory(OpusSettings s) : settings_(std::move(s)) {}
    std::unique_ptr<Codec> create(const CodecFormat &format, FileOutput &out, std::string &error, int &code) override
    {
        if (format.channels < 1 || format.channels > 255) {
            error = "Opus takes 1 to 255 channels";
            code = BASS_ERROR_FORMAT;
            return nullptr;
        }
        auto codec = std::make_unique<OpusCodec>(out, format.channels);
        if (!codec->init(settings_, format.rate, error)) {
            code = out.failed() ? BASS_ERROR_CREATE : BASS_ERROR_FORMAT;
            return nullptr;
        }
        return codec;
    }

private:
    OpusSettings settings_;
};

} // namespace

std::unique_ptr<CodecFactory> makeOpusFactory(const std::string &options, std::string &error)
{
    auto parsed = parseOpusOptions(options);
    if (auto *e = std::get_if<std::string>(&parsed)) {
        error = *e;
        return nullptr;
    }
    return std::make_unique<OpusFactory>(std::get<OpusSettings>(std::move(parsed)));
}

} // namespace audiolib::encode
