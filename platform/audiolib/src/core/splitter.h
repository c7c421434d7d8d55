// Aims: splitters. All splitters of one source share a group that keeps the last two seconds
// of the source's output; each splitter reads that buffer at its own position. A splitter that
// is not a slave pulls the source when the buffer holds nothing new for it; a slave returns
// only what the others have pulled. A channel map picks and orders source channels.
//
// Thread contract. Splitters copy from the group's buffer without a lock, each at its own read
// position (an atomic, so that any thread may ask how far behind it is). Pulling the source is
// serialised by the group's pull mutex, which pulling threads only try; the source itself is
// pulled as a nested pull (see channel.h), so a source held by BASS_ChannelLock simply yields
// nothing new until it is unlocked. No pull ever waits for another thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audiolib/mixer.h"
#include "core/channel.h"
#include "core/split_group.h"

namespace audiolib {

class Splitter final : public Channel {
public:
    Splitter(std::shared_ptr<SplitGroup> group, uint32_t freq, uint32_t flags, std::vector<int> map);

    const std::shared_ptr<SplitGroup> &group() const { return group_; }
    // Only the slave flag changes: clearing it makes this splitter pull from then on.
    uint32_t changeableFlags() const override { return BASS_SPLIT_SLAVE; }
    uint64_t availableFrames() override;
    // Frames buffered for this splitter that it has not read yet.
    uint64_t unreadFrames();
    // Moves the read position to the newest data. A splitter that pulls first takes in what
    // the source has piled up (a push stream's queue), so that it starts from fresh data while
    // the slaves of the source still get every frame. A live reader
    // (BASS_SPLIT_LIVE) does the same again at its next read.
    void resetToNewest();
    // Moves the read position `frames` past the newest data: the next `frames` frames that reach
    // the buffer are not read (a source that delivers data late, which belongs before this
    // moment). A slave only; a pulling splitter takes in what the source holds first.
    void resetPastNewest(uint64_t frames);
    // Moves the read position `frames` back from the newest data: a source that delivers ahead
    // of the clock, whose newest frames belong after this moment. What the buffer does not hold
    // of them (the source has delivered nothing yet for that stretch) is read first as silence,
    // released as the clock runs, so that a reader never gets ahead of the clock with it.
    void resetBeforeNewest(uint64_t frames);
    // Drops the silence of resetBeforeNewest that the clock has not released yet (the reader
    // stops within that stretch).
    void dropLeadSilence();
    bool setPosition(uint64_t pos, uint32_t mode) override;

protected:
    uint32_t produce(float *out, uint32_t frames) override;
    void onRelease() override;

private:
    uint32_t copyOut(float *out, uint32_t frames);
    uint32_t readFrames(float *out, uint32_t frames);
    void moveToNewest();

    std::shared_ptr<SplitGroup> group_;
    std::vector<int> map_; // empty: all source channels in order
    std::atomic<uint64_t> readPos_{0};
    std::vector<float> tmp_;
    // BASS_SPLIT_LIVE: the next read starts at the newest data (set when made and by a reset).
    std::atomic<bool> startAtFirstRead_{false};
    // Silence read ahead of the buffer's frames (resetBeforeNewest): `leadFrames_` in all, of
    // which `leadRead_` have been read; frame n is released leadStartNs_ + n / freq after the
    // reset (steady clock, nanoseconds).
    uint64_t leadReleased() const;
    uint32_t readLead(float *out, uint32_t frames);
    std::atomic<uint64_t> leadFrames_{0};
    std::atomic<uint64_t> leadRead_{0};
    std::atomic<int64_t> leadStartNs_{0};
};

} // namespace audiolib
