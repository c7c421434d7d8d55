// Aims: the exported core functions: init and free, streams, channel reads and attributes,
// effects and DSP slots, and the sink hooks the encoders use.
#include <cmath>
#include <cstring>
#include <vector>

#include "audiolib/core.h"
#include "audiolib/fx.h"
#include "audiolib/mixer.h"
#include "common/channel_sink.h"
#include "common/device_thread.h"
#include "common/shutdown.h"
#include "core/api.h"
#include "core/effects.h"
#include "core/fft.h"
#include "core/mixer_source.h"
#include "core/streams.h"

using namespace audiolib;

namespace {

constexpr uint32_t kVersion = 0x02041100;

// Takes each channel out of the registry before releasing it; a handle that has gone since the
// list was made yields null and is skipped.
void freeEverything()
{
    Registry &reg = Registry::instance();
    for (uint32_t h : reg.channelHandles())
        if (auto ch = reg.takeChannel(h))
            Channel::release(ch);
}

// BASS_ChannelGetData with an FFT flag: reads (consumes) the frames, returns their byte count.
uint32_t readSpectrum(const std::shared_ptr<Channel> &ch, float *out, uint32_t size)
{
    thread_local std::vector<float> frames;
    const size_t samples = size_t(size) * ch->chans();
    if (frames.size() < samples)
        frames.resize(samples);
    const uint32_t got = ch->read(frames.data(), uint32_t(samples * 4), true);
    if (got == uint32_t(-1))
        return got;
    // The read delivers floats whatever the channel's own format, so frames are counted at 4 bytes
    // a sample, but the result is reported in the channel's bytes: 1024 stereo frames arrive as
    // 8192 bytes and, at 4 bytes a frame, are returned as 4096.
    const uint32_t count = got / (ch->chans() * 4);
    fft::spectrum(frames.data(), count, ch->chans(), size, out);
    return succeed(count * ch->frameBytes());
}

// Removes an effect (wantFx) or a DSP from a channel.
BOOL removeSub(uint32_t handle, uint32_t sub, bool wantFx)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    std::shared_ptr<Effect> fx;
    auto owner = Registry::instance().subOwner(sub, &fx);
    // A null owner (unknown handle) also differs from ch, so one test covers both a stale handle
    // and one of another channel. DSP handles are registered without an effect, so the second test
    // keeps BASS_ChannelRemoveFX off DSPs and BASS_ChannelRemoveDSP off effects.
    if (owner != ch || (fx != nullptr) != wantFx)
        return fail(BASS_ERROR_HANDLE, FALSE);
    ch->removeChainEntry(sub);
    Registry::instance().removeSub(sub);
    return succeed(TRUE);
}

// The effect behind an effect handle, with the last error set when there is none.
std::shared_ptr<Effect> lookupEffect(uint32_t handle)
{
    if (!initialized())
        return nullptr;
    std::shared_ptr<Effect> fx;
    auto owner = Registry::instance().subOwner(handle, &fx);
    // A DSP handle has an owner but no effect and is refused here. The returned pointer shares
    // ownership, so the effect outlives a removal that happens while the caller still uses it.
    if (!owner || !fx) {
        setLastError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return fx;
}

} // namespace

extern "C" {

BOOL BASS_Init(int device, uint32_t, uint32_t, void *, const void *)
{
    Registry &reg = Registry::instance();
    // Only devices 0 and -1 are accepted; the unnamed arguments are ignored. The device is checked
    // first, so a wrong one gives BASS_ERROR_DEVICE even when the library is already initialized.
    if (device != 0 && device != -1)
        return fail(BASS_ERROR_DEVICE, FALSE);
    if (reg.initialized())
        return fail(BASS_ERROR_ALREADY, FALSE);
    fft::prepare();
    reg.setInitialized(true);
    return succeed(TRUE);
}

BOOL BASS_Free(void)
{
    Registry &reg = Registry::instance();
    if (!reg.initialized())
        return fail(BASS_ERROR_INIT, FALSE);
    // The flag is cleared last because lookupChannel fails without it, and hooks may still need
    // their channels. Until then BASS_Init keeps failing with BASS_ERROR_ALREADY.
    runShutdownHooks();
    freeEverything();
    reg.setInitialized(false);
    return succeed(TRUE);
}

// Leaves the code as it is, so asking twice gives the same answer.
int BASS_ErrorGetCode(void) { return lastError(); }

QWORD AUDIOLIB_GetXruns(void) { return deviceXruns().load(std::memory_order_relaxed); }
QWORD AUDIOLIB_GetDroppedFrames(void) { return droppedLiveFrames().load(std::memory_order_relaxed); }

QWORD AUDIOLIB_GetXrunsAt(uint32_t site)
{
    return site < AUDIOLIB_XRUN_SITES ? deviceXrunSites()[site].load(std::memory_order_relaxed) : 0;
}

uint32_t AUDIOLIB_GetCallbackHistogram(QWORD *buckets, uint32_t count, QWORD *maxUs, QWORD *maxCpuUs)
{
    // Returns the full number of buckets whatever count is, so a call with null pointers tells how
    // large the array must be. The figures are loaded one by one while callbacks may be adding, so
    // they need not match one another exactly.
    const CallbackTimes &t = callbackTimes();
    for (uint32_t i = 0; buckets && i < count && i < AUDIOLIB_CALLBACK_BUCKETS; ++i)
        buckets[i] = t.buckets[i].load(std::memory_order_relaxed);
    if (maxUs)
        *maxUs = t.maxNs.load(std::memory_order_relaxed) / 1000;
    if (maxCpuUs)
        *maxCpuUs = t.maxCpuNs.load(std::memory_order_relaxed) / 1000;
    return AUDIOLIB_CALLBACK_BUCKETS;
}

uint32_t BASS_GetVersion(void) { return succeed(kVersion); }

HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC *proc, void *user)
{
    if (!initialized())
        return 0;
    if (!validFormat(freq, chans))
        return fail(BASS_ERROR_FORMAT, 0u);
    std::shared_ptr<Channel> ch;
    // STREAMPROC_PUSH is a marker compared by value: such a stream gets its audio through
    // BASS_StreamPutData instead of a callback.
    if (proc == STREAMPROC_PUSH)
        ch = std::make_shared<PushStream>(freq, chans, flags);
    else
        ch = std::make_shared<ProcStream>(freq, chans, flags, proc, user);
    return succeed(Registry::instance().addChannel(std::move(ch)));
}

uint32_t BASS_StreamPutData(HSTREAM handle, const void *buffer, uint32_t length)
{
    auto push = lookupAs<PushStream>(handle);
    if (!push) {
        // lookupAs reports the same error for an unknown handle and for a channel of another type;
        // finding the handle in the registry tells them apart and turns the second case into
        // BASS_ERROR_NOTAVAIL.
        if (lastError() == BASS_ERROR_HANDLE && Registry::instance().channel(handle))
            return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1));
        return uint32_t(-1);
    }
    // The end mark travels inside length and has to be cleared before length counts as bytes. A
    // length of zero is valid with a null buffer, so a caller can send the mark alone, even to a
    // stream that has ended.
    const bool end = (length & BASS_STREAMPROC_END) != 0;
    length &= ~BASS_STREAMPROC_END;
    if (!buffer && length > 0)
        return fail(BASS_ERROR_ILLPARAM, uint32_t(-1));
    if (push->ended() && length > 0)
        return fail(BASS_ERROR_ENDED, uint32_t(-1));
    return succeed(push->put(buffer, length, end));
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    if (!initialized())
        return FALSE;
    // There is no type check, so mixers and splitters are freed this way too. A second free of the
    // same handle finds nothing to take and fails.
    auto ch = Registry::instance().takeChannel(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    Channel::release(ch);
    return succeed(TRUE);
}

BOOL BASS_ChannelGetInfo(uint32_t handle, BASS_CHANNELINFO *info)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    ch->info(info);
    return succeed(TRUE);
}

uint32_t BASS_ChannelGetData(uint32_t handle, void *buffer, uint32_t length)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return uint32_t(-1);
    // Answered before the buffer check, as this query needs no buffer. The cap stays one below
    // 0xFFFFFFFF, the failure value.
    if (length == BASS_DATA_AVAILABLE)
        return succeed(uint32_t(std::min<uint64_t>(ch->availableFrames() * ch->frameBytes(), 0xFFFFFFFEu)));
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, uint32_t(-1));
    if (length & 0x80000000u) {
        const uint32_t size = fft::framesForFlag(length);
        if (size == 0)
            return fail(BASS_ERROR_ILLPARAM, uint32_t(-1));
        return readSpectrum(ch, static_cast<float *>(buffer), size);
    }
    const bool asFloat = (length & BASS_DATA_FLOAT) != 0;
    // The low 28 bits are the byte count, with the flags above them. There is no succeed() here:
    // the last error is left to read().
    return ch->read(buffer, length & 0x0FFFFFFFu, asFloat);
}

QWORD BASS_ChannelSeconds2Bytes(uint32_t handle, double pos)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return QWORD(-1);
    if (!(pos >= 0.0) || !std::isfinite(pos))
        return fail(BASS_ERROR_ILLPARAM, QWORD(-1));
    // Rounds down to a whole frame. The small addition makes up for binary rounding: 0.29 s at 100
    // Hz multiplies out to 28.999999999999996, which would otherwise give frame 28 instead of 29.
    return succeed(QWORD(std::floor(pos * ch->freq() + 1e-9)) * ch->frameBytes());
}

double BASS_ChannelBytes2Seconds(uint32_t handle, QWORD pos)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return -1.0;
    return succeed(double(pos / ch->frameBytes()) / double(ch->freq()));
}

BOOL BASS_ChannelSetPosition(uint32_t handle, QWORD pos, uint32_t mode)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    if (!ch->setPosition(pos, mode))
        return FALSE;
    return succeed(TRUE);
}

uint32_t BASS_ChannelFlags(uint32_t handle, uint32_t flags, uint32_t mask)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return uint32_t(-1);
    return succeed(ch->changeFlags(flags, mask));
}

BOOL BASS_ChannelLock(uint32_t handle, BOOL lock)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    if (lock) {
        // The lock is counted: two locks need two unlocks from the same thread. An unlock from a
        // thread that does not hold it changes nothing and gives BASS_ERROR_NOTAVAIL.
        ch->procLock().lock();
        return succeed(TRUE);
    }
    if (!ch->procLock().unlock())
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    return succeed(TRUE);
}

BOOL BASS_ChannelPlay(uint32_t handle, BOOL)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    if (ch->flags() & BASS_STREAM_DECODE)
        return fail(BASS_ERROR_DECODE, FALSE);
    // There is no sound output device behind the core: a playing stream plays nowhere.
    return succeed(TRUE);
}

BOOL BASS_ChannelStop(uint32_t handle)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    if (ch->flags() & BASS_STREAM_DECODE)
        return fail(BASS_ERROR_DECODE, FALSE);
    return succeed(TRUE);
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return BASS_ACTIVE_STOPPED;
    // A channel that exists counts as playing, also after BASS_ChannelStop, which keeps no state.
    return succeed(uint32_t(BASS_ACTIVE_PLAYING));
}

BOOL BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    // Needed before the range checks: NaN < 0 is false, so NaN would pass them.
    if (!std::isfinite(value))
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        if (value < 0.0f)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        ch->volume.store(value);
        return succeed(TRUE);
    case BASS_ATTRIB_MIXER_VOL:
        if (value < 0.0f)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        ch->mixerVolume.store(value);
        return succeed(TRUE);
    case BASS_ATTRIB_MIXER_LATENCY:
        if (value < 0.0f)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        ch->mixerLatency.store(value);
        return succeed(TRUE);
    case BASS_ATTRIB_MIXER_THREADS: // mixing runs on the pulling thread
        return succeed(TRUE);
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
}

BOOL BASS_ChannelGetAttribute(uint32_t handle, uint32_t attrib, float *value)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    if (!value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_FREQ:
        *value = float(ch->freq());
        break;
    case BASS_ATTRIB_VOL:
        *value = ch->volume.load();
        break;
    case BASS_ATTRIB_MIXER_VOL:
        *value = ch->mixerVolume.load();
        break;
    case BASS_ATTRIB_MIXER_LATENCY:
        *value = ch->mixerLatency.load();
        break;
    // Fixed, as BASS_ChannelSetAttribute accepts a thread count but stores none.
    case BASS_ATTRIB_MIXER_THREADS:
        *value = 1.0f;
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return succeed(TRUE);
}

HFX BASS_ChannelSetFX(uint32_t handle, uint32_t type, int priority)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return 0;
    std::shared_ptr<Effect> fx;
    if (type == BASS_FX_BFX_VOLUME)
        fx = std::make_shared<VolumeEffect>(ch->freq(), ch->chans());
    else if (type == BASS_FX_BFX_PEAKEQ)
        fx = std::make_shared<PeakEqEffect>(ch->freq(), ch->chans());
    else
        return fail(BASS_ERROR_ILLTYPE, 0u);
    // The registry and the chain entry share the effect: the parameter calls find it through the
    // registry. The handle has to exist before the entry, which carries it so that removeSub can
    // find the entry again.
    const uint32_t h = Registry::instance().addSub(ch, fx);
    ChainEntry e;
    e.handle = h;
    e.priority = priority;
    e.fx = std::move(fx);
    ch->addChainEntry(std::move(e));
    return succeed(h);
}

BOOL BASS_ChannelRemoveFX(uint32_t handle, HFX fx) { return removeSub(handle, fx, true); }

BOOL BASS_FXSetParameters(HFX handle, const void *params)
{
    auto fx = lookupEffect(handle);
    if (!fx)
        return FALSE;
    if (!fx->setParameters(params))
        return FALSE;
    return succeed(TRUE);
}

BOOL BASS_FXGetParameters(HFX handle, void *params)
{
    auto fx = lookupEffect(handle);
    if (!fx)
        return FALSE;
    if (!fx->getParameters(params))
        return FALSE;
    return succeed(TRUE);
}

HDSP BASS_ChannelSetDSP(uint32_t handle, DSPPROC *proc, void *user, int priority)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return 0;
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    // The null effect is what marks the handle as a DSP for removeSub and lookupEffect. Only the
    // user pointer is stored, so what it points to must live as long as the DSP may run.
    const uint32_t h = Registry::instance().addSub(ch, nullptr);
    ChainEntry e;
    e.handle = h;
    e.priority = priority;
    e.proc = proc;
    e.user = user;
    ch->addChainEntry(std::move(e));
    return succeed(h);
}

BOOL BASS_ChannelRemoveDSP(uint32_t handle, HDSP dsp) { return removeSub(handle, dsp, false); }

uint32_t BASS_FX_GetVersion(void) { return succeed(kVersion); }

} // extern "C"

namespace audiolib {

bool attachSink(uint32_t channel, std::shared_ptr<ChannelSink> sink)
{
    auto ch = lookupChannel(channel);
    if (!ch)
        return false;
    if (!sink)
        return fail(BASS_ERROR_ILLPARAM, false);
    ch->attachSink(std::move(sink));
    return succeed(true);
}

bool detachSink(uint32_t channel, const ChannelSink *sink)
{
    auto ch = lookupChannel(channel);
    if (!ch)
        return false;
    if (!ch->detachSink(sink))
        return fail(BASS_ERROR_HANDLE, false);
    return succeed(true);
}

bool channelFormat(uint32_t channel, BASS_CHANNELINFO *info)
{
    auto ch = lookupChannel(channel);
    if (!ch)
        return false;
    ch->info(info);
    return succeed(true);
}

} // namespace audiolib
