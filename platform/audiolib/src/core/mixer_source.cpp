// Aims: default matrices, resampling, envelopes, matrix fades and the buffered output of a
// mixer source.
#include "core/mixer_source.h"

#include "common/device_thread.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audiolib {

// Brings one source to its mixer's rate and channel layout and adds it to the mix buffer. mix()
// drives it: it takes a waiting matrix, measures the queue of a live source, then pulls through
// pullSource(), either straight to the output or by way of the resampler and a fifo. For live
// sources watchQueue() settles on a target queue; after that holdLatency() schedules drops of
// backlog and followClock() steers the resampling ratio. Frames dropped on the way are added to
// one process-wide counter. A matrix from requestMatrix() waits under its own mutex until a mix
// takes it.
std::atomic<uint64_t> &droppedLiveFrames()
{
    static std::atomic<uint64_t> count{0};
    return count;
}

// Returns n rows of c gains, row by row. Mono goes to the first two outputs at full gain; a
// fold-down happens only when asked for, to one or two outputs, from a layout listed below. The
// rest maps channel i to channel i, which leaves surplus outputs silent and surplus inputs
// unheard.
std::vector<float> defaultMatrix(uint32_t n, uint32_t c, bool downmix)
{
    std::vector<float> m(size_t(n) * c, 0.0f);
    auto at = [&](uint32_t row, uint32_t col) -> float & { return m[size_t(row) * c + col]; };
    if (c == 1) {
        at(0, 0) = 1.0f;
        if (n >= 2)
            at(1, 0) = 1.0f;
        return m;
    }
    if (downmix && n < c && n <= 2) {
        constexpr float k = 0.70710678f;
        // Left and right rows of the fold-down to stereo, before normalising.
        std::vector<float> left(c, 0.0f), right(c, 0.0f);
        bool known = true;
        switch (c) {
        case 2:
            left[0] = 1.0f;
            right[1] = 1.0f;
            break;
        case 4: // front L, R, back L, R
            left[0] = 1.0f; left[2] = k;
            right[1] = 1.0f; right[3] = k;
            break;
        case 6: // 5.1: FL FR C LFE BL BR
            left[0] = 1.0f; left[2] = k; left[4] = k;
            right[1] = 1.0f; right[2] = k; right[5] = k;
            break;
        case 8: // 7.1: FL FR C LFE BL BR SL SR
            left[0] = 1.0f; left[2] = k; left[4] = k; left[6] = k;
            right[1] = 1.0f; right[2] = k; right[5] = k; right[7] = k;
            break;
        default:
            known = false;
        }
        if (known) {
            // Left and right rows have the same sum, so one divisor serves both. For 5.1 it is 1 +
            // 2 * 0.7071 = 2.414, which gives the front a gain of 0.414 and the centre and back
            // 0.293; full scale in every channel then still adds up to no more than 1.
            float sum = 0.0f;
            for (float v : left)
                sum += v;
            for (uint32_t i = 0; i < c; ++i) {
                left[i] /= sum;
                right[i] /= sum;
            }
            if (n == 2) {
                for (uint32_t i = 0; i < c; ++i) {
                    at(0, i) = left[i];
                    at(1, i) = right[i];
                }
            } else {
                // A single output takes the mean of the two folded rows, so stereo becomes half
                // left plus half right.
                for (uint32_t i = 0; i < c; ++i)
                    at(0, i) = 0.5f * (left[i] + right[i]);
            }
            return m;
        }
    }
    for (uint32_t i = 0; i < std::min(n, c); ++i)
        at(i, i) = 1.0f;
    return m;
}

// The initialisers read the member ch, as the parameter has been moved from. That relies on ch
// being declared ahead of the members computed from it. ratio is output frames per input frame.
MixerSource::MixerSource(std::shared_ptr<Channel> channel, uint32_t f, uint32_t rate, uint32_t chans)
    : ch(std::move(channel)), flags(f), srcChans(ch->chans()), srcRate(ch->freq()), mixChans(chans), mixRate(rate),
      ratio(double(rate) / double(ch->freq())), liveRatio_(ratio), clockSync_((f & BASS_MIXER_CHAN_CLOCKSYNC) != 0),
      live_(clockSync_ || (ch->ctype() == BASS_CTYPE_STREAM_SPLIT && (ch->flags() & BASS_SPLIT_LIVE) != 0))
{
    gain = defaultMatrix(mixChans, srcChans, (f & BASS_MIXER_CHAN_DOWNMIX) != 0);
    fadeFrom = gain;
    lastSet_ = gain;
    requested_ = gain;
    updateIdentity();
    // When upsampling, the input block shrinks so that its output stays near kChunkFrames: at a
    // ratio of 2 half as many frames are pulled at a time.
    const uint32_t inFrames = ratio > 1.0 ? std::max<uint32_t>(1, uint32_t(kChunkFrames / ratio)) : kChunkFrames;
    in.resize(size_t(inFrames) * srcChans);
    const uint32_t outFrames = uint32_t(std::ceil(inFrames * ratio)) + 64;
    resampled.resize(size_t(outFrames) * srcChans);
    // Room for a call's output and whatever the resampler releases beyond it: the fifo never
    // grows on the pull path.
    fifo.reset(2 * (kChunkFrames + outFrames) + 1024, srcChans);
    // A clock-following source needs the resampler even at equal rates, because followClock()
    // varies the ratio around the nominal one.
    if (srcRate != mixRate || clockSync_) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        soxr_error_t err = nullptr;
        if (clockSync_) {
            // Variable rate: made for the largest input/output ratio it will be set to.
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, SOXR_VR);
            resampler = soxr_create(double(srcRate) / mixRate * (1.0 + 2 * kMaxClockCorrection), 1.0, srcChans, &err,
                                    &io, &q, &rt);
            if (!err)
                err = soxr_set_io_ratio(resampler, double(srcRate) / mixRate, 0);
        } else {
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            resampler = soxr_create(srcRate, mixRate, srcChans, &err, &io, &q, &rt);
        }
        // After a failure the null resampler tells Mixer::addSource() to refuse a source of
        // another rate. At equal rates the source still plays, through pullAndMix() and without
        // following the clock.
        if (err) {
            if (resampler)
                soxr_delete(resampler);
            resampler = nullptr;
        }
    }
    if (live_)
        fadeOld_.resize(size_t(std::max(1.0, std::ceil(kDropFadeSeconds * srcRate))) * srcChans);
    buffered = (f & BASS_MIXER_CHAN_BUFFER) != 0;
    if (buffered)
        buffer.reset(srcRate * 2 + 32768, srcChans);
}

MixerSource::~MixerSource()
{
    if (resampler)
        soxr_delete(resampler);
}

// m holds mixChans * srcChans gains, row by row. They apply at once, or are approached from the
// present gains when seconds is above 0.
void MixerSource::setMatrix(const float *m, double seconds)
{
    const size_t count = size_t(mixChans) * srcChans;
    if (seconds > 0.0) {
        // Start from the gains in force right now, mid-fade included.
        if (fadeLength > 0) {
            // A gain caught a quarter of the way from 0 to 1 restarts from 0.25. This has to
            // happen before gain is replaced below, since it needs the old goal.
            const float t = float(double(fadePos) / double(fadeLength));
            for (size_t i = 0; i < count; ++i)
                fadeFrom[i] = fadeFrom[i] + (gain[i] - fadeFrom[i]) * t;
        } else {
            fadeFrom = gain;
        }
        fadeLength = uint64_t(seconds * mixRate);
        fadePos = 0;
        // A fade shorter than one mixer frame truncates to length 0 and applies at once.
        if (fadeLength == 0)
            fadeFrom.assign(m, m + count);
    } else {
        fadeLength = 0;
        fadePos = 0;
    }
    gain.assign(m, m + count);
    // Has to follow the changes to gain and fadeLength, as it judges by both.
    updateIdentity();
}

// Only the latest request counts: a second one before the next mix replaces the first together
// with its fade time. lastMatrix() reports it from here on, whether or not a mix has taken it yet.
void MixerSource::requestMatrix(const float *m, double seconds)
{
    std::lock_guard lock(requestMutex_);
    requested_.assign(m, m + lastSet_.size());
    lastSet_ = requested_;
    requestedSeconds_ = seconds;
    requestPending_.store(true, std::memory_order_release);
}

void MixerSource::lastMatrix(float *out)
{
    std::lock_guard lock(requestMutex_);
    std::copy(lastSet_.begin(), lastSet_.end(), out);
}

void MixerSource::takeRequestedMatrix()
{
    std::unique_lock lock(requestMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return; // being set right now: taken at the next mix
    setMatrix(requested_.data(), requestedSeconds_);
    // Cleared while the lock is still held. Cleared later, it could wipe out the flag of a request
    // that came in between.
    requestPending_.store(false, std::memory_order_relaxed);
}

// identity_ holds only while the matrix is exactly the unit matrix and no fade runs. Mixing then
// skips the matrix and may even pull straight into the output.
void MixerSource::updateIdentity()
{
    identity_ = false;
    if (mixChans != srcChans || fadeLength != 0)
        return;
    for (uint32_t o = 0; o < mixChans; ++o)
        for (uint32_t i = 0; i < srcChans; ++i)
            if (gain[size_t(o) * srcChans + i] != (o == i ? 1.0f : 0.0f))
                return;
    identity_ = true;
}

// Restarts the envelope at position 0 with the next frame pulled. The nodes need ascending
// positions, because applyEnvelope() searches them forwards.
void MixerSource::setEnvelope(const BASS_MIXER_NODE *nodes, uint32_t count, bool loop)
{
    envelope.assign(nodes, nodes + count);
    envelopeLoop = loop;
    envelopePos = 0;
    envelopeCursor = 0;
}

// Forgets all that was derived from earlier data, the resampler's history included, so a live
// source settles anew. The values -1 and 1e9 stand for "not measured yet" and are tested as such
// in watchQueue().
void MixerSource::flush()
{
    fifo.clear();
    if (resampler) {
        soxr_clear(resampler);
        if (clockSync_)
            soxr_set_io_ratio(resampler, double(srcRate) / mixRate, 0);
    }
    liveRatio_ = ratio;
    elapsed_ = 0.0;
    smoothed_ = -1.0;
    lowest_ = 1e9;
    target_ = -1.0;
    integral_ = 0.0;
    lowTarget_ = -1.0;
    jitterRaise_ = 0.0;
    settleSum_ = settleTime_ = 0.0;
    windowLow_ = 1e9;
    windowTime_ = 0.0;
    dropPending_ = 0;
    fadeOldFrames_ = fadeOldPos_ = 0;
    clockCorrection.store(0.0, std::memory_order_relaxed);
}

void MixerSource::watchQueue(uint32_t frames)
{
    const double dt = double(frames) / mixRate;
    // Seconds of sound waiting, each queue at its own rate: 2400 source frames at 48000 Hz plus
    // 441 fifo frames at 44100 Hz make 0.06 s.
    const double queued = double(ch->availableFrames()) / srcRate + double(fifo.size()) / mixRate;
    elapsed_ += dt;
    // The first reading is taken as it is. The factor is capped at 1 so that a pull longer than
    // kQueueSmoothing lands on the reading and not past it.
    smoothed_ = smoothed_ < 0.0 ? queued : smoothed_ + (queued - smoothed_) * std::min(1.0, dt / kQueueSmoothing);
    queueSeconds.store(smoothed_, std::memory_order_relaxed);
    // What this pull leaves queued: a puller taking long blocks needs that much more.
    const double left = queued - dt;
    if (elapsed_ < kSettleSeconds) {
        // The long fills with which an output starts its buffer are no measure of its steady
        // blocks, nor is what a live splitter counted before its first read moved it to the newest
        // data: the queue settles from the end of the first quarter on.
        if (elapsed_ > kSettleSeconds / 4 && dt <= kSteadyPullSeconds) {
            lowest_ = std::min(lowest_, left);
            settleSum_ += queued * dt;
            settleTime_ += dt;
        }
        return;
    }
    // Runs once, at the first pull after settling, and fixes the targets until flush() or a
    // shortfall changes them.
    if (target_ < 0.0) {
        if (lowest_ > 1e8)
            lowest_ = left;
        // The mean is weighted by pull length, so a few short pulls do not count as much as long
        // ones.
        if (settleTime_ > 0.0)
            smoothed_ = settleSum_ / settleTime_;
        // Only a clock-following source can build up a queue by changing its rate, so others get
        // no raise. A lowest reading 2 ms short of kQueueCushion asks for 2 ms more, within
        // kMaxCushionRaise.
        const double raise = clockSync_ ? std::clamp(kQueueCushion - lowest_, 0.0, kMaxCushionRaise) : 0.0;
        // A queue that never ran low while settling holds a backlog from the start (an output
        // that took a while to start pulling): that much is not kept.
        const double backlog = std::max(0.0, lowest_ - kMaxSettledLow);
        // A backlog puts both targets below what was measured. That gap is what holdLatency() then
        // sees as excess.
        target_ = smoothed_ + raise - backlog;
        lowTarget_ = std::max(0.0, lowest_ + raise - backlog);
    }
    // Goes before followClock(): a drop scheduled here is already taken off smoothed_, so the
    // clock correction does not chase the same frames.
    holdLatency(left, dt);
    if (clockSync_ && resampler)
        followClock(dt, frames);
}

// Works on the lowest reading of a window, since a single low reading shows that the queue was
// needed. No new drop is scheduled while one is waiting.
void MixerSource::holdLatency(double left, double dt)
{
    windowLow_ = std::min(windowLow_, left);
    windowTime_ += dt;
    if (windowTime_ < kBacklogWindow)
        return;
    // The whole window stayed above the target by more than two pulls: a backlog, not jitter.
    const double excess = windowLow_ - lowTarget_;
    windowLow_ = 1e9;
    windowTime_ = 0.0;
    if (excess <= 2 * dt + kBacklogMargin || dropPending_ > 0)
        return;
    // An excess of 0.1 s at 48000 Hz schedules 4800 frames. The drop itself happens in the next
    // pullSource().
    dropPending_ = uint64_t(excess * srcRate);
    smoothed_ -= excess;
}

void MixerSource::dropBacklog()
{
    uint64_t left = dropPending_;
    dropPending_ = 0;
    // The frames that would have come next are played fading out under the ones after the gap.
    const uint32_t fadeCap = uint32_t(fadeOld_.size() / srcChans);
    // These frames count towards the drop, as they take up no time of their own in the output.
    // With 4800 to drop and room for 240, the loop below discards the other 4560, using in as
    // scratch space.
    fadeOldFrames_ = ch->pull(fadeOld_.data(), uint32_t(std::min<uint64_t>(fadeCap, left)), true);
    fadeOldPos_ = 0;
    uint64_t dropped = fadeOldFrames_;
    left -= std::min<uint64_t>(left, fadeOldFrames_);
    const uint32_t inCap = uint32_t(in.size() / srcChans);
    while (left > 0) {
        const uint32_t want = uint32_t(std::min<uint64_t>(left, inCap));
        const uint32_t got = ch->pull(in.data(), want, true);
        dropped += got;
        left -= got;
        // The source has run out, so the rest of the drop is given up.
        if (got < want)
            break;
    }
    droppedLiveFrames().fetch_add(dropped, std::memory_order_relaxed);
}

uint32_t MixerSource::pullSource(float *dst, uint32_t frames)
{
    if (dropPending_ > 0)
        dropBacklog();
    const uint32_t got = ch->pull(dst, frames, true);
    const uint32_t c = srcChans;
    for (uint32_t f = 0; f < got && fadeOldPos_ < fadeOldFrames_; ++f, ++fadeOldPos_) {
        // With 3 old frames the new signal's share is 0.25, 0.5 and 0.75, so neither end of the
        // fade repeats a plain frame. fadeOldPos_ carries the fade over into later pulls when this
        // one is short.
        const float t = float(fadeOldPos_ + 1) / float(fadeOldFrames_ + 1);
        const float *old = fadeOld_.data() + size_t(fadeOldPos_) * c;
        float *x = dst + size_t(f) * c;
        for (uint32_t k = 0; k < c; ++k)
            x[k] = old[k] + (x[k] - old[k]) * t;
    }
    return got;
}

// A queue above target gives a positive correction, which raises the input taken per output frame
// and so drains the queue; a queue below target does the opposite.
void MixerSource::followClock(double dt, uint32_t frames)
{
    const double error = smoothed_ - target_;
    // Proportional-integral, the integral held within what the correction may reach.
    integral_ = std::clamp(integral_ + error * dt, -kMaxClockCorrection / kIntegralGain, kMaxClockCorrection / kIntegralGain);
    const double correction =
        std::clamp(kProportionalGain * error + kIntegralGain * integral_, -kMaxClockCorrection, kMaxClockCorrection);
    clockCorrection.store(correction, std::memory_order_relaxed);
    const double io = double(srcRate) / mixRate * (1.0 + correction);
    // The last argument spreads the change over this call's output frames, so the pitch glides and
    // does not step. A correction of 0.001 at equal rates takes 1001 input frames for 1000 output
    // frames.
    soxr_set_io_ratio(resampler, io, frames);
    // refill() sizes its pulls by this ratio, so it has to follow the resampler's.
    liveRatio_ = 1.0 / io;
}

// Scales frames in place at the source's rate. Positions count bytes of the source channel, hence
// the step of frameBytes() per frame.
void MixerSource::applyEnvelope(float *frames, uint32_t count)
{
    if (envelope.empty())
        return;
    const uint64_t fb = ch->frameBytes();
    const uint64_t last = envelope.back().pos;
    for (uint32_t f = 0; f < count; ++f) {
        uint64_t pos = envelopePos;
        // Position last wraps to 0, so a looping envelope passes from just before its last node to
        // its start.
        if (envelopeLoop && last > 0)
            pos %= last;
        float v;
        if (pos <= envelope.front().pos) {
            v = envelope.front().value;
            envelopeCursor = 0;
        } else if (pos >= last) {
            v = envelope.back().value;
        } else {
            // The cursor remembers the segment of the previous frame, which keeps the search
            // short. It starts over when a loop has put the position behind it.
            if (envelopeCursor >= envelope.size() - 1 || envelope[envelopeCursor].pos > pos)
                envelopeCursor = 0;
            // Ends in range because pos is below the last node's position here. Stepping past
            // nodes at or before pos also leaves b.pos above pos, so the division below never has
            // a zero divisor.
            while (envelope[envelopeCursor + 1].pos <= pos)
                ++envelopeCursor;
            const auto &a = envelope[envelopeCursor];
            const auto &b = envelope[envelopeCursor + 1];
            // Between nodes of 1.0 at 0 and 0.0 at 800, position 200 gives t = 0.25 and a gain of
            // 0.75.
            const double t = double(pos - a.pos) / double(b.pos - a.pos);
            v = float(a.value + (b.value - a.value) * t);
        }
        float *x = frames + size_t(f) * srcChans;
        for (uint32_t c = 0; c < srcChans; ++c)
            x[c] *= v;
        envelopePos += fb;
    }
}

// Pulls and resamples until the fifo holds the frames asked for. It ends early when the source
// comes back short or the fifo has no room, and the caller mixes what there is.
void MixerSource::refill(uint32_t frames)
{
    const uint32_t target = frames;
    const uint32_t inCap = uint32_t(in.size() / srcChans);
    while (fifo.size() < target) {
        const uint32_t need = target - fifo.size();
        const uint32_t room = fifo.space() > 64 ? fifo.space() - 64 : 0;
        // The extra frame makes up for rounding: 480 frames missing at a ratio of 2 ask for 241.
        // The last bound keeps the output within the fifo's room.
        const uint32_t want =
            std::min<uint32_t>({uint32_t(std::ceil(need / liveRatio_)) + 1, inCap, uint32_t(room / liveRatio_)});
        if (want == 0)
            break;
        const uint32_t got = pullSource(in.data(), want);
        if (got == 0)
            break;
        // Stored ahead of the envelope, matrix and volume, so readers of the buffer get the
        // source's own signal.
        if (buffered)
            buffer.write(in.data(), got);
        applyEnvelope(in.data(), got);
        size_t consumed = 0;
        const size_t outCap = resampled.size() / srcChans;
        // One call may take only part of the input, so it repeats until all is consumed. A call
        // that neither takes nor gives anything ends the loop, which could otherwise spin.
        while (consumed < got) {
            size_t idone = 0, odone = 0;
            soxr_process(resampler, in.data() + consumed * srcChans, got - consumed, &idone, resampled.data(),
                         outCap, &odone);
            // The fifo has room for more than a call's output (see the constructor).
            fifo.push(resampled.data(), uint32_t(odone), true);
            consumed += idone;
            if (idone == 0 && odone == 0)
                break;
        }
        if (got < want)
            break;
    }
}

// The first covered frames of out hold a sum to add to; beyond them out is undefined and gets
// overwritten. Returns the frames delivered, which may be fewer than asked.
uint32_t MixerSource::mix(float *out, uint32_t frames, float volume, uint32_t covered)
{
    if (requestPending_.load(std::memory_order_acquire))
        takeRequestedMatrix();
    // Measured before anything is pulled, as watchQueue() subtracts this call's length from the
    // queue itself.
    if (live_)
        watchQueue(frames);
    uint32_t got;
    if (resampler) {
        refill(frames);
        got = mixFromFifo(out, frames, volume, covered);
    } else {
        got = pullAndMix(out, frames, volume, covered);
    }
    if (live_ && got < frames && !tlsShortReadsPlayOn)
        coverShortfall(frames, frames - got);
    return got;
}

void MixerSource::coverShortfall(uint32_t frames, uint32_t missing)
{
    // Only a settled route's steady pulls count: a start-up fill may well ask for more than waits.
    const double dt = double(missing) / mixRate;
    if (target_ < 0.0 || double(frames) / mixRate > kSteadyPullSeconds || jitterRaise_ >= kMaxJitterRaise)
        return;
    // The servers' jitter is more than the target covered: what arrives late is played late
    // from now on (the queue grew by the gap), so the target keeps it, up to a bound.
    const double raise = std::min(dt + kQueueCushion, kMaxJitterRaise - jitterRaise_);
    jitterRaise_ += raise;
    // Both targets rise together. With lowTarget_ left behind, holdLatency() would take the longer
    // queue for a backlog and drop it.
    target_ += raise;
    lowTarget_ += raise;
}

uint32_t MixerSource::pullAndMix(float *out, uint32_t frames, float volume, uint32_t covered)
{
    const uint32_t inCap = uint32_t(in.size() / srcChans);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = std::min(frames - done, inCap);
        float *y = out + size_t(done) * mixChans;
        // Nothing to add to and nothing to change: the source's frames are the output.
        const bool direct = identity_ && volume == 1.0f && covered <= done;
        float *dst = direct ? y : in.data();
        const uint32_t got = pullSource(dst, want);
        if (got == 0)
            break;
        if (buffered)
            buffer.write(dst, got);
        applyEnvelope(dst, got);
        // covered counts from the start of out, mixSpan() from the start of its span: with 700
        // covered and 512 done, 188 frames are added to and the rest written.
        if (!direct)
            mixSpan(dst, y, got, volume, covered > done ? covered - done : 0);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

uint32_t MixerSource::mixFromFifo(float *out, uint32_t frames, float volume, uint32_t covered)
{
    const uint32_t k = std::min(frames, fifo.size());
    uint32_t done = 0;
    // Takes a second turn when the waiting frames wrap around the end of the fifo's storage.
    while (done < k) {
        uint32_t span = 0;
        const float *x = fifo.headSpan(span);
        span = std::min(span, k - done);
        mixSpan(x, out + size_t(done) * mixChans, span, volume, covered > done ? covered - done : 0);
        // Popped only after mixing, since x points into the fifo.
        fifo.pop(nullptr, span);
        done += span;
    }
    return k;
}

// covered may exceed count. Source frames and output frames match one to one here; only the
// channels differ.
void MixerSource::mixSpan(const float *x, float *y, uint32_t count, float volume, uint32_t covered)
{
    const uint32_t n = mixChans, c = srcChans;
    if (identity_ && volume == 1.0f) {
        const uint32_t add = std::min(covered, count);
        for (size_t i = 0, samples = size_t(add) * n; i < samples; ++i)
            y[i] += x[i];
        if (count > add)
            std::memcpy(y + size_t(add) * n, x + size_t(add) * n, sizeof(float) * size_t(count - add) * n);
        return;
    }
    // Clearing the part without a sum lets the loops below add everywhere.
    if (count > covered)
        std::memset(y + size_t(covered) * n, 0, sizeof(float) * size_t(count - covered) * n);
    uint32_t f = 0;
    // A running fade: gains move from fadeFrom to gain frame by frame.
    for (; f < count && fadeLength != 0; ++f) {
        // A fade over 4 frames uses shares of 0, 0.25, 0.5 and 0.75; the next frame has the plain
        // gains. Position and length live in the object, so a fade runs on across spans and calls.
        const float t = fadePos >= fadeLength ? 1.0f : float(double(fadePos) / double(fadeLength));
        const float *xf = x + size_t(f) * c;
        float *yf = y + size_t(f) * n;
        for (uint32_t o = 0; o < n; ++o) {
            float acc = 0.0f;
            for (uint32_t i = 0; i < c; ++i) {
                const size_t gi = size_t(o) * c + i;
                acc += (fadeFrom[gi] + (gain[gi] - fadeFrom[gi]) * t) * xf[i];
            }
            yf[o] += acc * volume;
        }
        if (++fadePos >= fadeLength) {
            fadeLength = 0;
            fadePos = 0;
            // A fade that ends on the unit matrix opens the copying path from the next span on.
            updateIdentity();
        }
    }
    // The plain gains for the rest of the span.
    x += size_t(f) * c;
    y += size_t(f) * n;
    count -= f;
    const float *g = gain.data();
    if (n == 2 && c == 2) {
        // Volume is folded into the four gains once, which saves a multiplication per sample in
        // the stereo case.
        const float g00 = g[0] * volume, g01 = g[1] * volume, g10 = g[2] * volume, g11 = g[3] * volume;
        for (uint32_t i = 0; i < count; ++i) {
            const float l = x[2 * i], r = x[2 * i + 1];
            y[2 * i] += g00 * l + g01 * r;
            y[2 * i + 1] += g10 * l + g11 * r;
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const float *xf = x + size_t(i) * c;
        float *yf = y + size_t(i) * n;
        for (uint32_t o = 0; o < n; ++o) {
            float acc = 0.0f;
            const float *row = g + size_t(o) * c;
            for (uint32_t j = 0; j < c; ++j)
                acc += row[j] * xf[j];
            yf[o] += acc * volume;
        }
    }
}

} // namespace audiolib
