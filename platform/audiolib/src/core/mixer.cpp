// Aims: the mixer's pull over its sources, adding and removing sources, and the lookup of a
// channel's entry in its mixer.
#include "core/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/last_error.h"

namespace audiolib {

Mixer::Mixer(uint32_t freq, uint32_t chans, uint32_t flags) : Channel(freq, chans, flags, BASS_CTYPE_STREAM_MIXER)
{
    sources_.reserve(16);
}

bool Mixer::addSource(const std::shared_ptr<Channel> &ch, uint32_t flags)
{
    if (ch.get() == this)
        return fail(BASS_ERROR_ILLPARAM, false);
    if (!(ch->flags() & BASS_STREAM_DECODE))
        return fail(BASS_ERROR_DECODE, false);
    auto src = std::make_shared<MixerSource>(ch, flags, freq(), chans());
    if (ch->freq() != freq() && !src->resampler)
        return fail(BASS_ERROR_FORMAT, false);
    // The mixer's lock first, then the source's link: the same order as removeSource(), so a
    // concurrent free of the source either finds it here or sees it refused.
    ProcGuard guard(procLock());
    {
        std::lock_guard link(ch->linkMutex);
        if (ch->freed())
            return fail(BASS_ERROR_HANDLE, false);
        if (ch->mixerSource)
            return fail(BASS_ERROR_ALREADY, false);
        ch->mixerSource = src;
        ch->mixer = std::static_pointer_cast<Mixer>(shared_from_this());
    }
    sources_.push_back(std::move(src));
    return true;
}

bool Mixer::removeSource(const Channel *ch)
{
    std::shared_ptr<MixerSource> gone;
    {
        ProcGuard guard(procLock());
        auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto &s) { return s->ch.get() == ch; });
        if (it == sources_.end())
            return false;
        gone = std::move(*it);
        sources_.erase(it);
    }
    std::lock_guard link(gone->ch->linkMutex);
    if (gone->ch->mixerSource == gone) {
        gone->ch->mixerSource.reset();
        gone->ch->mixer.reset();
    }
    return true;
}

bool Mixer::setPosition(uint64_t pos, uint32_t)
{
    if (pos != 0)
        return fail(BASS_ERROR_POSITION, false);
    ProcGuard guard(procLock());
    for (auto &s : sources_)
        s->flush();
    return true;
}

uint32_t Mixer::produce(float *out, uint32_t frames)
{
    // `covered` frames of out hold the sum so far; each source adds there and writes beyond,
    // so no clearing pass is needed and a lone unchanged source is a straight copy.
    uint32_t covered = 0;
    for (auto &s : sources_) {
        if (s->flags.load(std::memory_order_relaxed) & BASS_MIXER_CHAN_PAUSE)
            continue;
        // A source's own volume and its volume in this mixer both scale it here.
        const float vol = s->ch->volume.load(std::memory_order_relaxed) * s->ch->mixerVolume.load(std::memory_order_relaxed);
        covered = std::max(covered, s->mix(out, frames, vol, covered));
    }
    // A non-stop mixer never stalls: it always gives the full length, silent where no source
    // reaches.
    if (flags() & BASS_MIXER_NONSTOP) {
        std::memset(out + size_t(covered) * chans(), 0, sizeof(float) * size_t(frames - covered) * chans());
        return frames;
    }
    return covered;
}

void Mixer::onRelease()
{
    std::vector<std::shared_ptr<MixerSource>> gone;
    {
        ProcGuard guard(procLock());
        gone.swap(sources_);
    }
    for (auto &s : gone) {
        std::lock_guard link(s->ch->linkMutex);
        if (s->ch->mixerSource == s) {
            s->ch->mixerSource.reset();
            s->ch->mixer.reset();
        }
    }
}

std::shared_ptr<MixerSource> mixerSourceOf(const std::shared_ptr<Channel> &ch, std::shared_ptr<Mixer> *mixer)
{
    std::lock_guard link(ch->linkMutex);
    if (!ch->mixerSource) {
        setLastError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    if (mixer)
        *mixer = ch->mixer.lock();
    return ch->mixerSource;
}

} // namespace audiolib
