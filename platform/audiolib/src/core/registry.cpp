// Aims: the handle table's storage and handle numbering.
#include "core/registry.h"

#include <array>
#include <mutex>

#include "common/device_thread.h"

#include "core/channel.h"

namespace audiolib {

Registry &Registry::instance()
{
    static Registry r;
    return r;
}

// Channels and subs share this counter, so a number is never live in both tables. After 0xFFFFFFFF
// is handed out, next_ wraps to 0 and is set back to 0x10000.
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
    // The channel learns its handle before the table publishes it, so a lookup never returns one
    // without its number.
    ch->setHandle(h);
    channels_.emplace(h, std::move(ch));
    return h;
}

// On a device thread, null can also mean that the table was locked at that moment, not only that
// the handle is unknown.
std::shared_ptr<Channel> Registry::channel(uint32_t handle) const
{
    if (!onDeviceThread()) {
        std::shared_lock lock(mutex_);
        auto it = channels_.find(handle);
        return it == channels_.end() ? nullptr : it->second;
    }
    struct Cached {
        uint32_t handle = 0;
        std::weak_ptr<Channel> ch;
    };
    thread_local std::array<Cached, 16> cache;
    thread_local size_t next = 0;
    for (Cached &c : cache) {
        if (c.handle != handle)
            continue;
        // A channel marked freed is passed over even while other references keep it alive; the
        // table then decides.
        if (auto ch = c.ch.lock(); ch && !ch->freed())
            return ch;
        break;
    }
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        countDeviceXrun(AUDIOLIB_XRUN_HANDLES_BUSY);
        return nullptr;
    }
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return nullptr;
    Cached *slot = nullptr;
    // Reuses the handle's old slot: the search above stops at the first match, so a stale
    // duplicate would hide the fresh entry.
    for (Cached &c : cache)
        if (c.handle == handle)
            slot = &c;
    if (!slot) {
        // Slots are replaced in turn: with 16 filled, the 17th distinct handle overwrites slot 0.
        slot = &cache[next];
        next = (next + 1) % cache.size();
    }
    slot->handle = handle;
    slot->ch = it->second;
    return it->second;
}

std::shared_ptr<Channel> Registry::takeChannel(uint32_t handle)
{
    std::unique_lock lock(mutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end())
        return nullptr;
    // Moved out before the erase, so a last reference is dropped by the caller, after the lock is
    // released.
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
    // Filled in even when the owner is gone and null is returned; an unknown handle leaves *fx
    // untouched.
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
