// Aims: the shared buffer of a source's splitters and the splitters' reads.
#include "core/splitter.h"

#include <algorithm>
#include <chrono>

#include "common/device_thread.h"
#include "common/last_error.h"

namespace audiolib {

namespace {
// How long a read waits for another thread's pull to land in the shared buffer.
constexpr double kBusyReadSeconds = 0.0002;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

Splitter::Splitter(std::shared_ptr<SplitGroup> group, uint32_t freq, uint32_t flags, std::vector<int> map)
    : Channel(freq, map.empty() ? group->sourceChans() : uint32_t(map.size()), flags, BASS_CTYPE_STREAM_SPLIT),
      group_(std::move(group)), map_(std::move(map))
{
    tmp_.resize(size_t(kChunkFrames) * group_->sourceChans());
    startAtFirstRead_.store((flags & BASS_SPLIT_LIVE) != 0, std::memory_order_relaxed);
    readPos_.store(group_->ring.end(), std::memory_order_relaxed);
}

uint64_t Splitter::unreadFrames()
{
    const uint64_t end = group_->ring.end();
    const uint64_t from = std::max(readPos_.load(std::memory_order_relaxed), group_->ring.begin());
    return end > from ? end - from : 0;
}

uint64_t Splitter::availableFrames()
{
    // A live reader not read yet starts at the newest data: nothing older is waiting for it.
    if (startAtFirstRead_.load(std::memory_order_relaxed))
        return 0;
    const uint64_t leadRead = leadRead_.load(std::memory_order_acquire);
    if (leadRead < leadFrames_.load(std::memory_order_acquire)) {
        const uint64_t released = leadReleased();
        return released > leadRead ? released - leadRead : 0; // the buffer's frames follow the silence
    }
    uint64_t n = unreadFrames();
    if (!(flags() & BASS_SPLIT_SLAVE))
        n += group_->sourceAvailable();
    return n;
}

void Splitter::resetToNewest()
{
    leadFrames_.store(0, std::memory_order_release);
    moveToNewest();
    // A live reader starts at the newest data of its next read too.
    if (flags() & BASS_SPLIT_LIVE)
        startAtFirstRead_.store(true, std::memory_order_relaxed);
}

void Splitter::moveToNewest()
{
    if (!(flags() & BASS_SPLIT_SLAVE)) {
        uint64_t budget = group_->ring.capacity();
        while (budget > 0) {
            const uint64_t pending = group_->sourceAvailable();
            if (pending == 0)
                break;
            const uint32_t got = group_->pullSource(uint32_t(std::min<uint64_t>({pending, budget, kChunkFrames})));
            if (got == 0)
                break;
            budget -= std::min<uint64_t>(got, budget);
        }
    }
    readPos_.store(group_->ring.end(), std::memory_order_relaxed);
}

void Splitter::resetPastNewest(uint64_t frames)
{
    leadFrames_.store(0, std::memory_order_release);
    moveToNewest();
    startAtFirstRead_.store(false, std::memory_order_relaxed);
    readPos_.store(group_->ring.end() + frames, std::memory_order_relaxed);
}

void Splitter::resetBeforeNewest(uint64_t frames)
{
    leadFrames_.store(0, std::memory_order_release);
    moveToNewest();
    startAtFirstRead_.store(false, std::memory_order_relaxed);
    const FrameRing &ring = group_->ring;
    const uint64_t end = ring.end();
    const uint64_t back = std::min(frames, end - ring.begin());
    readPos_.store(end - back, std::memory_order_relaxed);
    if (back < frames) {
        leadRead_.store(0, std::memory_order_relaxed);
        leadStartNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count(),
                           std::memory_order_relaxed);
        leadFrames_.store(frames - back, std::memory_order_release);
    }
}

void Splitter::dropLeadSilence()
{
    const uint64_t total = leadFrames_.load(std::memory_order_acquire);
    if (total > 0)
        leadFrames_.store(std::min(total, std::max(leadReleased(), leadRead_.load(std::memory_order_acquire))),
                          std::memory_order_release);
}

uint64_t Splitter::leadReleased() const
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    const int64_t elapsed = std::max<int64_t>(0, now - leadStartNs_.load(std::memory_order_relaxed));
    const uint64_t released = uint64_t(double(elapsed) * 1e-9 * double(freq()));
    return std::min(released, leadFrames_.load(std::memory_order_acquire));
}

uint32_t Splitter::readLead(float *out, uint32_t frames)
{
    const uint64_t read = leadRead_.load(std::memory_order_relaxed);
    const uint64_t released = leadReleased();
    const uint32_t n = released > read ? uint32_t(std::min<uint64_t>(frames, released - read)) : 0;
    std::fill(out, out + size_t(n) * chans(), 0.0f);
    leadRead_.store(read + n, std::memory_order_release);
    return n;
}

bool Splitter::setPosition(uint64_t pos, uint32_t)
{
    if (pos != 0)
        return fail(BASS_ERROR_NOTAVAIL, false);
    resetToNewest();
    return true;
}

uint32_t Splitter::copyOut(float *out, uint32_t frames)
{
    const FrameRing &ring = group_->ring;
    uint64_t pos = readPos_.load(std::memory_order_relaxed);
    uint32_t n;
    if (map_.empty()) {
        n = ring.read(pos, out, frames);
    } else {
        n = ring.read(pos, tmp_.data(), frames);
        const uint32_t sc = group_->sourceChans();
        const uint32_t oc = chans();
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < oc; ++c)
                out[size_t(f) * oc + c] = tmp_[size_t(f) * sc + uint32_t(map_[c])];
    }
    // A reset to the newest data while this copied wins over the position reached here.
    uint64_t expected = readPos_.load(std::memory_order_relaxed);
    const uint64_t next = pos + n;
    while (expected < next && !readPos_.compare_exchange_weak(expected, next, std::memory_order_relaxed)) {
    }
    return n;
}

uint32_t Splitter::produce(float *out, uint32_t frames)
{
    // A live reader made before its output played (an output that starts late, a route moved
    // to an output that is still starting) would begin with everything that piled up meanwhile.
    if (startAtFirstRead_.load(std::memory_order_relaxed) && startAtFirstRead_.exchange(false))
        moveToNewest();
    uint32_t lead = 0;
    if (leadRead_.load(std::memory_order_relaxed) < leadFrames_.load(std::memory_order_acquire)) {
        lead = readLead(out, frames);
        if (leadRead_.load(std::memory_order_relaxed) < leadFrames_.load(std::memory_order_acquire))
            return lead; // the buffer's frames follow the silence
        out += size_t(lead) * chans();
        frames -= lead;
    }
    return lead + readFrames(out, frames);
}

uint32_t Splitter::readFrames(float *out, uint32_t frames)
{
    uint32_t done = copyOut(out, frames);
    if (flags() & BASS_SPLIT_SLAVE)
        return done;
    // Another thread pulling the source (a second device's thread, or a catch-up that gave up
    // waiting for a stalled device) adds to the shared buffer a chunk at a time, each in a
    // moment: what it adds is read here instead of pulling beside it, for kBusyReadSeconds at
    // most. A device thread that still comes up short counts it.
    std::chrono::steady_clock::time_point giveUp{};
    while (done < frames) {
        bool busy = false;
        if (group_->pullSource(frames - done, &busy) == 0) {
            if (!busy)
                break;
            const auto now = std::chrono::steady_clock::now();
            if (giveUp == std::chrono::steady_clock::time_point{}) {
                giveUp = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(kBusyReadSeconds));
            } else if (now >= giveUp) {
                done += copyOut(out + size_t(done) * chans(), frames - done);
                if (done < frames && onDeviceThread())
                    countDeviceXrun(AUDIOLIB_XRUN_SPLIT_BUSY);
                break;
            }
            cpuRelax();
        }
        done += copyOut(out + size_t(done) * chans(), frames - done);
    }
    return done;
}

void Splitter::onRelease()
{
    std::lock_guard lock(group_->mutex);
    auto &m = group_->members;
    m.erase(std::remove(m.begin(), m.end(), handle()), m.end());
}

} // namespace audiolib
