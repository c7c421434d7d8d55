// Encoder: the common sink behaviour of every encoder.
#include "encode/encoder.h"

#include <cstring>

#include "audiolib/encoder.h"

namespace audiolib::encode {

// Takes a channel's blocks, cuts them to whole frames and drives the concrete writer through
// write(), checkpoint(), close() and abandon(). The atomic flags let other threads pause it or
// read its state while data flows. A failure ends in abandon(), a regular stop in close().
Encoder::Encoder(const SourceFormat &source, uint32_t flags)
    : source_(source), flags_(flags), frameBytes_(source.channels * bytesPerSample(source.type)),
      lastCheckpoint_(std::chrono::steady_clock::now())
{
    paused_ = (flags & BASS_ENCODE_PAUSE) != 0;
    carry_.reserve(frameBytes_);
}

Encoder::~Encoder() = default;

void Encoder::consume(const void *data, uint32_t bytes)
{
    // Blocks that arrive while paused are dropped, not queued.
    if (failed_ || finished_ || paused_ || bytes == 0)
        return;
    const auto *p = static_cast<const uint8_t *>(data);
    // Blocks normally hold whole frames; should one not, the split frame is joined up here so
    // that the writers only ever see whole frames.
    if (!carry_.empty()) {
        const size_t need = std::min<size_t>(frameBytes_ - carry_.size(), bytes);
        carry_.insert(carry_.end(), p, p + need);
        p += need;
        bytes -= uint32_t(need);
        if (carry_.size() < frameBytes_)
            return;
        if (!write(carry_.data(), frameBytes_)) {
            carry_.clear();
            return;
        }
        carry_.clear();
    }
    // With 4-byte frames, 1027 bytes give 1024 to write and 3 to carry.
    const uint32_t whole = bytes / frameBytes_ * frameBytes_;
    if (whole > 0 && !write(p, whole))
        return;
    if (bytes > whole)
        carry_.assign(p + whole, p + bytes);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastCheckpoint_ >= std::chrono::milliseconds(250)) {
        lastCheckpoint_ = now;
        checkpoint();
    }
}

void Encoder::fail(const std::string &reason)
{
    {
        std::lock_guard lock(failureMutex_);
        if (!failure_.empty())
            return;
        // Stored before failed_ is set, so a thread that sees the encoder stopped by a failure
        // also finds the reason. The first reason is kept.
        failure_ = reason;
    }
    failed_ = true;
    abandon();
}

std::string Encoder::failure() const
{
    std::lock_guard lock(failureMutex_);
    return failure_;
}

uint32_t Encoder::state() const
{
    if (failed_ || finished_)
        return BASS_ACTIVE_ENCODE_STOPPED;
    return paused_ ? BASS_ACTIVE_ENCODE_PAUSED : BASS_ACTIVE_ENCODE_PLAYING;
}

bool Encoder::finish()
{
    std::lock_guard lock(finishMutex_);
    if (finishDone_)
        return finishResult_;
    finishDone_ = true;
    finished_ = true;
    // After a failure abandon() has already released the output, so close() is skipped.
    finishResult_ = failed_ ? false : close();
    return finishResult_;
}

void Encoder::channelFreed()
{
    finish();
    // Moved to a local, so that the callback may release this encoder; no member is touched after
    // it.
    if (auto cb = std::move(onChannelFreed_))
        cb();
}

} // namespace audiolib::encode
