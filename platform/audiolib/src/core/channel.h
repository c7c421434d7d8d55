// Aims: the channel object behind every stream, mixer and splitter handle. A channel produces
// float frames when pulled; its effects and DSPs run on each block in priority order, then the
// block goes to its sinks (encoders), all on the pulling thread.
//
// Thread contract. Channels are reference counted: the handle table, mixers and splitters hold
// shared pointers, so a channel freed while another thread pulls it stays valid until that pull
// returns. pull() and read() run under the channel's ProcLock. A top-level read on an ordinary
// thread (a worker, BASS_ChannelGetData) waits for the lock, one on a device thread only tries
// it and returns nothing when it is busy (see common/device_thread.h); a nested pull (a mixer
// or splitter pulling its source while it holds its own lock) only tries it and produces
// nothing when the lock is busy, so no pulling thread ever waits while it holds another channel's lock and the
// user-interface thread can take the locks in any order. Configuration calls (effects, DSPs,
// sinks, mixer membership) take the lock briefly on the calling thread. The pull path allocates
// nothing: every buffer it uses is made when the channel is created.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiolib/core.h"
#include "common/channel_sink.h"
#include "common/recursive_lock.h"

namespace audiolib {

// Frames processed per step of a pull; longer requests are worked off in steps of this size.
constexpr uint32_t kChunkFrames = 2048;

class Effect;
class SplitGroup;
class Mixer;
struct MixerSource;

struct ChainEntry {
    uint32_t handle = 0;
    int priority = 0;
    uint64_t seq = 0;
    std::shared_ptr<Effect> fx; // set for an effect, null for a DSP callback
    DSPPROC *proc = nullptr;
    void *user = nullptr;
    bool leaving = false; // removed, gliding to pass-through (handle 0)
};

class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(uint32_t freq, uint32_t chans, uint32_t flags, uint32_t ctype);
    virtual ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    uint32_t handle() const { return handle_; }
    void setHandle(uint32_t h) { handle_ = h; }
    uint32_t freq() const { return freq_; }
    uint32_t chans() const { return chans_; }
    uint32_t ctype() const { return ctype_; }
    uint32_t flags() const { return flags_.load(std::memory_order_relaxed); }
    bool isFloat() const { return (flags() & BASS_SAMPLE_FLOAT) != 0; }
    uint32_t frameBytes() const { return chans_ * (isFloat() ? 4u : 2u); }
    void info(BASS_CHANNELINFO *out) const;

    // Changes the flags in mask that the channel lets change; returns the new flags.
    uint32_t changeFlags(uint32_t flags, uint32_t mask);
    // The flags BASS_ChannelFlags may change on this kind of channel.
    virtual uint32_t changeableFlags() const { return 0; }

    // Pulls up to `frames` processed frames (float) into out; returns the frames produced.
    // nested: called from inside another channel's pull (try-lock, see the thread contract).
    uint32_t pull(float *out, uint32_t frames, bool nested);
    // BASS_ChannelGetData's sample read in the channel's format (float when asFloat). Returns
    // the bytes written, or -1 with the last error set (freed, ended).
    uint32_t read(void *out, uint32_t bytes, bool asFloat);

    // Frames that a pull could return at once without waiting for new input (0 when unknown).
    virtual uint64_t availableFrames() { return 0; }
    // BASS_ChannelSetPosition; sets the last error on failure.
    virtual bool setPosition(uint64_t pos, uint32_t mode);
    bool ended() const { return ended_.load(std::memory_order_relaxed); }

    ProcLock &procLock() { return lock_; }
    bool freed() const { return freed_.load(std::memory_order_acquire); }

    // Effects and DSPs. Entries are kept sorted by priority, higher first, equal priorities in
    // the order they were set.
    void addChainEntry(ChainEntry entry);
    bool removeChainEntry(uint32_t handle);
    // Sinks (encoders); see common/channel_sink.h.
    void attachSink(std::shared_ptr<ChannelSink> sink);
    bool detachSink(const ChannelSink *sink);

    // Attributes (BASS_ChannelSetAttribute). A mixer applies volume × mixerVolume to its source.
    std::atomic<float> volume{1.0f};
    std::atomic<float> mixerVolume{1.0f};
    std::atomic<float> mixerLatency{0.0f};

    // Mixer membership: the mixer this channel feeds and its entry there. Guarded by linkMutex.
    std::mutex linkMutex;
    std::weak_ptr<Mixer> mixer;
    std::shared_ptr<MixerSource> mixerSource;
    // The splitters of this channel share one group. Guarded by linkMutex.
    std::shared_ptr<SplitGroup> splitGroup;

    // The free path: removes the channel from the graph, releases its effects, DSPs and sinks.
    // The handle must already have left the handle table.
    static void release(const std::shared_ptr<Channel> &ch);

protected:
    // Produces up to `frames` (at most kChunkFrames) frames into out; runs under the lock.
    virtual uint32_t produce(float *out, uint32_t frames) = 0;
    // Kind-specific release before the channel is marked freed (mixers drop their sources,
    // splitters leave their group).
    virtual void onRelease() {}

    std::atomic<bool> ended_{false};

private:
    void runChain(float *buf, uint32_t frames);
    void sweepLeavingEntries(); // with lock_ held
    void feedSinks(const float *buf, uint32_t frames);

    uint32_t handle_ = 0;
    const uint32_t freq_;
    const uint32_t chans_;
    std::atomic<uint32_t> flags_;
    const uint32_t ctype_;
    ProcLock lock_;
    std::atomic<bool> freed_{false};

    std::vector<ChainEntry> chain_;
    uint64_t chainSeq_ = 0;
    uint64_t chainGen_ = 0;
    std::vector<std::shared_ptr<ChannelSink>> sinks_;
    uint64_t sinksGen_ = 0;

    std::vector<float> scratch_;   // float staging for 16-bit reads
    std::vector<int16_t> scratch16_; // 16-bit view for DSPs and sinks of 16-bit channels
};

} // namespace audiolib
