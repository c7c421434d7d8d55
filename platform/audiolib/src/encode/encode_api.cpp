// Exported encoder functions of the audio layer: starting the WAV writer, command-line
// encoders and the file encoders on a channel, stopping them, their state and failure texts.
#include <algorithm>
#include <cstring>
#include <memory>

#include "audiolib/encoder.h"
#include "common/channel_sink.h"
#include "common/last_error.h"
#include "encode/addon_api.h"
#include "encode/callback_encoder.h"
#include "encode/codec_encoder.h"
#include "encode/codecs.h"
#include "encode/command_line.h"
#include "encode/process_encoder.h"
#include "encode/registry.h"
#include "encode/wav_encoder.h"

using audiolib::fail;
using audiolib::succeed;
using namespace audiolib::encode;

namespace {

// Implements the exported calls that start encoders on a channel, stop them and query them. Every
// start reads the channel's format first, creates the encoder and passes it to attach(), which
// registers it and yields the handle. The file formats share one route, startFile to startCodec,
// and add-ons join it at startCodec with their own factory. Stop and IsActive take either an
// encoder handle or a channel.
bool sourceOf(uint32_t channel, SourceFormat &source)
{
    BASS_CHANNELINFO info{};
    if (!audiolib::channelFormat(channel, &info) || info.chans == 0 || info.freq == 0)
        return false;
    source.rate = info.freq;
    source.channels = info.chans;
    source.type = channelSampleType(info.flags);
    return true;
}

HENCODE attach(uint32_t channel, std::shared_ptr<Encoder> encoder)
{
    // The encoder is moved into the registry; a zero handle means that it was not registered, and
    // the start fails.
    const HENCODE handle = registerEncoder(channel, std::move(encoder));
    if (!handle)
        return fail(BASS_ERROR_HANDLE, HENCODE(0));
    return succeed(handle);
}

HENCODE startCodec(uint32_t channel, uint32_t flags, const char *file, CodecFactory *factory)
{
    SourceFormat source;
    if (!sourceOf(channel, source))
        return fail(BASS_ERROR_HANDLE, HENCODE(0));
    // The channel was checked before this, so a bad channel is reported ahead of a bad file name
    // or a refused option string, which arrives here as a null factory.
    if (!factory || !file || !*file)
        return fail(BASS_ERROR_ILLPARAM, HENCODE(0));
    std::string error;
    // Stands when creation fails without setting a code of its own.
    int code = BASS_ERROR_UNKNOWN;
    auto encoder = CodecEncoder::create(source, flags, file, *factory, error, code);
    if (!encoder)
        return fail(code, HENCODE(0));
    return attach(channel, std::move(encoder));
}

using FactoryMaker = std::unique_ptr<CodecFactory> (*)(const std::string &, std::string &);

HENCODE startFile(uint32_t channel, const char *options, uint32_t flags, const char *file, FactoryMaker make)
{
    std::string error;
    // Null options count as an empty option string. The factory dies when this function returns
    // while the codec lives on in its encoder, so a codec must not refer to its factory after
    // create().
    auto factory = make(options ? options : "", error);
    return startCodec(channel, flags, file, factory.get());
}

} // namespace

extern "C" {

AUDIOLIB_API uint32_t BASS_Encode_GetVersion(void) { return succeed(0x02041000u); }

AUDIOLIB_API HENCODE BASS_Encode_Start(uint32_t channel, const char *cmdline, uint32_t flags, ENCODEPROC *proc,
                                       void *user)
{
    SourceFormat source;
    if (!sourceOf(channel, source))
        return fail(BASS_ERROR_HANDLE, HENCODE(0));
    // cmdline selects the kind of encoder: empty means the callback, with BASS_ENCODE_PCM it is
    // the name of a WAV file and is not split into words, otherwise it is a program with its
    // arguments.
    if (!cmdline || !*cmdline) {
        // No program: the samples go to the callback.
        if (!proc)
            return fail(BASS_ERROR_ILLPARAM, HENCODE(0));
        auto encoder = std::make_shared<CallbackEncoder>(source, flags, proc, user);
        // attach() gets a copy of the pointer, because the ids can be set only once registration
        // has produced the handle.
        const HENCODE handle = attach(channel, encoder);
        if (handle)
            encoder->setCallbackIds(handle, channel);
        return handle;
    }
    std::string error;
    if (flags & BASS_ENCODE_PCM) {
        auto encoder = WavEncoder::create(source, flags, cmdline, error);
        if (!encoder)
            return fail(BASS_ERROR_CREATE, HENCODE(0));
        return attach(channel, std::move(encoder));
    }
    auto argv = splitCommandLine(cmdline);
    // An unclosed quote gives no vector at all; a line of blanks passes the test for an empty
    // string above but gives an empty vector. Both end here.
    if (!argv || argv->empty())
        return fail(BASS_ERROR_ILLPARAM, HENCODE(0));
    int code = BASS_ERROR_UNKNOWN;
    std::shared_ptr<ProcessEncoder> encoder = ProcessEncoder::create(source, flags, *argv, proc, user, error, code);
    if (!encoder)
        return fail(code, HENCODE(0));
    const HENCODE handle = attach(channel, encoder);
    if (handle)
        encoder->setCallbackIds(handle, channel);
    return handle;
}

AUDIOLIB_API BOOL BASS_Encode_Stop(uint32_t handle)
{
    // The value is tried as an encoder handle first, and only then as a channel whose encoders are
    // all stopped.
    if (stopEncoder(handle))
        return succeed(TRUE);
    const auto handles = encodersOfChannel(handle);
    if (handles.empty())
        return fail(BASS_ERROR_HANDLE, FALSE);
    for (uint32_t h : handles)
        stopEncoder(h);
    return succeed(TRUE);
}

AUDIOLIB_API uint32_t BASS_Encode_IsActive(uint32_t handle)
{
    if (auto encoder = findEncoder(handle))
        return succeed(encoder->state());
    const auto handles = encodersOfChannel(handle);
    if (handles.empty())
        return fail(BASS_ERROR_HANDLE, uint32_t(BASS_ACTIVE_ENCODE_STOPPED));
    // A channel is as active as its most active encoder.
    uint32_t state = BASS_ACTIVE_ENCODE_STOPPED;
    // Playing ends the search at once, while paused is only remembered: stopped, paused, stopped
    // gives paused. An encoder released since the list was taken counts as stopped.
    for (uint32_t h : handles) {
        auto encoder = findEncoder(h);
        const uint32_t s = encoder ? encoder->state() : uint32_t(BASS_ACTIVE_ENCODE_STOPPED);
        if (s == BASS_ACTIVE_ENCODE_PLAYING)
            return succeed(s);
        if (s == BASS_ACTIVE_ENCODE_PAUSED)
            state = s;
    }
    return succeed(state);
}

AUDIOLIB_API uint32_t AUDIOLIB_Encode_GetErrorText(HENCODE handle, char *buffer, uint32_t length)
{
    auto encoder = findEncoder(handle);
    if (!encoder)
        return fail(BASS_ERROR_HANDLE, 0u);
    const std::string text = encoder->failure();
    if (buffer && length > 0) {
        // Leaves room for the terminator. A 30-byte text in a 16-byte buffer is cut to 15 bytes
        // plus the zero, yet 30 is returned, so a caller can ask with a null buffer first and then
        // allocate one byte more than the result.
        const size_t n = std::min<size_t>(text.size(), length - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return succeed(uint32_t(text.size()));
}

AUDIOLIB_API HENCODE BASS_Encode_FLAC_StartFile(uint32_t channel, const char *options, uint32_t flags,
                                                const char *file)
{
    return startFile(channel, options, flags, file, &makeFlacFactory);
}

AUDIOLIB_API HENCODE BASS_Encode_MP3_StartFile(uint32_t channel, const char *options, uint32_t flags,
                                               const char *file)
{
    return startFile(channel, options, flags, file, &makeMp3Factory);
}

AUDIOLIB_API HENCODE BASS_Encode_OGG_StartFile(uint32_t channel, const char *options, uint32_t flags,
                                               const char *file)
{
    return startFile(channel, options, flags, file, &makeVorbisFactory);
}

AUDIOLIB_API HENCODE BASS_Encode_OPUS_StartFile(uint32_t channel, const char *options, uint32_t flags,
                                                const char *file)
{
    return startFile(channel, options, flags, file, &makeOpusFactory);
}

AUDIOLIB_API HENCODE audiolib_encode_start_codec(uint32_t channel, uint32_t flags, const char *file,
                                                 CodecFactory *factory)
{
    // The factory stays the caller's; it is used here but not deleted.
    return startCodec(channel, flags, file, factory);
}

} // extern "C"
