// The AAC/MP4 encoder program that the recorder starts for AAC in MP4: reads raw samples from
// a file or standard input, encodes them with FFmpeg's AAC encoder and writes fragmented MP4
// (an empty moov first, then a fragment about every second), so that the file plays even when
// the program is killed. End of input, SIGTERM or SIGINT complete the file normally.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "faac_options.h"

namespace {

// Turns interleaved raw samples into AAC packets and MP4 fragments in one loop. main() parses the
// options and opens the writer; then readFully() fetches the bytes of one encoder frame,
// sampleAt() converts them into the channel planes, and send() passes the frame through the
// encoder to the muxer. A stop signal sets this flag, which readFully() tests, so an interrupted
// run looks like the end of input and still reaches finish(). When sending or finishing fails, the
// file is cut back to the size the writer last recorded as complete.
volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

std::string averror(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// Returns the exit code instead of exiting, so that main() returns it and the destructor of
// Mp4Writer still runs. Code 2 marks a run-time failure; bad options give 1.
int die(const std::string &message, int code = 2)
{
    std::fprintf(stderr, "faac: %s\n", message.c_str());
    return code;
}

// One raw sample as float, from `bytes` of the given width and byte order.
inline float sampleAt(const uint8_t *p, const faac::Options &o)
{
    const int n = o.bits / 8;
    uint32_t u = 0;
    // Byte k of the value has a weight of 8 * k bits: little-endian input has it at p[k],
    // big-endian input at the other end, p[n - 1 - k].
    for (int k = 0; k < n; ++k)
        u |= uint32_t(p[o.littleEndian ? k : n - 1 - k]) << (8 * k);
    if (o.floatSamples) {
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Moves the sign bit to bit 31 and shifts back arithmetically, which extends the sign. The
    // 16-bit value 0xC000 becomes 0xC0000000, then -16384, and divided by 32768 gives -0.5.
    const int shift = 32 - o.bits;
    const int32_t s = int32_t(u << shift) >> shift;
    return float(double(s) / double(1u << (o.bits - 1)));
}

// Owns the encoder, the muxer and one reused frame and packet. Call open() first, then
// makeWritable(), channel() and send() for each block, and finish() once at the end.
class Mp4Writer {
public:
    ~Mp4Writer()
    {
        // These free functions accept null pointers, so this also works after an open() that
        // stopped halfway. The output is closed separately because avformat_free_context() does
        // not close it.
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
        if (fmt_) {
            if (fmt_->pb)
                avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
        }
    }

    bool open(const faac::Options &o, std::string &error)
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            error = "FFmpeg has no AAC encoder";
            return false;
        }
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx_->sample_rate = o.rate;
        av_channel_layout_default(&ctx_->ch_layout, o.channels);
        ctx_->bit_rate = int64_t(o.bitrateKbps) * 1000;
        ctx_->profile = FF_PROFILE_AAC_LOW;
        // One tick is one sample, so a pts is simply a count of samples.
        ctx_->time_base = AVRational{1, o.rate};
        int rc = avformat_alloc_output_context2(&fmt_, nullptr, "mp4", o.output.c_str());
        if (rc < 0 || !fmt_) {
            error = "no MP4 writer in FFmpeg: " + averror(rc);
            return false;
        }
        // MP4 keeps the codec configuration in its header, not in the packets. The flag must be
        // set before avcodec_open2(), which then leaves the configuration in extradata for
        // avcodec_parameters_from_context() to copy.
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER)
            ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(ctx_, codec, nullptr);
        if (rc < 0) {
            error = "the AAC encoder refused " + std::to_string(o.rate) + " Hz, " + std::to_string(o.channels) +
                    " channels, " + std::to_string(o.bitrateKbps) + " kbit/s: " + averror(rc);
            return false;
        }
        AVStream *st = avformat_new_stream(fmt_, nullptr);
        avcodec_parameters_from_context(st->codecpar, ctx_);
        st->time_base = ctx_->time_base;
        rc = avio_open(&fmt_->pb, o.output.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            error = "cannot create \"" + o.output + "\": " + averror(rc);
            return false;
        }
        AVDictionary *opts = nullptr;
        // Fragments are cut by hand (a null packet) once a second of audio was written.
        av_dict_set(&opts, "movflags", "+empty_moov+default_base_moof+frag_custom", 0);
        rc = avformat_write_header(fmt_, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            error = "cannot write \"" + o.output + "\": " + averror(rc);
            return false;
        }
        // The size of the flushed header is the first point to which a failed run can be cut back.
        avio_flush(fmt_->pb);
        completeBytes_ = avio_tell(fmt_->pb);
        frameSize_ = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;
        frame_ = av_frame_alloc();
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = o.rate;
        av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
        frame_->nb_samples = frameSize_;
        packet_ = av_packet_alloc();
        if (av_frame_get_buffer(frame_, 0) < 0) {
            error = "out of memory";
            return false;
        }
        channels_ = o.channels;
        return true;
    }

    int frameSize() const { return frameSize_; }
    float *channel(int c) { return reinterpret_cast<float *>(frame_->extended_data[c]); }
    // The encoder may still hold a reference to the samples sent last; the frame then gets a new
    // buffer. Fetch the channel() pointers after this call, not before.
    bool makeWritable() { return av_frame_make_writable(frame_) >= 0; }

    // Only the last frame may be shorter than frameSize(): the encoder takes a short frame as the
    // final one, and a later makeWritable() could allocate just the reduced length.
    bool send(int samples, std::string &error)
    {
        frame_->nb_samples = samples;
        frame_->pts = pts_;
        pts_ += samples;
        return encode(frame_, error);
    }

    // The null frame makes the encoder hand out the packets it still holds, and the trailer then
    // completes the last fragment. No send() may follow.
    bool finish(std::string &error)
    {
        if (!encode(nullptr, error))
            return false;
        const int rc = av_write_trailer(fmt_);
        if (rc < 0) {
            error = "cannot complete the file: " + averror(rc);
            return false;
        }
        avio_flush(fmt_->pb);
        if (fmt_->pb->error < 0) {
            error = "cannot write the file: " + averror(fmt_->pb->error);
            return false;
        }
        return true;
    }

private:
    // Sends one frame, or null to drain, then takes packets until the encoder wants more input
    // (EAGAIN) or has finished (EOF). Emptying it each time keeps the next avcodec_send_frame()
    // from being refused with EAGAIN.
    bool encode(AVFrame *frame, std::string &error)
    {
        int rc = avcodec_send_frame(ctx_, frame);
        if (rc < 0) {
            error = "AAC encoder: " + averror(rc);
            return false;
        }
        for (;;) {
            rc = avcodec_receive_packet(ctx_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                error = "AAC encoder: " + averror(rc);
                return false;
            }
            packet_->stream_index = 0;
            // avformat_write_header() may have replaced the stream's time base, so it is read back
            // from the stream.
            av_packet_rescale_ts(packet_, ctx_->time_base, fmt_->streams[0]->time_base);
            rc = av_write_frame(fmt_, packet_);
            // pts_ counts the samples sent to the encoder, not those in written packets. At 44100
            // Hz with 1024-sample frames the first cut is due once 44 frames were sent and pts_ is
            // 45056.
            if (rc >= 0 && pts_ - fragmentStart_ >= ctx_->sample_rate) {
                fragmentStart_ = pts_;
                rc = av_write_frame(fmt_, nullptr);
                avio_flush(fmt_->pb);
                if (rc >= 0 && fmt_->pb->error >= 0)
                    completeBytes_ = avio_tell(fmt_->pb);
            }
            // Buffered writes can fail without a return code, so the error field of the output is
            // checked too.
            if (rc < 0 || fmt_->pb->error < 0) {
                error = "cannot write the file: " + averror(rc < 0 ? rc : fmt_->pb->error);
                return false;
            }
        }
    }

    AVCodecContext *ctx_ = nullptr;
    AVFormatContext *fmt_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    int frameSize_ = 1024;
    int channels_ = 2;
    int64_t pts_ = 0;
    int64_t fragmentStart_ = 0;
    // Size of the header plus the fragments written without an error.
    int64_t completeBytes_ = 0;

public:
    // The file up to its last complete fragment (what stays after a failed write).
    int64_t completeBytes() const { return completeBytes_; }
};

// Reads up to `bytes`, fewer only at the end of input or on a stop signal.
ssize_t readFully(int fd, uint8_t *buf, size_t bytes)
{
    size_t got = 0;
    while (got < bytes && !stopRequested) {
        const ssize_t n = ::read(fd, buf + got, bytes - got);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal that interrupts the wait leads back to the loop test, which ends the read
            // if it was a stop signal; otherwise reading goes on.
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += size_t(n);
    }
    return ssize_t(got);
}

// After a failed write the fragment in progress is incomplete; the file ends before it.
void cutToLastFragment(const std::string &path, int64_t bytes)
{
    // Zero is the value before open() has written the header; truncating to it would empty the
    // file.
    if (bytes > 0 && ::truncate(path.c_str(), off_t(bytes)) != 0)
        std::fprintf(stderr, "faac: cannot cut \"%s\" back to its last fragment: %s\n", path.c_str(),
                     std::strerror(errno));
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto parsed = faac::parseOptions(args, error);
    if (!parsed) {
        std::fprintf(stderr, "faac: %s\n%s", error.c_str(), faac::usage());
        return 1;
    }
    const faac::Options &o = *parsed;
    if (o.help) {
        std::fputs(faac::usage(), stdout);
        return 0;
    }

    struct sigaction sa {};
    // sa_flags stays 0, without SA_RESTART, so a blocked read() fails with EINTR instead of
    // resuming.
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A file-size limit then shows as a write error that is reported, not as a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);

    int in = 0;
    if (o.input != "-") {
        in = ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return die("cannot open \"" + o.input + "\": " + std::strerror(errno));
    }
    Mp4Writer writer;
    if (!writer.open(o, error))
        return die(error);

    const int frameSize = writer.frameSize();
    const size_t sampleBytes = size_t(o.bits / 8);
    const size_t frameBytes = sampleBytes * size_t(o.channels);
    std::vector<uint8_t> buf(frameBytes * size_t(frameSize));
    for (;;) {
        const ssize_t got = readFully(in, buf.data(), buf.size());
        if (got < 0)
            return die(std::string("cannot read the input: ") + std::strerror(errno));
        // The division drops an incomplete sample group at the end of input: with 16-bit stereo,
        // 10 bytes give 2 frames and the last 2 bytes are ignored.
        const int frames = int(size_t(got) / frameBytes);
        if (frames > 0) {
            if (!writer.makeWritable())
                return die("out of memory");
            for (int c = 0; c < o.channels; ++c) {
                float *dst = writer.channel(c);
                // Channel c starts c samples into the block and repeats every frameBytes. In
                // 16-bit stereo, sample 2 of channel 1 is at byte 1 * 2 + 2 * 4 = 10.
                const uint8_t *src = buf.data() + size_t(c) * sampleBytes;
                for (int i = 0; i < frames; ++i)
                    dst[i] = sampleAt(src + size_t(i) * frameBytes, o);
            }
            if (!writer.send(frames, error)) {
                // Keep the file playable: cut off the fragment whose write failed.
                cutToLastFragment(o.output, writer.completeBytes());
                return die(error);
            }
        }
        // A short read means end of input or a stop signal. Input that ends exactly on a block
        // boundary takes one more pass, with got at 0 and nothing sent.
        if (size_t(got) < buf.size())
            break;
    }
    if (!writer.finish(error)) {
        cutToLastFragment(o.output, writer.completeBytes());
        return die(error);
    }
    return 0;
}
