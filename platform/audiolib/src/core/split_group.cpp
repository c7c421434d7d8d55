// Aims: the shared buffer of a source's splitters and the pulling of the source.
#include "core/split_group.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/device_thread.h"
#include "core/splitter.h"

namespace audiolib {

SplitGroup::SplitGroup(std::shared_ptr<Channel> source)
    : source_(source), sourceHandle_(source->handle()), sourceChans_(source->chans())
{
    ring.reset(std::max<uint32_t>(source->freq() * 2, kChunkFrames * 2) + FrameRing::kPiece, sourceChans_);
    scratch_.resize(size_t(kChunkFrames) * sourceChans_);
}

uint32_t SplitGroup::pullSource(uint32_t frames)
{
    std::unique_lock pull(pullMutex_, std::try_to_lock);
    if (!pull.owns_lock()) {
        if (onDeviceThread())
            countDeviceXrun(AUDIOLIB_XRUN_SPLIT_BUSY);
        return 0;
    }
    if (!source_)
        return 0;
    if (onDeviceThread()) {
        devicePullNs_.store(std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1),
                            std::memory_order_relaxed);
        devicePullFrames_.store(frames, std::memory_order_relaxed);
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
    {
        // A device thread that read the group a moment ago takes what is pending in within a
        // period or two when that is no more than two of its pulls: wait for the buffer to hold
        // it rather than pull beside it (longer than a period, as a loaded machine's server may
        // stall for tens of milliseconds). A backlog beyond that is pulled here at once.
        using namespace std::chrono;
        const auto now = steady_clock::now();
        const auto lastDevicePull = steady_clock::time_point(nanoseconds(devicePullNs_.load(std::memory_order_relaxed)));
        if (now - lastDevicePull < milliseconds(250) &&
            target - end0 <= 2 * uint64_t(devicePullFrames_.load(std::memory_order_relaxed))) {
            const auto deadline = now + milliseconds(100);
            while (ring.end() < target && steady_clock::now() < deadline)
                std::this_thread::sleep_for(microseconds(250));
        }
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
