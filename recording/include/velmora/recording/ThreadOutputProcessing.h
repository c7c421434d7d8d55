// Aims: the worker thread of one running recording. It keeps pulling sample blocks out of the
// recording mixer; every block pulled passes through the encoder attached to the mixer, which
// writes the file. When the mixer has nothing (the sources deliver in real time) it sleeps
// 200 ms, or less when it is told to stop.
//
// Thread contract. The thread is created running by the user-interface thread, which alone
// calls Terminate, WaitFor and the destructor (which terminates and joins). The worker calls
// nothing but BASS_ChannelGetData on its mixer and BASS_Encode_IsActive on its encoder. When the
// encoder stops by itself (a write failed), the worker stops pulling and calls `onEncoderStopped`
// once, on the worker thread: the callback must only hand the news on (e.g. by a queued signal).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

class TThreadOutputProcessing {
public:
    TThreadOutputProcessing(uint32_t recordingMixerStream, uint32_t recordingEncoder,
                            std::function<void()> onEncoderStopped);
    virtual ~TThreadOutputProcessing();
    TThreadOutputProcessing(const TThreadOutputProcessing &) = delete;
    TThreadOutputProcessing &operator=(const TThreadOutputProcessing &) = delete;

    const uint32_t RecordingMixerStream;
    const uint32_t RecordingEncoder;

    // Asks the thread to end; it drains what the mixer still holds, then leaves.
    void Terminate();
    // Waits until the thread has ended.
    void WaitFor();

    static constexpr uint32_t BufferSize = 65536;
    static constexpr int IdleSleepMs = 200;

private:
    void Execute();

    std::function<void()> FOnEncoderStopped;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FTerminated = false;
    std::thread FThread;
};

} // namespace velmora
