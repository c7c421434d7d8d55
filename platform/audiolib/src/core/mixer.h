// Aims: decoding mixers. Every source is resampled to the mixer's rate (libsoxr, high quality,
// streaming), scaled by its volume envelope and mapped to the mixer's channels by a matrix
// (rows = mixer channels, columns = source channels) that can move to new gains over a fade.
// A source added with BASS_MIXER_CHAN_BUFFER keeps its recent output for level and data reads.
//
// How much a call returns. Each call mixes up to the length asked, as far as the source with
// the most data reaches; a source with less is silent for the rest of the call. With no source
// that has data the mixer is stalled and returns 0. A mixer made with BASS_MIXER_NONSTOP never
// stalls: it always returns the full length, silent where no source reaches. A mixer never
// fails while it exists and never ends. A source that has data again is mixed again in that
// same call.
//
// Bursty live sources. A capture device delivers its data in bursts while an output device
// pulls steadily at the same nominal rate. The mixer takes from a source only what the current
// call needs and mixes whatever arrived at once, so it adds no delay of its own and never
// drops or holds back data. When a burst comes later than ever before, the pull that finds the
// source empty comes back short once (the device side pads it); every frame of the source is
// still played, now later by exactly that shortfall, so from then on a burst that late lands in
// time. The delay of a steadily pulled chain therefore settles at the source's worst lateness
// (small: a burst period plus its jitter) and stays constant: nothing in the chain accumulates,
// as every stage returns what it has as soon as it is asked. Through a resampler, whose output
// comes in steps of its own, a pull may still miss a few frames now and then (under a
// millisecond, each time adding those frames to the delay for good). Holding data back for a
// larger cushion was weighed and left out: it would break "as far as the data reaches" for
// every reader, and a recording mixer drained in large blocks must get every frame at once.
// The backlog a producer itself queues (a push stream nobody reads) is the producer's to bound.
//
// Thread contract. produce() runs on the pulling thread under the mixer's lock; sources are
// pulled as nested pulls (see channel.h). Adding and removing sources and changing matrices and
// envelopes take the mixer's lock briefly on the calling thread. The buffered data of a source
// has its own mutex, held only to copy, so level meters and the spectrum view read it from any
// thread without touching the audio path's locks.
#pragma once

#include <memory>
#include <vector>

#include "audiolib/mixer.h"
#include "core/channel.h"
#include "core/mixer_source.h"

namespace audiolib {

class Mixer final : public Channel {
public:
    Mixer(uint32_t freq, uint32_t chans, uint32_t flags);

    // Sets the last error on failure.
    bool addSource(const std::shared_ptr<Channel> &ch, uint32_t flags);
    bool removeSource(const Channel *ch);
    bool setPosition(uint64_t pos, uint32_t mode) override;
    uint32_t changeableFlags() const override { return BASS_MIXER_NONSTOP | BASS_MIXER_RESUME; }

protected:
    uint32_t produce(float *out, uint32_t frames) override;
    void onRelease() override;

private:
    std::vector<std::shared_ptr<MixerSource>> sources_; // guarded by the channel lock
};

// The entry of a channel in its mixer, or null (error 5 set) when it feeds none.
std::shared_ptr<MixerSource> mixerSourceOf(const std::shared_ptr<Channel> &ch, std::shared_ptr<Mixer> *mixer = nullptr);

} // namespace audiolib
