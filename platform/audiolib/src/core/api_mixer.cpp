// Aims: the exported mixer and splitter functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audiolib/mixer.h"
#include "core/api.h"
#include "core/fft.h"
#include "core/mixer.h"
#include "core/sample_format.h"
#include "core/splitter.h"

using namespace audiolib;

namespace {

constexpr uint32_t kVersion = 0x02041100;

// A mixer source and its mixer, with the last error set when the channel feeds none.
struct SourceRef {
    // Holding all three keeps them alive for the length of a call, even if another thread removes
    // the source or frees the mixer meanwhile.
    std::shared_ptr<Channel> ch;
    std::shared_ptr<MixerSource> src;
    std::shared_ptr<Mixer> mixer;
    explicit operator bool() const { return src && mixer; }
};

SourceRef lookupSource(uint32_t handle)
{
    SourceRef r;
    r.ch = lookupChannel(handle);
    if (!r.ch)
        return r;
    r.src = mixerSourceOf(r.ch, &r.mixer);
    if (r.src && !r.mixer) {
        r.src.reset();
        setLastError(BASS_ERROR_HANDLE);
    }
    return r;
}

// The newest `frames` frames of a buffered source, ending `latency` seconds before the newest.
// Returns the frames copied into out.
uint32_t newestBuffered(MixerSource &s, float latency, float *out, uint32_t frames)
{
    // Positions are unsigned frame numbers, hence the test before each subtraction. With newest at
    // 100000, 0.1 s of latency at 48000 Hz and 1024 frames asked, end is 95200 and pos 94176,
    // unless the buffer begins later.
    const uint64_t back = uint64_t(std::llround(double(latency) * s.srcRate));
    const uint64_t newest = s.buffer.end();
    const uint64_t end = newest > back ? newest - back : 0;
    uint64_t pos = std::max(s.buffer.begin(), end > frames ? end - frames : 0);
    // The latency reaches back past everything the buffer still holds.
    if (end <= pos)
        return 0;
    const uint64_t asked = pos;
    const uint32_t n = s.buffer.read(pos, out, uint32_t(end - asked));
    // Overtaken while copying: what was copied is newer, and still a run of recent frames.
    return n;
}

} // namespace

extern "C" {

uint32_t BASS_Mixer_GetVersion(void) { return succeed(kVersion); }

HSTREAM BASS_Mixer_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags)
{
    if (!initialized())
        return 0;
    if (!validFormat(freq, chans))
        return fail(BASS_ERROR_FORMAT, 0u);
    return succeed(Registry::instance().addChannel(std::make_shared<Mixer>(freq, chans, flags)));
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM mixer, uint32_t channel, uint32_t flags)
{
    auto m = lookupAs<Mixer>(mixer);
    if (!m)
        return FALSE;
    auto ch = lookupChannel(channel);
    if (!ch)
        return FALSE;
    if (!m->addSource(ch, flags))
        return FALSE;
    return succeed(TRUE);
}

BOOL BASS_Mixer_ChannelRemove(uint32_t channel)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return FALSE;
    if (!r.mixer->removeSource(r.ch.get()))
        return fail(BASS_ERROR_HANDLE, FALSE);
    return succeed(TRUE);
}

HSTREAM BASS_Mixer_ChannelGetMixer(uint32_t channel)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return 0;
    return succeed(r.mixer->handle());
}

uint32_t BASS_Mixer_ChannelFlags(uint32_t channel, uint32_t flags, uint32_t mask)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return uint32_t(-1);
    const uint32_t changeable = BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_LIMIT | BASS_MIXER_CHAN_NORAMPIN;
    const uint32_t m = mask & changeable;
    uint32_t cur = r.src->flags.load();
    // Mask bits outside the three are ignored, so a mask of 0 just reads the flags. A failed
    // exchange reloads cur, so a concurrent change of another flag is not lost. After success cur
    // still holds the old value, and the returned expression is what was stored.
    while (!r.src->flags.compare_exchange_weak(cur, (cur & ~m) | (flags & m))) {
    }
    return succeed((cur & ~m) | (flags & m));
}

BOOL BASS_Mixer_ChannelSetMatrixEx(uint32_t channel, const void *matrix, float seconds)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return FALSE;
    if (!matrix || !(seconds >= 0.0f) || !std::isfinite(seconds))
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    r.src->requestMatrix(static_cast<const float *>(matrix), seconds);
    return succeed(TRUE);
}

BOOL BASS_Mixer_ChannelSetMatrix(uint32_t channel, const void *matrix)
{
    return BASS_Mixer_ChannelSetMatrixEx(channel, matrix, 0.0f);
}

BOOL BASS_Mixer_ChannelGetMatrix(uint32_t channel, void *matrix)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return FALSE;
    if (!matrix)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    r.src->lastMatrix(static_cast<float *>(matrix));
    return succeed(TRUE);
}

BOOL BASS_Mixer_ChannelSetEnvelope(uint32_t channel, uint32_t type, const BASS_MIXER_NODE *nodes, uint32_t count)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return FALSE;
    // Only volume envelopes pass, with or without the loop bit.
    if ((type & ~BASS_MIXER_ENV_LOOP) != BASS_MIXER_ENV_VOL)
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    if (!nodes)
        count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Positions may repeat but not fall: 0, 100, 100, 200 passes, 0, 200, 100 does not. The
        // whole list is checked before anything is changed.
        if (!std::isfinite(nodes[i].value) || (i > 0 && nodes[i].pos < nodes[i - 1].pos))
            return fail(BASS_ERROR_ILLPARAM, FALSE);
    }
    // This is the mixer's processing lock, not the source channel's: the mix must not run while
    // the envelope is half changed.
    ProcGuard guard(r.mixer->procLock());
    r.src->setEnvelope(nodes, count, (type & BASS_MIXER_ENV_LOOP) != 0);
    return succeed(TRUE);
}

BOOL BASS_Mixer_ChannelGetLevelEx(uint32_t channel, float *levels, float length, uint32_t flags)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return FALSE;
    if (!r.src->buffered)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (!levels || !(length > 0.0f) || !std::isfinite(length))
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    MixerSource &s = *r.src;
    const uint32_t c = s.srcChans;
    const bool rms = (flags & BASS_LEVEL_RMS) != 0;
    // One slot per source channel: the highest absolute sample, or the sum of squares for RMS.
    std::vector<double> acc(c, 0.0);
    uint64_t counted = 0;
    {
        const uint64_t back = uint64_t(std::llround(double(r.ch->mixerLatency.load()) * s.srcRate));
        const uint64_t newest = s.buffer.end();
        const uint64_t end = newest > back ? newest - back : 0;
        // At most two seconds count: a length of 5 at 48000 Hz measures 96000 frames, 0.5 measures
        // 24000. Fractions of a frame are dropped, so a length under one frame measures nothing
        // and gives levels of 0.
        const uint64_t want = uint64_t(std::min<double>(length, 2.0) * s.srcRate);
        uint64_t pos = std::max(s.buffer.begin(), end > want ? end - want : 0);
        // Copied out in pieces, so that the meters never hold up the audio path.
        thread_local std::vector<float> piece;
        piece.resize(size_t(FrameRing::kPiece) * c);
        while (pos < end) {
            const uint32_t got = s.buffer.read(pos, piece.data(), uint32_t(std::min<uint64_t>(FrameRing::kPiece, end - pos)));
            // A read that delivers nothing would otherwise repeat forever; the levels then cover
            // what was read so far.
            if (got == 0)
                break;
            for (uint32_t f = 0; f < got; ++f)
                for (uint32_t k = 0; k < c; ++k) {
                    const double v = piece[size_t(f) * c + k];
                    if (rms)
                        acc[k] += v * v;
                    else
                        acc[k] = std::max(acc[k], std::fabs(v));
                }
            counted += got;
            pos += got;
        }
    }
    // Divides by the frames really read, so a short history does not pull the level down.
    if (rms)
        for (auto &a : acc)
            a = counted ? std::sqrt(a / double(counted)) : 0.0;
    // Mono takes precedence over stereo. Channel values of 0.6 and 0.2 give their average 0.4 for
    // RMS, and the higher 0.6 for peaks.
    if (flags & BASS_LEVEL_MONO) {
        double v = 0.0;
        for (double a : acc)
            v = rms ? v + a / c : std::max(v, a);
        levels[0] = float(v);
    } else if (flags & BASS_LEVEL_STEREO) {
        double l = 0.0, rr = 0.0;
        for (uint32_t k = 0; k < c; ++k) {
            // Even channels count as left, odd ones as right, and each side keeps its loudest, for
            // RMS too: 0.1, 0.5, 0.3, 0.2 gives 0.3 and 0.5. A single channel is copied to both
            // sides.
            double &side = (k % 2 == 0 || c == 1) ? l : rr;
            side = std::max(side, acc[k]);
        }
        if (c == 1)
            rr = l;
        levels[0] = float(l);
        levels[1] = float(rr);
    } else {
        // Here levels needs room for one value per source channel, against one for mono and two
        // for stereo.
        for (uint32_t k = 0; k < c; ++k)
            levels[k] = float(acc[k]);
    }
    return succeed(TRUE);
}

// Copies from the source's history and keeps no read position, so calls in quick succession may
// return the same frames again.
uint32_t BASS_Mixer_ChannelGetData(uint32_t channel, void *buffer, uint32_t length)
{
    SourceRef r = lookupSource(channel);
    if (!r)
        return uint32_t(-1);
    MixerSource &s = *r.src;
    if (!s.buffered)
        return fail(BASS_ERROR_NOTAVAIL, uint32_t(-1));
    const uint32_t c = s.srcChans;
    const uint32_t fb = r.ch->frameBytes();
    const float latency = r.ch->mixerLatency.load();
    if (length == BASS_DATA_AVAILABLE) {
        // Counts the whole history, with no latency taken off, in the channel's own frame size;
        // the cap stays below the failure value 0xFFFFFFFF.
        return succeed(uint32_t(std::min<uint64_t>((s.buffer.end() - s.buffer.begin()) * fb, 0xFFFFFFFEu)));
    }
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, uint32_t(-1));
    thread_local std::vector<float> frames;
    if (length & 0x80000000u) {
        const uint32_t size = fft::framesForFlag(length);
        if (size == 0)
            return fail(BASS_ERROR_ILLPARAM, uint32_t(-1));
        if (frames.size() < size_t(size) * c)
            frames.resize(size_t(size) * c);
        const uint32_t n = newestBuffered(s, latency, frames.data(), size);
        fft::spectrum(frames.data(), n, c, size, static_cast<float *>(buffer));
        return succeed(n * fb);
    }
    // A float channel gives floats even without the flag, a 16-bit one only when asked. A partial
    // frame is dropped: 1001 bytes of 16-bit stereo ask for 250 frames, with the float flag for
    // 125.
    const bool asFloat = (length & BASS_DATA_FLOAT) || r.ch->isFloat();
    const uint32_t outFrameBytes = c * (asFloat ? 4u : 2u);
    const uint32_t want = (length & 0x0FFFFFFFu) / outFrameBytes;
    if (frames.size() < size_t(want) * c)
        frames.resize(size_t(want) * c);
    const uint32_t n = newestBuffered(s, latency, frames.data(), want);
    if (asFloat) {
        std::memcpy(buffer, frames.data(), size_t(n) * c * 4);
    } else {
        std::vector<int16_t> tmp(size_t(n) * c);
        floatToInt16(frames.data(), tmp.data(), tmp.size());
        std::memcpy(buffer, tmp.data(), tmp.size() * 2);
    }
    return succeed(n * outFrameBytes);
}

HSTREAM BASS_Split_StreamCreate(uint32_t channel, uint32_t flags, const int *chanmap)
{
    auto src = lookupChannel(channel);
    if (!src)
        return 0;
    std::vector<int> map;
    if (chanmap) {
        // The list ends at -1 and may repeat or reorder source channels: 1, 0, -1 is valid for a
        // stereo source, 2, -1 is refused. A list without entries is an error, while a null
        // chanmap means no map.
        for (const int *p = chanmap; *p != -1; ++p) {
            if (*p < 0 || uint32_t(*p) >= src->chans() || map.size() >= 32)
                return fail(BASS_ERROR_ILLPARAM, 0u);
            map.push_back(*p);
        }
        if (map.empty())
            return fail(BASS_ERROR_ILLPARAM, 0u);
    }
    std::shared_ptr<SplitGroup> group;
    {
        // Under this lock two first calls at once cannot each create a group; the source's
        // splitters share one. It is released before the group's own mutex is taken.
        std::lock_guard link(src->linkMutex);
        if (!src->splitGroup)
            src->splitGroup = std::make_shared<SplitGroup>(src);
        group = src->splitGroup;
    }
    const uint32_t keep = BASS_STREAM_DECODE | BASS_STREAM_AUTOFREE | BASS_SPLIT_SLAVE | BASS_SPLIT_POS | BASS_SPLIT_LIVE |
                          BASS_SAMPLE_FLOAT;
    // A float source makes the splitter float even when the caller did not ask for it.
    const uint32_t splitFlags = (flags & keep) | (src->flags() & BASS_SAMPLE_FLOAT);
    auto splitter = std::make_shared<Splitter>(group, src->freq(), splitFlags, std::move(map));
    const uint32_t h = Registry::instance().addChannel(splitter);
    {
        std::lock_guard lock(group->mutex);
        group->members.push_back(h);
    }
    return succeed(h);
}

int BASS_Split_StreamGetSplits(uint32_t handle, HSTREAM *splits, uint32_t count)
{
    auto src = lookupChannel(handle);
    if (!src)
        return -1;
    std::shared_ptr<SplitGroup> group;
    {
        std::lock_guard link(src->linkMutex);
        group = src->splitGroup;
    }
    if (!group)
        return succeed(0);
    std::lock_guard lock(group->mutex);
    const auto &m = group->members;
    // A null array only asks for the number; otherwise at most count handles are copied and the
    // number copied is returned.
    if (!splits)
        return succeed(int(m.size()));
    const uint32_t n = std::min<uint32_t>(count, uint32_t(m.size()));
    std::copy(m.begin(), m.begin() + n, splits);
    return succeed(int(n));
}

BOOL BASS_Split_StreamReset(uint32_t handle)
{
    auto ch = lookupChannel(handle);
    if (!ch)
        return FALSE;
    // A plain cast, as lookupAs would set an error for a source. A splitter that has splitters of
    // its own is only reset itself.
    if (auto s = std::dynamic_pointer_cast<Splitter>(ch)) {
        s->resetToNewest();
        return succeed(TRUE);
    }
    // A source: reset all of its splitters.
    std::shared_ptr<SplitGroup> group;
    {
        std::lock_guard link(ch->linkMutex);
        group = ch->splitGroup;
    }
    if (!group)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // Copied so that no reset runs with the group mutex held; a handle no longer in the registry
    // gives null below and is skipped.
    std::vector<uint32_t> members;
    {
        std::lock_guard lock(group->mutex);
        members = group->members;
    }
    for (uint32_t h : members)
        if (auto s = std::dynamic_pointer_cast<Splitter>(Registry::instance().channel(h)))
            s->resetToNewest();
    return succeed(TRUE);
}

uint32_t BASS_Split_StreamGetSource(HSTREAM handle)
{
    auto s = lookupAs<Splitter>(handle);
    if (!s)
        return 0;
    return succeed(s->group()->sourceHandle());
}

int BASS_Split_StreamGetAvailable(HSTREAM handle)
{
    auto s = lookupAs<Splitter>(handle);
    if (!s)
        return -1;
    // Capped at the largest int, as a larger value could turn negative and read like the failure
    // value -1.
    return succeed(int(std::min<uint64_t>(s->unreadFrames() * s->frameBytes(), 0x7FFFFFFF)));
}

BOOL AUDIOLIB_Split_StreamResetPast(HSTREAM handle, uint32_t frames)
{
    auto s = lookupAs<Splitter>(handle);
    if (!s)
        return FALSE;
    s->resetPastNewest(frames);
    return succeed(TRUE);
}

BOOL AUDIOLIB_Split_StreamResetBack(HSTREAM handle, uint32_t frames)
{
    auto s = lookupAs<Splitter>(handle);
    if (!s)
        return FALSE;
    s->resetBeforeNewest(frames);
    return succeed(TRUE);
}

BOOL AUDIOLIB_Split_StreamDropLeadSilence(HSTREAM handle)
{
    auto s = lookupAs<Splitter>(handle);
    if (!s)
        return FALSE;
    s->dropLeadSilence();
    return succeed(TRUE);
}

int AUDIOLIB_Split_StreamCatchUp(HSTREAM handle)
{
    auto s = lookupAs<Splitter>(handle);
    if (!s)
        return -1;
    // Acts on the whole group, not only on the splitter whose handle is given.
    return succeed(int(std::min<uint64_t>(s->group()->catchUp(), 0x7FFFFFFF)));
}

} // extern "C"
