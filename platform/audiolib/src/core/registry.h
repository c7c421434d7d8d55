// Aims: the handle table. Channels, effects and DSPs get handles from one counter; channel
// handles map to their objects, effect and DSP handles to the channel that carries them.
// Lookups take a shared lock for a moment and hand out a reference, so the object outlives a
// concurrent free for as long as the caller holds it. A device thread looks its channels up in
// a small cache of its own first (weak references, so a freed channel is never kept alive) and
// only tries the lock on a miss, so a table change on another thread never makes it wait.
// Also holds whether BASS_Init is in force.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace audiolib {

class Channel;
class Effect;

class Registry {
public:
    static Registry &instance();

    bool initialized() const { return initialized_.load(std::memory_order_acquire); }
    void setInitialized(bool on) { initialized_.store(on, std::memory_order_release); }

    uint32_t addChannel(std::shared_ptr<Channel> ch);
    std::shared_ptr<Channel> channel(uint32_t handle) const;
    // Removes the handle and returns its channel (null when it was not there).
    std::shared_ptr<Channel> takeChannel(uint32_t handle);
    std::vector<uint32_t> channelHandles() const;

    // Effects and DSPs: a handle and the channel that carries it.
    uint32_t addSub(const std::shared_ptr<Channel> &owner, std::shared_ptr<Effect> fx);
    std::shared_ptr<Channel> subOwner(uint32_t handle, std::shared_ptr<Effect> *fx = nullptr) const;
    void removeSub(uint32_t handle);

private:
    uint32_t nextHandle();

    struct Sub {
        std::weak_ptr<Channel> owner;
        std::shared_ptr<Effect> fx;
    };
    mutable std::shared_mutex mutex_;
    std::unordered_map<uint32_t, std::shared_ptr<Channel>> channels_;
    std::unordered_map<uint32_t, Sub> subs_;
    uint32_t next_ = 0x10000; // above the small numbers that callers read as device indexes
    std::atomic<bool> initialized_{false};
};

} // namespace audiolib
