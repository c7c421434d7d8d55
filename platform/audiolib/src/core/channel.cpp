// Aims: pulling, effect and DSP processing, sinks and the free path shared by all channels.
#include "core/channel.h"

#include <algorithm>
#include <cstring>

#include "common/device_thread.h"
#include "common/last_error.h"
#include "core/effect.h"
#include "core/sample_format.h"

namespace audiolib {

// Turns the float blocks that a derived class makes in produce() into finished audio: pull() has a
// block filled, passes it through the chain and hands the result to the sinks, while read() wraps
// pull() for callers that want bytes in 16-bit or float form. One lock covers both this audio path
// and changes to the chain and sink lists. Callbacks run with that lock held and may change those
// lists in the middle of a walk, so an insertion or erasure bumps a generation counter that the
// walks compare after a callback.
Channel::Channel(uint32_t freq, uint32_t chans, uint32_t flags, uint32_t ctype)
    : freq_(freq), chans_(chans), flags_(flags), ctype_(ctype)
{
    scratch_.resize(size_t(kChunkFrames) * chans);
    scratch16_.resize(size_t(kChunkFrames) * chans);
    chain_.reserve(16);
    sinks_.reserve(4);
}

Channel::~Channel() = default;

void Channel::info(BASS_CHANNELINFO *out) const
{
    std::memset(out, 0, sizeof(*out));
    out->freq = freq_;
    out->chans = chans_;
    out->flags = flags();
    out->ctype = ctype_;
    out->origres = isFloat() ? 32 : 16;
}

uint32_t Channel::changeFlags(uint32_t flags, uint32_t mask)
{
    // Bits that changeableFlags() does not allow are dropped silently. With current flags 0101,
    // requested flags 0010 and an allowed mask of 0011, the result is 0110.
    const uint32_t m = mask & changeableFlags();
    uint32_t cur = flags_.load(std::memory_order_relaxed);
    while (!flags_.compare_exchange_weak(cur, (cur & ~m) | (flags & m), std::memory_order_relaxed)) {
    }
    // A failed exchange reloads cur, so after the loop it holds the value that was replaced and
    // this expression gives the flags just stored.
    return (cur & ~m) | (flags & m);
}

bool Channel::setPosition(uint64_t, uint32_t)
{
    return fail(BASS_ERROR_NOTAVAIL, false);
}

uint32_t Channel::pull(float *out, uint32_t frames, bool nested)
{
    // read() already holds lock_ when it gets here, so the lock has to be recursive.
    ProcGuard guard = nested ? ProcGuard(lock_, std::try_to_lock) : ProcGuard(lock_);
    if (!guard.owns()) {
        // A device thread that finds a source busy plays this block without it.
        if (onDeviceThread())
            countDeviceXrun(AUDIOLIB_XRUN_SOURCE_BUSY);
        return 0;
    }
    if (freed())
        return 0;
    uint32_t done = 0;
    while (done < frames) {
        // A step may not exceed kChunkFrames, because scratch16_ has room for just that many
        // frames. A request for 5000 frames runs as 2048, 2048 and 904.
        const uint32_t want = std::min(frames - done, kChunkFrames);
        float *block = out + size_t(done) * chans_;
        const uint32_t got = produce(block, want);
        if (got > 0) {
            runChain(block, got);
            feedSinks(block, got);
            done += got;
        }
        if (got < want)
            break;
    }
    return done;
}

uint32_t Channel::read(void *out, uint32_t bytes, bool asFloat)
{
    // A device thread never waits: with the channel held elsewhere (being configured, locked by
    // BASS_ChannelLock) this cycle gets nothing and counts as an xrun.
    const bool deviceThread = onDeviceThread();
    ProcGuard guard = deviceThread ? ProcGuard(lock_, std::try_to_lock) : ProcGuard(lock_);
    if (!guard.owns()) {
        countDeviceXrun(AUDIOLIB_XRUN_CHANNEL_BUSY);
        return succeed(0u);
    }
    if (freed())
        return fail(BASS_ERROR_HANDLE, uint32_t(-1));
    const bool floatOut = asFloat || isFloat();
    const uint32_t outFrameBytes = chans_ * (floatOut ? 4u : 2u);
    // Rounds down to whole frames: 4098 bytes of 16-bit stereo give 1024 frames, and at most 4096
    // bytes are written and reported.
    const uint32_t frames = bytes / outFrameBytes;
    uint32_t done = 0;
    const bool direct = floatOut && (reinterpret_cast<uintptr_t>(out) % alignof(float)) == 0;
    if (direct) {
        done = pull(static_cast<float *>(out), frames, false);
    } else {
        auto *dst = static_cast<uint8_t *>(out);
        while (done < frames) {
            const uint32_t want = std::min(frames - done, kChunkFrames);
            const uint32_t got = pull(scratch_.data(), want, false);
            const size_t samples = size_t(got) * chans_;
            if (floatOut) {
                std::memcpy(dst + size_t(done) * outFrameBytes, scratch_.data(), samples * 4);
            } else {
                // scratch16_ can be reused here, since pull() has finished its chain and sink work
                // on this chunk before returning.
                floatToInt16(scratch_.data(), scratch16_.data(), samples);
                std::memcpy(dst + size_t(done) * outFrameBytes, scratch16_.data(), samples * 2);
            }
            done += got;
            if (got < want)
                break;
        }
    }
    // The end is reported only when nothing was produced, so a last partial read still succeeds
    // and the next one fails. A request smaller than one frame gives 0 bytes, not an error.
    if (done == 0 && frames > 0 && ended())
        return fail(BASS_ERROR_ENDED, uint32_t(-1));
    return succeed(done * outFrameBytes);
}

void Channel::runChain(float *buf, uint32_t frames)
{
    const uint64_t gen = chainGen_;
    for (size_t i = 0; i < chain_.size(); ++i) {
        ChainEntry &e = chain_[i];
        if (e.fx) {
            e.fx->process(buf, frames, chans_);
            continue;
        }
        const size_t samples = size_t(frames) * chans_;
        // The callback may insert or erase entries, which can leave e dangling, so nothing reads e
        // once proc has been called.
        const uint32_t handle = e.handle;
        DSPPROC *proc = e.proc;
        void *user = e.user;
        if (isFloat()) {
            proc(handle, handle_, buf, uint32_t(samples * 4), user);
        } else {
            floatToInt16(buf, scratch16_.data(), samples);
            proc(handle, handle_, scratch16_.data(), uint32_t(samples * 2), user);
            int16ToFloat(scratch16_.data(), buf, samples);
        }
        // A callback that changed the chain (removed itself) ends this block's walk.
        if (chainGen_ != gen)
            break;
    }
}

void Channel::feedSinks(const float *buf, uint32_t frames)
{
    if (sinks_.empty())
        return;
    const size_t samples = size_t(frames) * chans_;
    const void *data = buf;
    uint32_t bytes = uint32_t(samples * 4);
    // The conversion is done once, and every sink gets the same 16-bit data. A full stereo chunk
    // is 8192 bytes here, against 16384 as float.
    if (!isFloat()) {
        floatToInt16(buf, scratch16_.data(), samples);
        data = scratch16_.data();
        bytes = uint32_t(samples * 2);
    }
    const uint64_t gen = sinksGen_;
    for (size_t i = 0; i < sinks_.size(); ++i) {
        ChannelSink *sink = sinks_[i].get();
        sink->consume(data, bytes);
        if (sinksGen_ != gen)
            break;
    }
}

void Channel::sweepLeavingEntries()
{
    // The leaving test must come first: DSP entries have a null fx, and they never have leaving
    // set.
    const auto gone = std::remove_if(chain_.begin(), chain_.end(), [](const ChainEntry &e) { return e.leaving && e.fx->atRest(); });
    if (gone != chain_.end()) {
        chain_.erase(gone, chain_.end());
        ++chainGen_;
    }
}

void Channel::addChainEntry(ChainEntry entry)
{
    ProcGuard guard(lock_);
    sweepLeavingEntries();
    entry.seq = chainSeq_++;
    // Stops at the first strictly lower priority, which keeps equal priorities in the order they
    // were added: a new 3 in 5, 3, 3, 1 lands just before the 1.
    auto at = std::find_if(chain_.begin(), chain_.end(),
                           [&](const ChainEntry &e) { return e.priority < entry.priority; });
    chain_.insert(at, std::move(entry));
    ++chainGen_;
}

bool Channel::removeChainEntry(uint32_t handle)
{
    ProcGuard guard(lock_);
    sweepLeavingEntries();
    // Leaving entries carry handle 0, so the test for a nonzero handle keeps a call with 0 from
    // matching one of them.
    auto it = std::find_if(chain_.begin(), chain_.end(), [&](const ChainEntry &e) { return handle && e.handle == handle; });
    if (it == chain_.end())
        return false;
    if (it->fx && it->fx->beginFadeOut()) {
        // Taken off the chain by a later change of it, or with the channel, once at rest.
        it->handle = 0;
        it->leaving = true;
        return true;
    }
    chain_.erase(it);
    ++chainGen_;
    return true;
}

void Channel::attachSink(std::shared_ptr<ChannelSink> sink)
{
    ProcGuard guard(lock_);
    sinks_.push_back(std::move(sink));
    ++sinksGen_;
}

bool Channel::detachSink(const ChannelSink *sink)
{
    ProcGuard guard(lock_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto &s) { return s.get() == sink; });
    if (it == sinks_.end())
        return false;
    sinks_.erase(it);
    ++sinksGen_;
    return true;
}

} // namespace audiolib
