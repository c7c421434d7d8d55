// Aims: the handle table's storage and handle numbering.
#include "core/registry.h"

#include <mutex>

#include "core/channel.h"

namespace audiolib {

Registry &Registry::instance()
{
    static Registry r;
    return r;
}

uint32_t Registry::nextHandle()
{
    // Called under the exclusive lock. Skips 0 and handles still in use after a wrap.
    for (;;) {
        uint32_t h = next_++;
        if (next_ == 0)
            next_ = 0x10000;
        if (h >= 0x10000 && !channels_.count(h) && !subs_.count(h))
            return h;
    }
}

uint32_t Registry::addChannel(std::shared_ptr<Channel> ch)
{
    std::unique_lock lock(mutex_);
    const uint32_t h = nextHandle();
    ch->setHandle(h);
    channels_.emplace(h, std::move(ch));
    return h;
}

std::shared_ptr<Channel> Registry::channel(uint32_t handle) const
{
    std::shared_lock lock(mutex_);
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
}

std::shared_ptr<Channel> Registry::takeChannel(uint32_t handle)
{
    std::unique_lock lock(mutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return nullptr;
    auto ch = std::move(it->second);
    channels_.erase(it);
    return ch;
}

std::vector<uint32_t> Registry::channelHandles() const
{
    std::shared_lock lock(mutex_);
    std::vector<uint32_t> out;
    out.reserve(channels_.size());
    for (const auto &kv : channels_)
        out.push_back(kv.first);
    return out;
}

uint32_t Registry::addSub(const std::shared_ptr<Channel> &owner, std::shared_ptr<Effect> fx)
{
    std::unique_lock lock(mutex_);
    const uint32_t h = nextHandle();
    subs_.emplace(h, Sub{owner, std::move(fx)});
    return h;
}

std::shared_ptr<Channel> Registry::subOwner(uint32_t handle, std::shared_ptr<Effect> *fx) const
{
    std::shared_lock lock(mutex_);
    auto it = subs_.find(handle);
    if (it == subs_.end())
        return nullptr;
    if (fx)
        *fx = it->second.fx;
    return it->second.owner.lock();
}

void Registry::removeSub(uint32_t handle)
{
    std::unique_lock lock(mutex_);
    subs_.erase(handle);
}

} // namespace audiolib
