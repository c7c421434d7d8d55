// Aims: push streams and callback streams.
#include "core/streams.h"

#include <cstring>

#include "common/last_error.h"
#include "core/sample_format.h"

namespace audiolib {

// Two kinds of channel supply interleaved float frames to whoever pulls them. For a push stream,
// put() cuts incoming bytes into whole frames, converts 16-bit samples to float and queues them,
// and produce() pops them later; bytes short of a frame wait in partial_ for the next put(). A
// callback stream has no queue: its produce() runs the callback during the pull. Both mark their
// end in ended_, set by put() or from the callback's result.
PushStream::PushStream(uint32_t freq, uint32_t chans, uint32_t flags)
    : Channel(freq, chans, flags, BASS_CTYPE_STREAM)
{
    queue_.reset(freq * 4, chans);
    partial_.reserve(frameBytes());
    convert_.resize(size_t(kChunkFrames) * chans);
}

uint32_t PushStream::put(const void *data, uint32_t length, bool end)
{
    const uint32_t fb = frameBytes();
    // Must come before the new bytes are looked at, or a fragment from before the clear would be
    // joined to them and shift every later sample.
    if (dropPartial_.exchange(false, std::memory_order_acq_rel))
        partial_.clear();
    auto *src = static_cast<const uint8_t *>(data);
    if (data && length > 0) {
        // Complete a frame left over from the last call.
        if (!partial_.empty()) {
            // With 4-byte frames and 3 bytes held, 1 byte is needed. An input shorter than that
            // just lengthens partial_ and leaves length at 0, so nothing below adds to it.
            const uint32_t need = fb - uint32_t(partial_.size());
            const uint32_t take = std::min(need, length);
            partial_.insert(partial_.end(), src, src + take);
            src += take;
            length -= take;
            if (partial_.size() == fb) {
                if (isFloat()) {
                    queue_.push(reinterpret_cast<const float *>(partial_.data()), 1);
                } else {
                    int16ToFloat(reinterpret_cast<const int16_t *>(partial_.data()), convert_.data(), chans());
                    queue_.push(convert_.data(), 1);
                }
                partial_.clear();
            }
        }
        uint32_t frames = length / fb;
        if (isFloat() && reinterpret_cast<uintptr_t>(src) % alignof(float) == 0) {
            // Aligned float frames go into the queue as they are, without a staging copy.
            queue_.push(reinterpret_cast<const float *>(src), frames);
            src += size_t(frames) * fb;
            frames = 0;
        }
        while (frames > 0) {
            const uint32_t n = std::min(frames, kChunkFrames);
            if (isFloat()) {
                std::memcpy(convert_.data(), src, size_t(n) * fb);
            } else {
                // src may sit at an odd address after a partial frame, so samples are copied to
                // aligned storage before being read as int16_t; 600 samples go as 256, 256 and 88.
                int16_t aligned[256];
                const size_t samples = size_t(n) * chans();
                for (size_t done = 0; done < samples;) {
                    const size_t step = std::min<size_t>(256, samples - done);
                    std::memcpy(aligned, src + done * 2, step * 2);
                    int16ToFloat(aligned, convert_.data() + done, step);
                    done += step;
                }
            }
            queue_.push(convert_.data(), n);
            src += size_t(n) * fb;
            frames -= n;
        }
        // length still includes the whole frames queued above, while src is already past them: 10
        // bytes of 4-byte frames leave 2 here.
        const uint32_t rest = length % fb;
        partial_.insert(partial_.end(), src, src + rest);
    }
    if (end)
        ended_.store(true, std::memory_order_relaxed);
    return queue_.size() * fb + uint32_t(partial_.size());
}

uint32_t PushStream::queuedBytes()
{
    // The bytes of an incomplete frame are the producer's; other threads count whole frames.
    return queue_.size() * frameBytes();
}

uint64_t PushStream::availableFrames()
{
    return queue_.size();
}

bool PushStream::setPosition(uint64_t pos, uint32_t)
{
    if (pos != 0)
        return fail(BASS_ERROR_NOTAVAIL, false);
    queue_.clear();
    // partial_ belongs to the producer, so this thread only raises a flag for put() to act on.
    dropPartial_.store(true, std::memory_order_release);
    return true;
}

uint32_t PushStream::produce(float *out, uint32_t frames)
{
    return queue_.pop(out, frames);
}

ProcStream::ProcStream(uint32_t freq, uint32_t chans, uint32_t flags, STREAMPROC *proc, void *user)
    : Channel(freq, chans, flags, BASS_CTYPE_STREAM), proc_(proc), user_(user)
{
    // Sized for one chunk, so a 16-bit pull must not ask for more than kChunkFrames.
    if (!isFloat())
        raw16_.resize(size_t(kChunkFrames) * chans);
}

uint32_t ProcStream::produce(float *out, uint32_t frames)
{
    if (ended())
        return 0;
    const size_t samples = size_t(frames) * chans();
    if (proc_ == STREAMPROC_DUMMY) {
        std::memset(out, 0, samples * sizeof(float));
        return frames;
    }
    uint32_t r;
    uint32_t gotFrames;
    if (isFloat()) {
        r = proc_(handle(), out, uint32_t(samples * 4), user_);
        gotFrames = std::min<uint32_t>((r & ~BASS_STREAMPROC_END) / frameBytes(), frames);
    } else {
        r = proc_(handle(), raw16_.data(), uint32_t(samples * 2), user_);
        // The end flag is masked off before the byte count is divided, and the clamp keeps an
        // oversized result from converting past the frames asked for.
        gotFrames = std::min<uint32_t>((r & ~BASS_STREAMPROC_END) / frameBytes(), frames);
        int16ToFloat(raw16_.data(), out, size_t(gotFrames) * chans());
    }
    // Tested before the end flag because -1 has every bit set; the frames computed from it are
    // discarded.
    if (r == uint32_t(-1)) {
        ended_.store(true, std::memory_order_relaxed);
        return 0;
    }
    // Frames delivered together with the end flag are still returned; the next call gives 0.
    if (r & BASS_STREAMPROC_END)
        ended_.store(true, std::memory_order_relaxed);
    return gotFrames;
}

} // namespace audiolib
