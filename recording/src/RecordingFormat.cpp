// Aims: extensions, limits, flag words and option strings of the output formats.
#include "velmora/recording/RecordingFormat.h"

#include <audiolib/encoder.h>

#include "encode/command_line.h"

#include <algorithm>

namespace velmora::recording {

// The leading dot is included, as ChangeFileExt expects. An unknown type gives an empty string.
QString FormatExtension(TEncodingPresetType type)
{
    switch (type) {
    case eptWAV: return QStringLiteral(".wav");
    case eptFLAC: return QStringLiteral(".flac");
    case eptLAME: return QStringLiteral(".mp3");
    case eptOGGVorbis: return QStringLiteral(".ogg");
    case eptOpusEnc: return QStringLiteral(".opus");
    case eptAAC: return QStringLiteral(".aac");
    case eptAACMP4: return QStringLiteral(".mp4");
    default: return {};
    }
}

// Returns the text of the first limit broken, or an empty string when none of these checks
// objects. Formats without a case, such as WAV, pass unchecked.
QString CheckFormatLimits(const TAudioDeviceRecording &r)
{
    switch (r.EncodingPresetType) {
    case eptOpusEnc:
        if (r.SampleRate != 48000)
            return QStringLiteral("Recording to Opus format requires sample rate of 48000 Hz.");
        break;
    case eptFLAC:
        // Both 32-bit depths are refused here, integer and float alike.
        if (r.BitDepth != abd16bit && r.BitDepth != abd24bit)
            return QStringLiteral("Recording to FLAC format supports maximal bit depth of 24 bit.");
        break;
    case eptLAME:
        if (r.SampleRate > 48000)
            return QStringLiteral("Recording to MP3 format supports maximal sample rate of 48000 Hz.");
        if (r.Channels >= 3)
            return QStringLiteral("Recording to MP3 format supports maximal channel count of 2.");
        if (r.BitRate > 320)
            return QStringLiteral("Recording to MP3 format supports maximal bit rate of 320 kbps.");
        break;
    case eptAAC:
    case eptAACMP4:
        if (r.SampleRate > 96000)
            return QStringLiteral("Recording to AAC/MP4 format supports maximal sample rate of 96000 Hz.");
        break;
    default:
        break;
    }
    return {};
}

uint32_t EncoderFlags(TEncodingPresetType type, TAudioBitDepth bitDepth)
{
    // AUTOFREE ties the encoder to the mixer's life: StartRecording relies on it when it cleans up
    // a failed start by freeing the mixer alone.
    constexpr uint32_t base = BASS_UNICODE | BASS_ENCODE_AUTOFREE;
    if (type == eptLAME || type == eptOGGVorbis || type == eptOpusEnc)
        return base; // these encoders take the mixer's floating-point samples as they are
    uint32_t flags = base;
    if (type == eptWAV)
        flags |= BASS_ENCODE_PCM;
    if (type != eptAACMP4)
        flags |= BASS_ENCODE_RF64;
    flags |= BASS_ENCODE_WFEXT;
    // The mixer delivers floating-point samples, so integer depths need a conversion flag. Float
    // recordings get none, except for the external encoder.
    switch (bitDepth) {
    case abd16bit: flags |= BASS_ENCODE_FP_16BIT; break;
    case abd24bit: flags |= BASS_ENCODE_FP_24BIT; break;
    case abd32bit: flags |= BASS_ENCODE_FP_32BIT; break;
    case abd32bitfloat:
        // The external AAC/MP4 encoder reads integer samples only (its -B 32 is 32-bit integer),
        // so float recordings are converted on the way instead of being sent as they are.
        if (type == eptAACMP4)
            flags |= BASS_ENCODE_FP_32BIT;
        break;
    }
    // Without a header the external encoder cannot learn the sample format from the stream;
    // ExternalEncoderCommandLine therefore states depth, channels and rate as options.
    if (type == eptAACMP4)
        flags |= BASS_ENCODE_NOHEAD;
    return flags;
}

// WAV and the external AAC/MP4 encoder get an empty string: the former needs no options, the
// latter has its own command line.
std::string EncoderOptions(const TAudioDeviceRecording &r, const QDate &today)
{
    switch (r.EncodingPresetType) {
    case eptFLAC:
        return "--best";
    case eptLAME:
        return "-b " + std::to_string(std::min(r.BitRate, 320));
    case eptOGGVorbis:
        // BitRate is taken as the rate of a channel pair: 192 with 6 channels gives 96 * 6 = 576.
        // Halving comes first, so an odd rate loses its remainder. The negative special values of
        // Channels also take the first branch and keep the rate as it is.
        return "--bitrate=" + std::to_string(r.Channels < 3 ? r.BitRate : (r.BitRate / 2) * r.Channels);
    case eptOpusEnc:
        return "--bitrate " + std::to_string(r.BitRate) + " --date " +
               today.toString(QStringLiteral("yyyy.MM.dd")).toStdString();
    case eptAAC:
        // This encoder is given bits per second, so 128 becomes 128000; widening first keeps the
        // product from overflowing an int.
        return "--vbr 0 --bitrate " + std::to_string(static_cast<int64_t>(r.BitRate) * 1000);
    default:
        return {};
    }
}

// The channel count comes from the finished mixer, since r.Channels may hold a negative special
// value instead of a count.
std::string ExternalEncoderCommandLine(const std::string &programFolder, const TAudioDeviceRecording &r,
                                       uint32_t mixerChannels)
{
    // Must match the conversion chosen in EncoderFlags: both 32-bit depths reach the encoder as
    // 32-bit integers, hence the shared " -B 32".
    const char *bits = r.BitDepth == abd16bit ? " -B 16" : r.BitDepth == abd24bit ? " -B 24" : " -B 32";
    const std::string options = "-b " + std::to_string(r.BitRate) + " --mpeg-vers 2 -P -X" + bits + " -C " +
                                std::to_string(mixerChannels) + " -R " + std::to_string(r.SampleRate);
    // The lone dash makes the encoder read the samples from standard input. Both paths are quoted
    // so that spaces do not split them into several arguments.
    return audiolib::encode::quoteWord(programFolder + ExternalAACEncoder) + " " + options + " - -o " +
           audiolib::encode::quoteWord(r.FileNameActual);
}

} // namespace velmora::recording
