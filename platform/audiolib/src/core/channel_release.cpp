// Aims: the free path of a channel: out of its mixer, its splitters freed, then its effects,
// DSPs and sinks released once no pull holds it.
#include <mutex>

#include "core/channel.h"
#include "core/mixer.h"
#include "core/registry.h"
#include "core/splitter.h"

namespace audiolib {

void Channel::release(const std::shared_ptr<Channel> &ch)
{
    std::shared_ptr<Mixer> feeds;
    {
        std::lock_guard link(ch->linkMutex);
        feeds = ch->mixer.lock();
    }
    if (feeds)
        feeds->removeSource(ch.get());
    ch->onRelease();

    std::shared_ptr<SplitGroup> group;
    {
        std::lock_guard link(ch->linkMutex);
        group.swap(ch->splitGroup);
    }
    if (group) {
        std::vector<uint32_t> members;
        {
            std::lock_guard lock(group->mutex);
            members = group->members;
        }
        for (uint32_t h : members)
            if (auto s = Registry::instance().takeChannel(h))
                release(s);
        group->dropSource();
    }

    std::vector<ChainEntry> chain;
    std::vector<std::shared_ptr<ChannelSink>> sinks;
    {
        // Waits for a pull in progress; later pulls see the channel freed.
        ProcGuard guard(ch->lock_);
        ch->freed_.store(true, std::memory_order_release);
        chain.swap(ch->chain_);
        ++ch->chainGen_;
        sinks.swap(ch->sinks_);
        ++ch->sinksGen_;
    }
    for (const auto &e : chain)
        Registry::instance().removeSub(e.handle);
    for (const auto &s : sinks)
        s->channelFreed();
}

} // namespace audiolib
