// Aims: the group all splitters of one source share: the last two seconds of the source's
// output, the list of its splitters, and the pulling of the source.
//
// Thread contract. The buffer has one writer at a time, the thread pulling the source, and
// readers that copy from it without a lock (see frame_ring.h). Pulling is serialised by a pull
// mutex that pulling threads only try: a thread that finds another one pulling takes what that
// one adds instead of waiting, and the source is pulled as a nested pull (see channel.h). The
// mutex guards the member list only, which the audio path never reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/channel.h"
#include "core/frame_ring.h"

namespace audiolib {

class SplitGroup {
public:
    explicit SplitGroup(std::shared_ptr<Channel> source);

    uint32_t sourceHandle() const { return sourceHandle_; }
    uint32_t sourceChans() const { return sourceChans_; }
    // Pulls up to `frames` from the source into the buffer; returns the frames added. `busy`
    // (when given) tells a 0 because another thread is pulling from a 0 because the source has
    // nothing.
    uint32_t pullSource(uint32_t frames, bool *busy = nullptr);
    // Frames the source could give at once.
    uint64_t sourceAvailable();
    // Brings what the source has ready now into the buffer (at most the buffer's length), after
    // the source's own group when the source is a splitter; returns the frames added. For
    // ordinary threads only. While a device thread reads the group, that thread takes it in with
    // its next pulls (asked for here, waited for up to 100 ms), so that an ordinary thread never
    // holds the pull a device thread needs; only when no device thread reads the group, or when
    // it is that late, the caller pulls.
    uint64_t catchUp();
    // Called when the source is freed, after all splitters are gone.
    void dropSource();

    std::mutex mutex;
    FrameRing ring;                // written under the pull mutex, read lock-free
    std::vector<uint32_t> members; // splitter handles in creation order, guarded by mutex

private:
    std::mutex pullMutex_;
    std::atomic<int64_t> devicePullNs_{0};     // when a device thread last pulled the source
    std::atomic<uint64_t> catchUpEnd_{0};      // the buffer's end a catch-up waits for
    std::shared_ptr<Channel> source_; // guarded by pullMutex_
    std::vector<float> scratch_;
    const uint32_t sourceHandle_;
    const uint32_t sourceChans_;
};

} // namespace audiolib
