// Aims: the shared buffer of a source's splitters and the pulling of the source.
#include "core/split_group.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/device_thread.h"
#include "core/splitter.h"

namespace audiolib {

namespace {
// What a device thread pulls beyond its own need per pull while a catch-up waits: a few
// periods' work at most, so that a backlog is worked off without a long callback.
constexpr uint32_t kCatchUpFramesPerPull = 1024;
// A device thread that pulled within this long still reads the group.
constexpr int64_t kDeviceReadingNs = 250'000'000;

int64_t nowNs()
{
    return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
}
} // namespace

SplitGroup::SplitGroup(std::shared_ptr<Channel> source)
    : source_(source), sourceHandle_(source->handle()), sourceChans_(source->chans())
{
    ring.reset(std::max<uint32_t>(source->freq() * 2, kChunkFrames * 2) + FrameRing::kPiece, sourceChans_);
    scratch_.resize(size_t(kChunkFrames) * sourceChans_);
}

uint32_t SplitGroup::pullSource(uint32_t frames, bool *busy)
{
    std::unique_lock pull(pullMutex_, std::try_to_lock);
    if (busy)
        *busy = !pull.owns_lock();
    if (!pull.owns_lock())
        return 0;
    if (!source_)
        return 0;
    if (onDeviceThread()) {
        devicePullNs_.store(nowNs(), std::memory_order_relaxed);
        // A catch-up waiting for this thread: take in what it waits for along with this pull.
        const uint64_t wanted = catchUpEnd_.load(std::memory_order_relaxed);
        const uint64_t end = ring.end();
        if (wanted > end)
            frames = uint32_t(std::max<uint64_t>(frames, std::min<uint64_t>(wanted - end, uint64_t(frames) + kCatchUpFramesPerPull)));
    }
    uint32_t total = 0;
    while (total < frames) {
        const uint32_t want = std::min(frames - total, kChunkFrames);
        const uint32_t got = source_->pull(scratch_.data(), want, true);
        if (got > 0)
            ring.write(scratch_.data(), got);
        total += got;
        if (got < want)
            break;
    }
    return total;
}

uint64_t SplitGroup::sourceAvailable()
{
    // Unknown (0) while another thread pulls: asking must not wait for that pull.
    std::unique_lock pull(pullMutex_, std::try_to_lock);
    return pull.owns_lock() && source_ ? source_->availableFrames() : 0;
}

uint64_t SplitGroup::catchUp()
{
    std::shared_ptr<Channel> src;
    {
        std::lock_guard pull(pullMutex_);
        src = source_;
    }
    if (!src)
        return 0;
    if (auto upstream = std::dynamic_pointer_cast<Splitter>(src))
        upstream->group()->catchUp();
    // What the source holds now is what the buffer must take in; what arrives later is not.
    const uint64_t end0 = ring.end();
    const uint64_t target = end0 + std::min<uint64_t>(src->availableFrames(), ring.capacity());
    if (target == end0)
        return 0;
    // A device thread that read the group a moment ago is asked to take it in and waited for,
    // rather than pulled beside: a pull here holds the source, and this thread may be preempted
    // while it does (longer than a period, as a loaded machine's server may stall for tens of
    // milliseconds). Positions only grow, so a request already served is harmless.
    using namespace std::chrono;
    if (nowNs() - devicePullNs_.load(std::memory_order_relaxed) < kDeviceReadingNs) {
        uint64_t asked = catchUpEnd_.load(std::memory_order_relaxed);
        while (asked < target && !catchUpEnd_.compare_exchange_weak(asked, target, std::memory_order_relaxed)) {
        }
        const auto deadline = steady_clock::now() + milliseconds(100);
        while (ring.end() < target && steady_clock::now() < deadline)
            std::this_thread::sleep_for(microseconds(250));
    }
    int busy = 0;
    while (ring.end() < target) {
        const uint64_t pending = src->availableFrames();
        if (pending == 0)
            break;
        const uint32_t got = pullSource(uint32_t(std::min<uint64_t>({pending, target - ring.end(), kChunkFrames})));
        if (got == 0) {
            // A device thread is pulling right now (pulls only try the lock): let it finish,
            // a few times at most, then take in what is still waiting.
            if (++busy > 20)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
    }
    return ring.end() - end0;
}

void SplitGroup::dropSource()
{
    std::lock_guard pull(pullMutex_);
    source_.reset();
}

} // namespace audiolib
