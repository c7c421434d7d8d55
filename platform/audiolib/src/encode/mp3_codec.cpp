// MP3 through LAME. Frames are written as LAME produces them; the first frame is LAME's
// Info/Xing tag, which is rewritten with the current frame count at every checkpoint and at
// the end, so that players know the length of a recording that was cut off.
#include <lame/lame.h>

#include <vector>

#include "audiolib/core.h"
#include "encode/codecs.h"
#include "encode/options.h"

namespace audiolib::encode {

namespace {

// Turns float samples into an MP3 stream with LAME and writes it to a FileOutput. A factory holds
// the parsed settings and builds one codec per output, handing it over only once LAME has accepted
// the format. Encoded bytes take a single append path that records the file size after each
// successful write, and abandoning a recording cuts the file back to that size. Initialisation has
// to succeed before samples are passed in, and at the end the flush comes before the last tag
// rewrite so that the tag counts the flushed frames.
class Mp3Codec final : public Codec {
public:
    Mp3Codec(FileOutput &out, uint32_t channels) : out_(out), channels_(channels) {}
    ~Mp3Codec() override
    {
        if (gf_)
            lame_close(gf_);
    }

    bool init(const Mp3Settings &s, uint32_t rate, std::string &error)
    {
        gf_ = lame_init();
        if (!gf_) {
            error = "out of memory";
            return false;
        }
        lame_set_in_samplerate(gf_, int(rate));
        lame_set_num_channels(gf_, int(channels_));
        lame_set_bWriteVbrTag(gf_, 1);
        if (s.quality >= 0)
            lame_set_quality(gf_, s.quality);
        if (s.channelMode == 'm')
            lame_set_mode(gf_, MONO);
        else if (s.channelMode == 's')
            lame_set_mode(gf_, STEREO);
        else if (s.channelMode == 'j')
            lame_set_mode(gf_, JOINT_STEREO);
        switch (s.mode) {
        case Mp3Settings::Mode::Cbr:
            lame_set_VBR(gf_, vbr_off);
            lame_set_brate(gf_, s.bitrate);
            break;
        case Mp3Settings::Mode::Abr:
            lame_set_VBR(gf_, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(gf_, s.bitrate);
            if (s.maxBitrate)
                lame_set_VBR_max_bitrate_kbps(gf_, s.maxBitrate);
            break;
        case Mp3Settings::Mode::Vbr:
            lame_set_VBR(gf_, vbr_default);
            lame_set_VBR_q(gf_, s.vbrQuality);
            // The bitrate field holds 128 even when no rate was given, so only an explicit one
            // becomes the VBR floor. Otherwise "-V 2" alone would be kept from using frames below
            // 128 kbit/s.
            if (s.bitrateGiven)
                lame_set_VBR_min_bitrate_kbps(gf_, s.bitrate);
            if (s.maxBitrate)
                lame_set_VBR_max_bitrate_kbps(gf_, s.maxBitrate);
            break;
        }
        // Has to follow the setters above: LAME derives its working configuration from them here,
        // and encoding depends on it.
        if (lame_init_params(gf_) < 0) {
            error = "LAME refused the format (" + std::to_string(rate) + " Hz, " + std::to_string(channels_) +
                    " channels)";
            return false;
        }
        return true;
    }

    bool encode(const float *frames, uint32_t count) override
    {
        encodedAny_ = encodedAny_ || count > 0;
        // LAME's worst case is 1.25 bytes per sample plus 7200, so 4800 frames need 6000 + 7200 =
        // 13200 bytes. The buffer only grows, and later blocks of that size reuse it.
        const size_t need = size_t(count) * 5 / 4 + 7200;
        if (mp3_.size() < need)
            mp3_.resize(need);
        int n;
        // The interleaved call steps two floats per frame and would read past the end of a mono
        // block, so mono uses the planar call with one pointer for both left and right.
        if (channels_ == 1)
            n = lame_encode_buffer_ieee_float(gf_, frames, frames, int(count), mp3_.data(), int(mp3_.size()));
        else
            n = lame_encode_buffer_interleaved_ieee_float(gf_, frames, int(count), mp3_.data(), int(mp3_.size()));
        if (n < 0) {
            error_ = "LAME failed to encode (" + std::to_string(n) + ")";
            return false;
        }
        return append(size_t(n));
    }

    void checkpoint() override { writeTag(); }

    bool finish() override
    {
        // For a recording that never received a sample LAME writes its Info frame alone, a file
        // that decoders refuse. One silent sample gives the stream its audio frames, and the
        // Info frame's delay and padding fields let decoders trim them to that one sample.
        if (!encodedAny_) {
            // Two zeros cover one frame in mono or stereo.
            const float silence[2] = {0.0f, 0.0f};
            if (!encode(silence, 1))
                return false;
        }
        if (mp3_.size() < 7200)
            mp3_.resize(7200);
        const int n = lame_encode_flush(gf_, mp3_.data(), int(mp3_.size()));
        if (n < 0 || !append(size_t(n)))
            return false;
        return writeTag();
    }

    void abandon() override
    {
        if (lastFrameEnd_ < out_.size())
            out_.truncate(lastFrameEnd_);
        writeTag();
    }

    std::string error() const override { return error_; }

private:
    bool append(size_t n)
    {
        if (n == 0)
            return true;
        if (!out_.write(mp3_.data(), n))
            return false;
        lastFrameEnd_ = out_.size();
        return true;
    }

    bool writeTag()
    {
        unsigned char tag[2880];
        const size_t n = lame_get_lametag_frame(gf_, tag, sizeof tag);
        // LAME returns 0 when it has no tag to give, and the size it needs when the array is too
        // small. A file shorter than the tag has no complete first frame to replace yet, as at a
        // checkpoint before any output. None of these counts as a failure.
        if (n == 0 || n > sizeof tag || out_.size() < n)
            return true;
        return out_.writeAt(0, tag, n);
    }

    FileOutput &out_;
    uint32_t channels_;
    lame_global_flags *gf_ = nullptr;
    std::vector<unsigned char> mp3_;
    // File size after the last successful append(). It is 0 until then, so abandon() empties a
    // file whose very first write failed.
    uint64_t lastFrameEnd_ = 0;
    bool encodedAny_ = false;
    std::string error_;
};

class Mp3Factory final : public CodecFactory {
public:
    explicit Mp3Factory(Mp3Settings s) : settings_(s) {}
    std::unique_ptr<Codec> create(const CodecFormat &format, FileOutput &out, std::string &error, int &code) override
    {
        if (format.channels < 1 || format.channels > 2) {
            error = "MP3 takes 1 or 2 channels";
            code = BASS_ERROR_FORMAT;
            return nullptr;
        }
        auto codec = std::make_unique<Mp3Codec>(out, format.channels);
        if (!codec->init(settings_, format.rate, error)) {
            code = BASS_ERROR_FORMAT;
            return nullptr;
        }
        return codec;
    }

private:
    Mp3Settings settings_;
};

} // namespace

std::unique_ptr<CodecFactory> makeMp3Factory(const std::string &options, std::string &error)
{
    auto parsed = parseMp3Options(options);
    if (auto *e = std::get_if<std::string>(&parsed)) {
        error = *e;
        return nullptr;
    }
    return std::make_unique<Mp3Factory>(std::get<Mp3Settings>(parsed));
}

} // namespace audiolib::encode
