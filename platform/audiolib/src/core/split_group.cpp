// Aims: the shared buffer of a source's splitters and the pulling of the source.
#include "core/split_group.h"

#include <algorithm>

namespace audiolib {

SplitGroup::SplitGroup(std::shared_ptr<Channel> source)
    : source_(source), sourceHandle_(source->handle()), sourceChans_(source->chans())
{
    ring.reset(std::max<uint32_t>(source->freq() * 2, kChunkFrames * 2), sourceChans_);
    scratch_.resize(size_t(kChunkFrames) * sourceChans_);
}

uint32_t SplitGroup::pullSource(uint32_t frames)
{
    std::lock_guard pull(pullMutex_);
    if (!source_)
        return 0;
    uint32_t total = 0;
    while (total < frames) {
        const uint32_t want = std::min(frames - total, kChunkFrames);
        const uint32_t got = source_->pull(scratch_.data(), want, true);
        if (got > 0) {
            std::lock_guard lock(mutex);
            ring.write(scratch_.data(), got);
        }
        total += got;
        if (got < want)
            break;
    }
    return total;
}

uint64_t SplitGroup::sourceAvailable()
{
    std::shared_ptr<Channel> src;
    {
        std::lock_guard pull(pullMutex_);
        src = source_;
    }
    return src ? src->availableFrames() : 0;
}

void SplitGroup::dropSource()
{
    std::lock_guard pull(pullMutex_);
    source_.reset();
}

} // namespace audiolib
