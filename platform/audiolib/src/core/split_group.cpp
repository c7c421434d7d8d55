// Aims: the shared buffer of a source's splitters and the pulling of the source.
#include "core/split_group.h"

#include <algorithm>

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
    if (!pull.owns_lock() || !source_)
        return 0;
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

void SplitGroup::dropSource()
{
    std::lock_guard pull(pullMutex_);
    source_.reset();
}

} // namespace audiolib
