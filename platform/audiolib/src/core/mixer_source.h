// Aims: one source of a mixer: its resampler (libsoxr, high quality, streaming), volume
// envelope, matrix with fades, the queue of resampled frames, and the buffered recent output
// that BASS_MIXER_CHAN_BUFFER asks for.
//
// Thread contract. refill() and mixInto() run on the mixer's pulling thread under the mixer's
// lock, and so do the matrix and envelope setters (the user-interface thread takes the mixer's
// lock for them). The buffered output has its own mutex, held only to copy.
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

    // Recent output for BASS_MIXER_CHAN_BUFFER (source rate and channels).
    std::mutex bufferMutex;
    FrameRing buffer; // guarded by bufferMutex
    bool buffered = false;

    void setMatrix(const float *m, double seconds);
    void setEnvelope(const BASS_MIXER_NODE *nodes, uint32_t count, bool loop);
    void flush();
    // Pulls the source until the fifo holds `frames` or the source has no more.
    void refill(uint32_t frames);
    // Mixes up to `frames` into out; returns the frames this source contributed.
    uint32_t mixInto(float *out, uint32_t frames, float volume);

private:
    void applyEnvelope(float *frames, uint32_t count);
};

} // namespace audiolib
