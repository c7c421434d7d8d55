// Aims: gain and RBJ peaking biquads, with parameter hand-over that never blocks the audio path.
#include "core/effects.h"

#include <algorithm>
#include <cmath>

#include "common/last_error.h"

namespace audiolib {

namespace {
// Applies gain or peaking filters in place to interleaved float blocks, and glides between
// settings so that a change does not step the signal. Setters store checked parameters under a
// mutex and raise a dirty flag; process() only tries that mutex and, when it is busy, carries on
// with its old settings and tries again at the next block. Everything that describes the sound in
// progress, such as current gains, filter states and the frames left in a glide, is left to
// process() alone.
uint32_t channelMask(int lChannel)
{
    // 0 and BASS_BFX_CHANALL address every channel, otherwise bit i stands for channel i.
    return (lChannel == 0 || lChannel == BASS_BFX_CHANALL) ? ~0u : uint32_t(lChannel);
}
} // namespace

// The ramp is at least one frame long, as process() divides by rampFrames_.
VolumeEffect::VolumeEffect(uint32_t freq, uint32_t chans)
    : chans_(chans), rampFrames_(std::max<uint32_t>(1, uint32_t(std::lround(kVolumeRampSeconds * freq))))
{
    current_.fill(1.0f);
    target_.fill(1.0f);
}

void VolumeEffect::process(float *frames, uint32_t count, uint32_t chans)
{
    if (dirty_.load(std::memory_order_acquire)) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock.owns_lock()) {
            const uint32_t mask = channelMask(params_.lChannel);
            // Channels outside the mask aim at unity: with lChannel 1 and fVolume 0.5, channel 0
            // goes to 0.5 and the others to 1.
            for (uint32_t c = 0; c < kMaxChans; ++c)
                target_[c] = (mask & (1u << c)) ? params_.fVolume : 1.0f;
            // Cleared while the mutex is held. A setter stores its values and raises the flag
            // under the same mutex, so an update cannot slip in between the copy and this store
            // and get lost.
            dirty_.store(false, std::memory_order_relaxed);
            // Settings made before the first block apply at once, because there is no earlier
            // output to glide from.
            if (!started_) {
                current_ = target_;
                rampLeft_ = 0;
            } else {
                // From the gain in use, also when a ramp is still under way.
                rampLeft_ = rampFrames_;
                // With 500 ramp frames, going from 1.0 to 0.5 moves the gain by -0.001 a frame. A
                // first block of 200 frames ends at about 0.8 with 300 frames left.
                for (uint32_t c = 0; c < kMaxChans; ++c)
                    step_[c] = (target_[c] - current_[c]) / float(rampFrames_);
            }
            unity_ = rampLeft_ == 0;
            uniform_ = true;
            for (uint32_t c = 0; c < kMaxChans; ++c) {
                // Both ends must be 1 on every channel, otherwise a ramp towards unity would be
                // skipped by the early return below.
                unity_ = unity_ && current_[c] == 1.0f && target_[c] == 1.0f;
                uniform_ = uniform_ && target_[c] == target_[0];
            }
        }
    }
    started_ = true;
    if (unity_ || count == 0)
        return;
    const uint32_t nc = std::min(chans, kMaxChans);
    uint32_t f = 0;
    if (rampLeft_ > 0) {
        const uint32_t n = std::min(rampLeft_, count);
        for (; f < n; ++f) {
            float *x = frames + size_t(f) * chans;
            for (uint32_t c = 0; c < nc; ++c) {
                current_[c] += step_[c];
                x[c] *= current_[c];
            }
        }
        rampLeft_ -= n;
        if (rampLeft_ == 0) {
            // Land exactly on the target, free of rounding in the steps.
            current_ = target_;
            unity_ = true;
            for (uint32_t c = 0; c < kMaxChans; ++c)
                unity_ = unity_ && current_[c] == 1.0f;
            if (unity_)
                return;
        } else {
            return;
        }
    }
    // The ramp is over here, so current_ equals target_ and channel 0 speaks for all. With more
    // channels than kMaxChans the loop below is used instead, and the extra channels pass
    // unchanged.
    if (uniform_ && nc == chans) {
        const float g = current_[0];
        for (size_t i = size_t(f) * chans, n = size_t(count) * chans; i < n; ++i)
            frames[i] *= g;
        return;
    }
    for (; f < count; ++f)
        for (uint32_t c = 0; c < nc; ++c)
            if (current_[c] != 1.0f)
                frames[size_t(f) * chans + c] *= current_[c];
}

bool VolumeEffect::setParameters(const void *p)
{
    if (!p)
        return fail(BASS_ERROR_ILLPARAM, false);
    const auto *v = static_cast<const BASS_BFX_VOLUME *>(p);
    // A NaN or infinite gain is refused here, before it can reach current_ and stay there through
    // the ramp steps.
    if (!std::isfinite(v->fVolume) || v->fVolume < 0.0f)
        return fail(BASS_ERROR_ILLPARAM, false);
    std::lock_guard lock(mutex_);
    params_ = *v;
    dirty_.store(true, std::memory_order_release);
    return true;
}

bool VolumeEffect::getParameters(void *p)
{
    if (!p)
        return fail(BASS_ERROR_ILLPARAM, false);
    std::lock_guard lock(mutex_);
    *static_cast<BASS_BFX_VOLUME *>(p) = params_;
    return true;
}

PeakEqEffect::PeakEqEffect(uint32_t freq, uint32_t chans) : freq_(freq), chans_(chans) {}

// Turns a band's settings into coefficients divided by a0, so the filter needs no leading factor.
// The gain is split between numerator and denominator, hence the 40: 12 dB gives A of about 2 and
// a gain of A squared, about 4, at the centre. A positive fQ takes precedence over fBandwidth. The
// division by sw relies on setParameters() keeping the centre above 0 and below half the sample
// rate.
PeakEqEffect::Coeffs PeakEqEffect::design(const BASS_BFX_PEAKEQ &p, uint32_t freq)
{
    // Audio EQ cookbook peaking filter.
    const double A = std::pow(10.0, double(p.fGain) / 40.0);
    const double w0 = 2.0 * M_PI * double(p.fCenter) / double(freq);
    const double sw = std::sin(w0), cw = std::cos(w0);
    double alpha;
    if (p.fQ > 0.0f)
        alpha = sw / (2.0 * double(p.fQ));
    else
        alpha = sw * std::sinh(std::log(2.0) / 2.0 * double(p.fBandwidth) * w0 / sw);
    const double a0 = 1.0 + alpha / A;
    Coeffs c;
    c.b0 = float((1.0 + alpha * A) / a0);
    c.b1 = float(-2.0 * cw / a0);
    c.b2 = float((1.0 - alpha * A) / a0);
    c.a1 = float(-2.0 * cw / a0);
    c.a2 = float((1.0 - alpha / A) / a0);
    // The same band at 0 dB (A = 1): numerator equals denominator.
    c.a1Flat = float(-2.0 * cw / (1.0 + alpha));
    c.a2Flat = float((1.0 - alpha) / (1.0 + alpha));
    c.mask = channelMask(p.lChannel);
    c.active = p.fGain != 0.0f;
    return c;
}

// Gives a filter that passes its input unchanged but keeps the band's poles, so a band can glide
// to or from it while its state dies away.
PeakEqEffect::Coeffs PeakEqEffect::Coeffs::flat() const
{
    Coeffs f = *this;
    f.b0 = 1.0f;
    f.b1 = f.a1 = a1Flat;
    f.b2 = f.a2 = a2Flat;
    return f;
}

void PeakEqEffect::process(float *frames, uint32_t count, uint32_t chans)
{
    if (dirty_.load(std::memory_order_acquire)) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock.owns_lock()) {
            // current_ holds where every band stands now (also in the middle of a glide); the
            // next frames glide from there to the new settings.
            coeffs_ = pending_;
            bandCount_ = 0;
            // Ends as the highest set band plus one: with bands 0 and 3 set it is 4, and the unset
            // ones between are passed over.
            for (int b = 0; b < kMaxBands; ++b)
                if (exists_[size_t(b)])
                    bandCount_ = b + 1;
            rampLeft_ = kRampFrames;
            dirty_.store(false, std::memory_order_relaxed);
        }
    }
    const uint32_t nc = std::min<uint32_t>(chans, kMaxChans);
    const uint32_t ramp = std::min(rampLeft_, count);
    for (int b = 0; b < bandCount_; ++b) {
        const Coeffs &to = coeffs_[size_t(b)];
        Coeffs &now = current_[size_t(b)];
        if (!running_[size_t(b)]) {
            if (!to.active)
                continue; // flat and at rest: nothing to do
            // A band comes in from its own filter at 0 dB with a clean state: exactly unity.
            now = to.flat();
            for (auto &st : state_[size_t(b)])
                st = State{};
            running_[size_t(b)] = true;
        }
        const bool rest = runBand(b, ramp, frames, count, chans, nc);
        // True when the glide ends in this block and also when none is running, as both values are
        // then 0. A flat band goes on being filtered until its state has decayed, since dropping
        // it earlier would cut off its tail.
        if (ramp == rampLeft_) {
            now = to.active ? to : to.flat();
            if (!to.active && rest)
                running_[size_t(b)] = false;
        } else if (ramp > 0) {
            const Coeffs target = to.active ? to : to.flat();
            // Brings current_ to where runBand() left its own copies. With 1000 frames left and a
            // block of 256, t is 0.256, the same as 256 steps of 1/1000.
            const float t = float(ramp) / float(rampLeft_);
            now.b0 += (target.b0 - now.b0) * t;
            now.b1 += (target.b1 - now.b1) * t;
            now.b2 += (target.b2 - now.b2) * t;
            now.a1 += (target.a1 - now.a1) * t;
            now.a2 += (target.a2 - now.a2) * t;
        }
    }
    // Lowered only after the loop, because every band measures its glide against the same
    // rampLeft_.
    rampLeft_ -= ramp;
    bool rest = rampLeft_ == 0;
    for (int b = 0; rest && b < bandCount_; ++b)
        rest = !running_[size_t(b)];
    rest_.store(rest, std::memory_order_relaxed);
}

// Fades out by redesigning each set band at 0 dB and letting process() glide there. False tells
// the caller that the effect can come off the chain at once.
bool PeakEqEffect::beginFadeOut()
{
    // Settings not taken over yet were never heard: they go with the effect.
    if (rest_.load(std::memory_order_relaxed))
        return false;
    std::lock_guard lock(mutex_);
    for (int b = 0; b < kMaxBands; ++b) {
        if (!exists_[size_t(b)])
            continue;
        params_[size_t(b)].fGain = 0.0f;
        pending_[size_t(b)] = design(params_[size_t(b)], freq_);
    }
    dirty_.store(true, std::memory_order_release);
    return true;
}

// The dirty flag counts too: until process() has taken over the last settings, rest_ describes the
// old ones.
bool PeakEqEffect::atRest() const { return !dirty_.load(std::memory_order_acquire) && rest_.load(std::memory_order_relaxed); }

// Filters one band over the block, channel by channel, and returns whether the state of every
// channel it covers has decayed. It only reads current_; process() moves that on afterwards, so
// all channels glide from the same start.
bool PeakEqEffect::runBand(int b, uint32_t ramp, float *frames, uint32_t count, uint32_t chans, uint32_t nc)
{
    const Coeffs &to = coeffs_[size_t(b)];
    const Coeffs k1 = to.active ? to : to.flat();
    const Coeffs &k0 = current_[size_t(b)];
    // Below this the rest of a flat band's filter is far under any audible level.
    constexpr float kRest = 1e-6f;
    bool rest = true;
    for (uint32_t c = 0; c < nc; ++c) {
        State &s = state_[size_t(b)][c];
        if (!(to.mask & (1u << c))) {
            s = State{};
            continue;
        }
        float z1 = s.z1, z2 = s.z2;
        float *x = frames + c;
        uint32_t f = 0;
        if (ramp > 0) {
            // Glide: the coefficients move a step every frame and reach k1 at the glide's end.
            const float inv = 1.0f / float(rampLeft_);
            float b0 = k0.b0, b1 = k0.b1, b2 = k0.b2, a1 = k0.a1, a2 = k0.a2;
            const float d0 = (k1.b0 - b0) * inv, d1 = (k1.b1 - b1) * inv, d2 = (k1.b2 - b2) * inv;
            const float e1 = (k1.a1 - a1) * inv, e2 = (k1.a2 - a2) * inv;
            for (; f < ramp; ++f, x += chans) {
                b0 += d0;
                b1 += d1;
                b2 += d2;
                a1 += e1;
                a2 += e2;
                const float in = *x;
                const float out = b0 * in + z1;
                z1 = b1 * in - a1 * out + z2;
                z2 = b2 * in - a2 * out;
                *x = out;
            }
        }
        for (; f < count; ++f, x += chans) {
            // Transposed direct form II.
            const float in = *x;
            const float out = k1.b0 * in + z1;
            z1 = k1.b1 * in - k1.a1 * out + z2;
            z2 = k1.b2 * in - k1.a2 * out;
            *x = out;
        }
        // Keep denormals out of the state when the input falls silent.
        s.z1 = std::fabs(z1) < 1e-20f ? 0.0f : z1;
        s.z2 = std::fabs(z2) < 1e-20f ? 0.0f : z2;
        rest = rest && std::fabs(z1) < kRest && std::fabs(z2) < kRest;
    }
    return rest;
}

bool PeakEqEffect::setParameters(const void *p)
{
    if (!p)
        return fail(BASS_ERROR_ILLPARAM, false);
    const auto *v = static_cast<const BASS_BFX_PEAKEQ *>(p);
    if (v->lBand < 0 || v->lBand >= kMaxBands)
        return fail(BASS_ERROR_ILLPARAM, false);
    // The negated comparison also refuses a NaN centre. At 48000 Hz a centre of 24000 is already
    // too high.
    if (!(v->fCenter > 0.0f) || v->fCenter >= float(freq_) / 2.0f || !std::isfinite(v->fGain))
        return fail(BASS_ERROR_ILLPARAM, false);
    // With fQ at 0, design() falls back on the bandwidth, which must then be positive.
    if (v->fQ < 0.0f || (v->fQ == 0.0f && !(v->fBandwidth > 0.0f)))
        return fail(BASS_ERROR_ILLPARAM, false);
    std::lock_guard lock(mutex_);
    params_[size_t(v->lBand)] = *v;
    exists_[size_t(v->lBand)] = true;
    pending_[size_t(v->lBand)] = design(*v, freq_);
    dirty_.store(true, std::memory_order_release);
    return true;
}

bool PeakEqEffect::getParameters(void *p)
{
    if (!p)
        return fail(BASS_ERROR_ILLPARAM, false);
    auto *v = static_cast<BASS_BFX_PEAKEQ *>(p);
    std::lock_guard lock(mutex_);
    // The caller picks the band by filling in lBand beforehand. A band that was never set is an
    // error, and the structure is left untouched.
    if (v->lBand < 0 || v->lBand >= kMaxBands || !exists_[size_t(v->lBand)])
        return fail(BASS_ERROR_ILLPARAM, false);
    *v = params_[size_t(v->lBand)];
    return true;
}

} // namespace audiolib
