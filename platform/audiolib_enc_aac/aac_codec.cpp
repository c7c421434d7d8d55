// AacCodec: ADTS AAC written with FFmpeg's AAC encoder, for the AAC add-on. Every ADTS frame
// is self-contained and written as soon as it is encoded, so a killed recording plays up to
// its last frame.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <memory>
#include <string>
#include <vector>

#include "aac_codec.h"
#include "audiolib/core.h"
#include "encode/options.h"

namespace audiolib::encode {

namespace {

std::string averror(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// Collects interleaved float input into one planar frame, sends each full frame through the
// encoder and the ADTS muxer, and gets the bytes back in writePacket, which hands them to the
// output. init() must succeed before encode(), and finish() ends the stream, after which no more
// audio can be encoded.
class AacCodec final : public Codec {
public:
    explicit AacCodec(FileOutput &out) : out_(out) {}
    // Also runs after an init() that stopped halfway: the free functions accept null, and the
    // muxer parts are checked.
    ~AacCodec() override
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
        if (fmt_) {
            if (fmt_->pb) {
                // Neither avio_context_free nor avformat_free_context frees this buffer. It is
                // reached through the context because FFmpeg may have replaced the one allocated
                // in init().
                av_freep(&fmt_->pb->buffer);
                avio_context_free(&fmt_->pb);
            }
            avformat_free_context(fmt_);
        }
    }

    bool init(const AacSettings &s, const CodecFormat &format, std::string &error)
    {
        // FFmpeg's informational lines (the encoder's statistics at its end) are not for the
        // program's users; warnings and errors still reach its standard error.
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_WARNING);
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            error = "FFmpeg has no AAC encoder";
            return false;
        }
        channels_ = format.channels;
        ctx_ = avcodec_alloc_context3(codec);
        // The encoder takes planar floats, one array per channel, which is why encode() separates
        // the channels.
        ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx_->sample_rate = int(format.rate);
        av_channel_layout_default(&ctx_->ch_layout, int(format.channels));
        ctx_->profile = FF_PROFILE_AAC_LOW;
        ctx_->time_base = AVRational{1, int(format.rate)};
        if (s.vbr > 0) {
            // Quality 1..5 onto the encoder's scale of about 0.5 (small) to 2 (transparent).
            ctx_->flags |= AV_CODEC_FLAG_QSCALE;
            // FF_QP2LAMBDA is 118, so quality 1 gives 59, quality 3 gives 147 and quality 5 gives
            // 236.
            ctx_->global_quality = int(FF_QP2LAMBDA * (0.5 + 0.375 * (s.vbr - 1)));
        } else {
            // Without a bitrate each channel gets 64000 bit/s, so stereo gets 128000.
            ctx_->bit_rate = s.bitrate > 0 ? s.bitrate : 64000 * int(format.channels);
        }
        int rc = avcodec_open2(ctx_, codec, nullptr);
        if (rc < 0) {
            error = "the AAC encoder refused the format (" + std::to_string(format.rate) + " Hz, " +
                    std::to_string(format.channels) + " channels: " + averror(rc) + ")";
            return false;
        }
        frameSize_ = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;

        rc = avformat_alloc_output_context2(&fmt_, nullptr, "adts", nullptr);
        if (rc < 0 || !fmt_) {
            error = "no ADTS writer in FFmpeg: " + averror(rc);
            return false;
        }
        auto *ioBuffer = static_cast<unsigned char *>(av_malloc(65536));
        // The context keeps this object's address, so the codec must stay where it is. There is no
        // seek callback: the stream is written strictly forward.
        fmt_->pb = avio_alloc_context(ioBuffer, 65536, 1, this, nullptr, &AacCodec::writePacket, nullptr);
        AVStream *st = avformat_new_stream(fmt_, nullptr);
        avcodec_parameters_from_context(st->codecpar, ctx_);
        st->time_base = ctx_->time_base;
        rc = avformat_write_header(fmt_, nullptr);
        if (rc < 0) {
            // The output's own error names the cause better than the muxer's general I/O code, so
            // it goes first.
            error = out_.failed() ? out_.error() : "cannot start the ADTS stream: " + averror(rc);
            return false;
        }
        frame_ = av_frame_alloc();
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = ctx_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
        // Format, layout and sample count must be set before av_frame_get_buffer, which sizes the
        // planes from them.
        frame_->nb_samples = frameSize_;
        if (av_frame_get_buffer(frame_, 0) < 0) {
            error = "out of memory";
            return false;
        }
        packet_ = av_packet_alloc();
        return true;
    }

    // Takes blocks of any length and keeps the remainder for the next call. With 1024-sample
    // frames and 1000 already filled, a block of 100 adds 24, sends the frame, and starts the next
    // with 76.
    bool encode(const float *frames, uint32_t count) override
    {
        while (count > 0) {
            // The encoder may still hold a reference to the samples of the last frame. This gives
            // the frame its own buffer in that case, and is needed just before the first sample of
            // a new one.
            if (filled_ == 0 && av_frame_make_writable(frame_) < 0)
                return setError("out of memory");
            const uint32_t n = std::min<uint32_t>(count, uint32_t(frameSize_ - filled_));
            for (uint32_t c = 0; c < channels_; ++c) {
                float *dst = reinterpret_cast<float *>(frame_->extended_data[c]) + filled_;
                for (uint32_t i = 0; i < n; ++i)
                    dst[i] = frames[size_t(i) * channels_ + c];
            }
            filled_ += int(n);
            frames += size_t(n) * channels_;
            count -= n;
            if (filled_ == frameSize_ && !sendFrame(frame_))
                return false;
        }
        return true;
    }

    bool finish() override
    {
        // A recording that never received audio would leave an empty file that no decoder
        // opens; one silent sample gives the stream its frames.
        if (pts_ == 0 && filled_ == 0) {
            const std::vector<float> silence(channels_, 0.0f);
            if (!encode(silence.data(), 1))
                return false;
        }
        if (filled_ > 0) {
            // The encoder accepts a short frame only as the last one, so this must be followed by
            // the drain below.
            frame_->nb_samples = filled_;
            if (!sendFrame(frame_))
                return false;
        }
        // A null frame puts the encoder into draining, which releases the packets it held back.
        if (!sendFrame(nullptr))
            return false;
        const int rc = av_write_trailer(fmt_);
        // Pushes out what the trailer left in the buffer, so that a failed write shows in the
        // check that follows.
        avio_flush(fmt_->pb);
        if (rc < 0 && !out_.failed())
            return setError("cannot complete the ADTS stream: " + averror(rc));
        return !out_.failed();
    }

    // Cuts off bytes of a packet that was not completely written, so the file ends on a frame
    // boundary.
    void abandon() override
    {
        if (lastPacketEnd_ < out_.size())
            out_.truncate(lastPacketEnd_);
    }

    std::string error() const override { return error_; }

private:
    // Keeps the first message, since later failures tend to be its consequences. Returns false so
    // that callers can return it directly.
    bool setError(const std::string &text)
    {
        if (error_.empty())
            error_ = text;
        return false;
    }

    // Sends one frame, or null to drain, and writes each packet that is ready. One frame in need
    // not mean one packet out, as the encoder delays its output.
    bool sendFrame(AVFrame *frame)
    {
        if (frame) {
            frame->pts = pts_;
            // Timestamps count samples in units of 1/rate: with full frames of 1024 they run 0,
            // 1024, 2048.
            pts_ += frame->nb_samples;
        }
        int rc = avcodec_send_frame(ctx_, frame);
        filled_ = 0;
        if (rc < 0)
            return setError("AAC encoder: " + averror(rc));
        for (;;) {
            rc = avcodec_receive_packet(ctx_, packet_);
            // EAGAIN means that the encoder wants more input, EOF that draining is complete;
            // neither is an error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                break;
            if (rc < 0)
                return setError("AAC encoder: " + averror(rc));
            packet_->stream_index = 0;
            // avformat_write_header may have chosen another time base for the stream than the one
            // suggested in init().
            av_packet_rescale_ts(packet_, ctx_->time_base, fmt_->streams[0]->time_base);
            rc = av_write_frame(fmt_, packet_);
            av_packet_unref(packet_);
            // Without this flush the packet could stay in the 64 KiB buffer, and the size recorded
            // below would not be a packet's end.
            avio_flush(fmt_->pb);
            if (rc < 0 || out_.failed())
                return out_.failed() ? false : setError("cannot write the ADTS stream: " + averror(rc));
            lastPacketEnd_ = out_.size();
        }
        return true;
    }

    static int writePacket(void *opaque, uint8_t *buf, int size)
    {
        auto *self = static_cast<AacCodec *>(opaque);
        // FFmpeg expects the byte count or a negative error code. The detailed reason stays in the
        // output, which the callers ask first.
        return self->out_.write(buf, size_t(size)) ? size : AVERROR(EIO);
    }

    // Held by reference: the output must outlive the codec.
    FileOutput &out_;
    uint32_t channels_ = 2;
    AVCodecContext *ctx_ = nullptr;
    AVFormatContext *fmt_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    int frameSize_ = 1024;
    int filled_ = 0;
    int64_t pts_ = 0;
    uint64_t lastPacketEnd_ = 0;
    std::string error_;
};

// Holds the parsed options by value, so it can make several codecs, each with its own encoder
// state.
class AacFactory final : public CodecFactory {
public:
    explicit AacFactory(const AacSettings &s) : settings_(s) {}
    std::unique_ptr<Codec> create(const CodecFormat &format, FileOutput &out, std::string &error, int &code) override
    {
        auto codec = std::make_unique<AacCodec>(out);
        if (!codec->init(settings_, format, error)) {
            // Tells a file that could not be written from a format or encoder that was refused.
            code = out.failed() ? BASS_ERROR_CREATE : BASS_ERROR_FORMAT;
            return nullptr;
        }
        return codec;
    }

private:
    AacSettings settings_;
};

} // namespace

// The parser yields either settings or an error text. On a text the result is null and error is
// filled in.
std::unique_ptr<CodecFactory> makeAacFactory(const std::string &options, std::string &error)
{
    auto parsed = parseAacOptions(options);
    if (auto *e = std::get_if<std::string>(&parsed)) {
        error = *e;
        return nullptr;
    }
    return std::make_unique<AacFactory>(std::get<AacSettings>(parsed));
}

} // namespace audiolib::encode
