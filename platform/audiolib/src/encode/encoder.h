// Encoder: what every encoder of the layer shares. It is the sink that a channel feeds; it
// converts each block to the format it hands on and passes it to the concrete writer.
//
// Thread contract. consume() runs on the thread that pulls the channel (a recording's worker),
// never concurrently with itself. finish() runs on the stopping thread after the sink was
// detached, or from channelFreed() when the channel goes; it runs once, later calls wait for
// the first and return its result. state() and failure() may be read from any thread.
//
// A writer that fails (disk full, file removed, the encoder program gone) makes the encoder
// inactive at once: it leaves the file valid up to the last block that reached it, ignores
// further data and keeps the reason, which failure() returns as "<file>: <reason>".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/channel_sink.h"
#include "encode/sample_format.h"

namespace audiolib::encode {

struct SourceFormat {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    SampleType type = SampleType::F32;
};

class Encoder : public ChannelSink {
public:
    Encoder(const SourceFormat &source, uint32_t flags);
    ~Encoder() override;

    void consume(const void *data, uint32_t bytes) final;
    void channelFreed() override;

    // Completes the output. True when everything written reached its destination.
    bool finish();

    // BASS_ACTIVE_ENCODE_PLAYING, _PAUSED, or _STOPPED once it failed or finished.
    uint32_t state() const;
    void setPaused(bool paused) { paused_ = paused; }
    // Why it stopped on its own; empty while it works.
    std::string failure() const;

    uint32_t flags() const { return flags_; }
    const SourceFormat &source() const { return source_; }

    // Called once after the channel was freed (with BASS_ENCODE_AUTOFREE: releases the handle).
    void setOnChannelFreed(std::function<void()> callback) { onChannelFreed_ = std::move(callback); }

protected:
    // One block of whole frames in the channel's format. False on failure, after fail().
    virtual bool write(const void *data, uint32_t bytes) = 0;
    // Brings what is on disk up to date (sizes, pages); called at least four times a second
    // while data comes.
    virtual void checkpoint() {}
    // Completes the output after the last block. False on failure.
    virtual bool close() = 0;
    // After a failure: leaves what was written valid and releases the output.
    virtual void abandon() {}

    void fail(const std::string &reason);

private:
    SourceFormat source_;
    uint32_t flags_;
    uint32_t frameBytes_;
    std::vector<uint8_t> carry_; // part of a frame left over from the last block
    std::atomic<bool> failed_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> paused_{false};
    mutable std::mutex failureMutex_;
    std::string failure_;
    std::mutex finishMutex_;
    bool finishDone_ = false;
    bool finishResult_ = false;
    std::chrono::steady_clock::time_point lastCheckpoint_;
    std::function<void()> onChannelFreed_;
};

} // namespace audiolib::encode
