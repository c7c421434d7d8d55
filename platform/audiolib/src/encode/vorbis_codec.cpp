// Ogg Vorbis through libvorbisenc, any channel count, channels in Vorbis order. Pages are
// written as the stream produces them and flushed at least once a second, so the file on disk
// decodes up to the last second written.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <chrono>
#include <random>

#include "audiolib/core.h"
#include "encode/codecs.h"
#include "encode/options.h"

namespace audiolib::encode {

// Encodes interleaved float frames to Vorbis packets, packs them into Ogg pages and writes those
// to a FileOutput. makeVorbisFactory() parses the options and the factory builds the codec; init()
// must succeed before encode(), since it sets up the library state and writes the header pages.
// encode() and finish() both go through drain() and writePages(), which records where the last
// whole page ended so that abandon() can cut there. The tables below give, for each Vorbis
// channel, its index in a WAV frame; above 8 channels there is none and the order is kept.
const int *vorbisChannelOrder(uint32_t channels)
{
    // WAV order: L R C LFE BL BR SL SR (as present). Vorbis order per channel count.
    static const int o1[] = {0};
    static const int o2[] = {0, 1};
    static const int o3[] = {0, 2, 1};
    static const int o4[] = {0, 1, 2, 3};
    static const int o5[] = {0, 2, 1, 3, 4};
    // Vorbis channel 1 is the centre, taken from WAV index 2, and the LFE moves from index 3 to
    // the end.
    static const int o6[] = {0, 2, 1, 4, 5, 3};
    static const int o7[] = {0, 2, 1, 5, 6, 4, 3};
    static const int o8[] = {0, 2, 1, 6, 7, 4, 5, 3};
    static const int *orders[] = {nullptr, o1, o2, o3, o4, o5, o6, o7, o8};
    return channels <= 8 ? orders[channels] : nullptr;
}

namespace {

class VorbisCodec final : public Codec {
public:
    VorbisCodec(FileOutput &out, uint32_t channels) : out_(out), channels_(channels)
    {
        vorbis_info_init(&vi_);
        vorbis_comment_init(&vc_);
    }
    ~VorbisCodec() override
    {
        // These three are set up only once init() has had its settings accepted, while the info
        // and comment structures exist from the constructor on. The info structure is cleared last
        // because the analysis state refers to it.
        if (streamStarted_) {
            ogg_stream_clear(&os_);
            vorbis_block_clear(&vb_);
            vorbis_dsp_clear(&vd_);
        }
        vorbis_comment_clear(&vc_);
        vorbis_info_clear(&vi_);
    }

    bool init(const VorbisSettings &s, uint32_t rate, std::string &error)
    {
        int rc;
        if (s.quality) {
            rc = vorbis_encode_init_vbr(&vi_, long(channels_), long(rate), float(*s.quality / 10.0));
        } else {
            const long nominal = s.bitrate ? *s.bitrate * 1000L : -1;
            const long minimum = s.minBitrate ? *s.minBitrate * 1000L : -1;
            const long maximum = s.maxBitrate ? *s.maxBitrate * 1000L : -1;
            if (nominal < 0 && minimum < 0 && maximum < 0) {
                rc = vorbis_encode_init_vbr(&vi_, long(channels_), long(rate), 0.3f);
            } else {
                // Only a lone nominal rate without management may step down. If 320 kbit/s is
                // refused, 304, 288 and so on are tried, until one is accepted or the next would
                // be below 32.
                const bool plain = !s.managed && minimum < 0 && maximum < 0;
                rc = setupBitrate(rate, nominal, minimum, maximum, plain);
                // A plain bit rate above what Vorbis offers for this channel count and rate
                // (about 240 kbit/s for mono) records at the highest rate it offers.
                for (long lower = nominal - 16000; rc != 0 && plain && lower >= 32000; lower -= 16000)
                    rc = setupBitrate(rate, lower, -1, -1, true);
            }
        }
        if (rc != 0) {
            error = "the Vorbis encoder refused the settings (" + std::to_string(channels_) + " channels, " +
                    std::to_string(rate) + " Hz" + (s.bitrate ? ", " + std::to_string(*s.bitrate) + " kbit/s" : "") +
                    ")";
            return false;
        }
        for (const auto &[name, value] : s.comments)
            vorbis_comment_add_tag(&vc_, name.c_str(), value.c_str());
        vorbis_comment_add_tag(&vc_, "ENCODER", "Velmora");
        vorbis_analysis_init(&vd_, &vi_);
        vorbis_block_init(&vd_, &vb_);
        std::random_device serial;
        // The random serial number tells this stream from others if Ogg files are joined; the mask
        // keeps it non-negative.
        ogg_stream_init(&os_, int(serial() & 0x7FFFFFFF));
        streamStarted_ = true;

        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&vd_, &vc_, &header, &comments, &codebooks);
        ogg_stream_packetin(&os_, &header);
        ogg_stream_packetin(&os_, &comments);
        ogg_stream_packetin(&os_, &codebooks);
        // The flush ends the page after the headers, because Vorbis in Ogg requires audio to start
        // on a fresh page.
        if (!writePages(true)) {
            error = out_.error();
            return false;
        }
        order_ = vorbisChannelOrder(channels_);
        lastFlush_ = std::chrono::steady_clock::now();
        return true;
    }

    bool encode(const float *frames, uint32_t count) override
    {
        // At most 1024 frames per analysis call keeps libvorbis's buffers small.
        while (count > 0) {
            // A count of 0 never gets here, which matters because vorbis_analysis_wrote() takes 0
            // as the end of the stream.
            const uint32_t n = std::min<uint32_t>(count, 1024);
            float **buf = vorbis_analysis_buffer(&vd_, int(n));
            for (uint32_t c = 0; c < channels_; ++c) {
                const uint32_t src = order_ ? uint32_t(order_[c]) : c;
                float *dst = buf[c];
                for (uint32_t i = 0; i < n; ++i)
                    dst[i] = frames[size_t(i) * channels_ + src];
            }
            vorbis_analysis_wrote(&vd_, int(n));
            if (!drain())
                return false;
            frames += size_t(n) * channels_;
            count -= n;
        }
        return true;
    }

    void checkpoint() override
    {
        const auto now = std::chrono::steady_clock::now();
        // Each forced page costs a header of its own, so this happens at most every 900 ms; full
        // pages leave through encode() in any case.
        if (now - lastFlush_ >= std::chrono::milliseconds(900)) {
            lastFlush_ = now;
            writePages(true);
        }
    }

    bool finish() override
    {
        // The 0 marks the end of the stream: the library then releases its remaining blocks, and
        // the flush writes the last page even if it is not full. No encode() may follow.
        vorbis_analysis_wrote(&vd_, 0);
        return drain() && writePages(true);
    }

    void abandon() override
    {
        // A write that failed part-way can leave a page header without its body; cutting at the
        // last whole page removes that fragment.
        if (lastPageEnd_ < out_.size())
            out_.truncate(lastPageEnd_);
    }

private:
    int setupBitrate(uint32_t rate, long nominal, long minimum, long maximum, bool plain)
    {
        // An earlier attempt may have left settings behind, so each try starts from a fresh
        // structure.
        vorbis_info_clear(&vi_);
        vorbis_info_init(&vi_);
        int rc = vorbis_encode_setup_managed(&vi_, long(channels_), long(rate), maximum, nominal, minimum);
        // Like the usual command-line encoder: a plain bit rate is a target for the quality
        // mode, not a hard limit, unless management is asked for.
        if (rc == 0 && plain)
            rc = vorbis_encode_ctl(&vi_, OV_ECTL_RATEMANAGE2_SET, nullptr);
        if (rc == 0)
            rc = vorbis_encode_setup_init(&vi_);
        return rc;
    }

    bool drain()
    {
        while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
            // With a null packet the result stays in the block for the bit-rate engine, and the
            // finished packets are fetched from that engine below, whether management is on or
            // off.
            vorbis_analysis(&vb_, nullptr);
            vorbis_bitrate_addblock(&vb_);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd_, &op) == 1)
                ogg_stream_packetin(&os_, &op);
        }
        return writePages(false);
    }

    bool writePages(bool flush)
    {
        ogg_page og;
        while (flush ? ogg_stream_flush(&os_, &og) : ogg_stream_pageout(&os_, &og)) {
            if (!out_.write(og.header, size_t(og.header_len)) || !out_.write(og.body, size_t(og.body_len)))
                return false;
            lastPageEnd_ = out_.size();
        }
        return true;
    }

    FileOutput &out_;
    uint32_t channels_;
    const int *order_ = nullptr;
    vorbis_info vi_;
    vorbis_comment vc_;
    vorbis_dsp_state vd_;
    vorbis_block vb_;
    ogg_stream_state os_;
    bool streamStarted_ = false;
    uint64_t lastPageEnd_ = 0;
    std::chrono::steady_clock::time_point lastFlush_;
};

class VorbisFactory final : public CodecFactory {
public:
    explicit VorbisFactory(VorbisSettings s) : settings_(std::move(s)) {}
    std::unique_ptr<Codec> create(const CodecFormat &format, FileOutput &out, std::string &error, int &code) override
    {
        if (format.channels < 1 || format.channels > 255) {
            error = "Ogg Vorbis takes 1 to 255 channels";
            code = BASS_ERROR_FORMAT;
            return nullptr;
        }
        auto codec = std::make_unique<VorbisCodec>(out, format.channels);
        if (!codec->init(settings_, format.rate, error)) {
            // A failed output means that the header pages could not be written; otherwise the
            // library refused the settings.
            code = out.failed() ? BASS_ERROR_CREATE : BASS_ERROR_FORMAT;
            return nullptr;
        }
        return codec;
    }

private:
    VorbisSettings settings_;
};

} // namespace

std::unique_ptr<CodecFactory> makeVorbisFactory(const std::string &options, std::string &error)
{
    auto parsed = parseVorbisOptions(options);
    // The parser returns either an error text or the settings. Whether the library accepts them
    // shows only in create(), where the rate and channel count are known.
    if (auto *e = std::get_if<std::string>(&parsed)) {
        error = *e;
        return nullptr;
    }
    return std::make_unique<VorbisFactory>(std::get<VorbisSettings>(std::move(parsed)));
}

} // namespace audiolib::encode
