// Aims: the pull loop of a recording (see the header for the thread contract).
#include "velmora/recording/ThreadOutputProcessing.h"

#include <audiolib/core.h>
#include <audiolib/encoder.h>

#include <chrono>
#include <memory>

namespace velmora {

namespace {

// After a stop is asked for, at most this many further blocks are read, so that what the
// sources delivered up to the stop reaches the file but a source that never runs dry cannot
// hold the stop up.
constexpr int DrainBlocks = 32;

} // namespace

TThreadOutputProcessing::TThreadOutputProcessing(uint32_t recordingMixerStream, uint32_t recordingEncoder,
                                                 std::function<void()> onEncoderStopped)
    : RecordingMixerStream(recordingMixerStream), RecordingEncoder(recordingEncoder),
      FOnEncoderStopped(std::move(onEncoderStopped)), FThread([this] { Execute(); })
{
}

TThreadOutputProcessing::~TThreadOutputProcessing()
{
    Terminate();
    WaitFor();
}

void TThreadOutputProcessing::Terminate()
{
    {
        std::lock_guard lock(FMutex);
        FTerminated = true;
    }
    FWake.notify_all();
}

void TThreadOutputProcessing::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TThreadOutputProcessing::Execute()
{
    const auto buffer = std::make_unique<char[]>(BufferSize);
    auto terminated = [this] {
        std::lock_guard lock(FMutex);
        return FTerminated;
    };
    bool encoderStopped = false;
    for (;;) {
        const bool stopping = terminated();
        int blocks = 0;
        while (!encoderStopped && (!stopping || blocks < DrainBlocks)) {
            const uint32_t got = BASS_ChannelGetData(RecordingMixerStream, buffer.get(), BufferSize);
            if (got == 0 || got == static_cast<uint32_t>(-1))
                break;
            ++blocks;
            if (RecordingEncoder != 0 && BASS_Encode_IsActive(RecordingEncoder) == BASS_ACTIVE_ENCODE_STOPPED) {
                encoderStopped = true;
                if (FOnEncoderStopped)
                    FOnEncoderStopped();
            }
            if (!stopping && terminated())
                break; // the next round drains
        }
        if (stopping)
            return;
        std::unique_lock lock(FMutex);
        FWake.wait_for(lock, std::chrono::milliseconds(IdleSleepMs), [this] { return FTerminated; });
    }
}

} // namespace velmora
