// Aims: one source of a mixer: its resampler (libsoxr, high quality, streaming), volume
// envelope, matrix with fades, the queue of resampled frames, and the buffered recent output
// that BASS_MIXER_CHAN_BUFFER asks for.
//
// Clock following (BASS_MIXER_CHAN_CLOCKSYNC). A source fed by a device on another clock than
// the one pulling the mixer goes through a variable-rate resampler even at equal nominal rates.
// Its queue (the frames waiting in the source, its splitter and the resampler's fifo) is
// smoothed over about a second; once the route has settled, its mean queue while settling
// (raised so that its low points keep a small cushion) is the target, and a slow proportional-integral
// loop moves the ratio, at most +-0.5 %, to hold the queue there. Latency then stays where it
// started, with no gaps and no discards. The cushion is counted beyond the block each pull takes.
//
// Live latency. A live source (a clock-following one, or a live splitter: a route) keeps the
// latency it settled at. A stall (an output that stops pulling for a moment, a busy machine)
// leaves a backlog that nothing would ever work off on one clock, and that a +-0.5 % ratio takes
// many seconds to: when what a pull leaves queued stays above the settled low point by more than
// two pulls for half a second, the excess is dropped at once, the old audio crossfaded into the
// new over a few milliseconds, and counted (AUDIOLIB_GetDroppedFrames). Nothing is ever dropped
// while the queue is at or below its target, and a route on one clock is never resampled for it.
// A route whose queue never ran low while it settled (more than 20 ms at its low points) started
// with a backlog: its targets leave that out, so the backlog goes the same way.
// A settled source that still comes up short (the servers' jitter beyond what the queue covered)
// raises its targets by the gap, so that the same jitter does not leave a gap again. A short
// read by a device that plays on from a buffer of its own (a PulseAudio playback stream) left
// no gap and raises nothing.
//
// Thread contract. refill() and mixInto() run on the mixer's pulling thread under the mixer's
// lock, and so do the envelope setter (the user-interface thread takes the mixer's lock for it)
// and setMatrix(). A matrix from another thread is requested instead and taken over by the
// pulling thread at its next mix, without either side waiting for the other. The buffered output is read without a lock (see frame_ring.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audiolib/mixer.h"
#include "core/channel.h"
#include "core/float_fifo.h"
#include "core/frame_ring.h"

struct soxr;

namespace audiolib {

// The matrix a source gets when none is set: identity on the common channels, a mono source on
// the first two mixer channels; with down-mixing, the usual fold-down of the standard layouts.
std::vector<float> defaultMatrix(uint32_t mixerChans, uint32_t sourceChans, bool downmix);

// Clock following: the largest ratio correction, the queue's smoothing time, how long a route
// settles before its queue becomes the target, the cushion kept above the queue's low points,
// and the loop's gains (per second of queue error; a loop of about 5 s, critically damped).
constexpr double kMaxClockCorrection = 0.005;
constexpr double kQueueSmoothing = 1.0;
constexpr double kSettleSeconds = 2.0;
constexpr double kQueueCushion = 0.003;
constexpr double kSteadyPullSeconds = 0.05; // longer pulls are start-up fills
constexpr double kMaxCushionRaise = 0.03;
constexpr double kProportionalGain = 0.4;
constexpr double kIntegralGain = 0.04;
// Live latency: how long the queue must stay above its target before the excess goes, the excess
// tolerated beyond two pulls, and the crossfade over which the audio jumps.
constexpr double kBacklogWindow = 0.5;
constexpr double kBacklogMargin = 0.01;
constexpr double kDropFadeSeconds = 0.003;
// The most a settled route's queue may keep at its low points; beyond it is a start-up backlog.
constexpr double kMaxSettledLow = 0.02;
// A settled live source that comes up short raises its target by the gap (and a cushion), up to
// this much in all: a target that covers the servers' jitter.
constexpr double kMaxJitterRaise = 0.03;

// Frames dropped by live sources, over the process's life, to hold their latency.
std::atomic<uint64_t> &droppedLiveFrames();

struct MixerSource {
    MixerSource(std::shared_ptr<Channel> ch, uint32_t flags, uint32_t mixRate, uint32_t mixChans);
    ~MixerSource();
    MixerSource(const MixerSource &) = delete;
    MixerSource &operator=(const MixerSource &) = delete;

    std::shared_ptr<Channel> ch;
    std::atomic<uint32_t> flags;
    const uint32_t srcChans, srcRate, mixChans, mixRate;
    const double ratio; // output frames per input frame
    soxr *resampler = nullptr;

    // Matrix, fade and envelope: changed under the mixer's lock.
    std::vector<float> gain;     // in force when not fading
    std::vector<float> fadeFrom;
    uint64_t fadeLength = 0;
    uint64_t fadePos = 0;
    std::vector<BASS_MIXER_NODE> envelope;
    bool envelopeLoop = false;
    uint64_t envelopePos = 0; // source bytes since the envelope was set
    size_t envelopeCursor = 0;

    // Resampled frames waiting to be mixed (the resampler's output beyond what a call took).
    FloatFifo fifo;
    std::vector<float> in;
    std::vector<float> resampled;

    // Recent output for BASS_MIXER_CHAN_BUFFER (source rate and channels): written by the
    // mixer's pulling thread, read lock-free by level meters and the spectrum view.
    FrameRing buffer;
    bool buffered = false;

    void setMatrix(const float *m, double seconds); // the pulling thread's side
    // Any thread: a matrix (with its fade) for the pulling thread to take at its next mix, so
    // that setting one never holds the mixer; and the matrix last set (the default before).
    void requestMatrix(const float *m, double seconds);
    void lastMatrix(float *out);
    void setEnvelope(const BASS_MIXER_NODE *nodes, uint32_t count, bool loop);
    void flush();
    // Pulls and mixes up to `frames` into out and returns the frames this source contributed.
    // The first `covered` frames of out already hold other sources' sum and are added to;
    // frames from there on are written, so the caller need not clear them beforehand.
    uint32_t mix(float *out, uint32_t frames, float volume, uint32_t covered);

    // Clock following: the ratio correction in force (a fraction, + = the source is consumed
    // faster) and the smoothed queue in seconds. Read by the pulling thread and, as a figure,
    // by any thread.
    std::atomic<double> clockCorrection{0.0};
    std::atomic<double> queueSeconds{0.0};

private:
    // Live sources: measures the queue before a pull of `frames`, settles the targets, and runs
    // the backlog guard and (clock following) the ratio loop.
    void watchQueue(uint32_t frames);
    void holdLatency(double left, double dt);
    void followClock(double dt, uint32_t frames);
    // Pulls the source; a drop that is due goes first, and the frames after it are crossfaded
    // from the old audio.
    uint32_t pullSource(float *dst, uint32_t frames);
    void dropBacklog();
    void coverShortfall(uint32_t frames, uint32_t missing);
    void takeRequestedMatrix();
    // Resampled sources: pulls the source until the fifo holds `frames` or the source has no
    // more, then mixes from the fifo.
    void refill(uint32_t frames);
    uint32_t mixFromFifo(float *out, uint32_t frames, float volume, uint32_t covered);
    // Sources at the mixer's rate: pulls straight into out when this source alone fills it
    // unchanged (identity matrix, unit volume, nothing mixed there yet), else into `in`.
    uint32_t pullAndMix(float *out, uint32_t frames, float volume, uint32_t covered);
    // Mixes `count` frames of x into y (frames before `covered` add, the rest are written).
    void mixSpan(const float *x, float *y, uint32_t count, float volume, uint32_t covered);
    void applyEnvelope(float *frames, uint32_t count);
    void updateIdentity();

    bool identity_ = false; // gain is the identity (same channel count) and no fade runs
    double liveRatio_;      // output frames per input frame in force

    // Matrices handed over from other threads; the pulling thread only tries the mutex.
    std::mutex requestMutex_;
    std::vector<float> requested_; // guarded by requestMutex_
    std::vector<float> lastSet_;   // guarded by requestMutex_
    double requestedSeconds_ = 0.0;
    std::atomic<bool> requestPending_{false};

    // Clock following state (pulling thread).
    const bool clockSync_;
    const bool live_; // clock following or a live splitter: the latency is held
    double elapsed_ = 0.0;   // seconds mixed since the source was added or flushed
    double smoothed_ = -1.0; // queue in seconds, low-passed
    double lowest_ = 1e9;    // lowest queue left by a pull while settling
    double settleSum_ = 0.0; // the queue integrated over the settling time, and that time
    double settleTime_ = 0.0;
    double target_ = -1.0;
    double integral_ = 0.0;

    // Live latency state (pulling thread).
    double lowTarget_ = -1.0;  // what a pull leaves queued once settled, seconds
    double jitterRaise_ = 0.0; // the targets' raise after short pulls, seconds
    double windowLow_ = 1e9;   // lowest left by a pull in the current window
    double windowTime_ = 0.0;
    uint64_t dropPending_ = 0; // source frames to drop before the next pull
    std::vector<float> fadeOld_; // the old audio the frames after a drop fade in from
    uint32_t fadeOldFrames_ = 0;
    uint32_t fadeOldPos_ = 0;
};

} // namespace audiolib
