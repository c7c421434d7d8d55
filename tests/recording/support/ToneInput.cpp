// Aims: tone sources for recording tests (see the header).
#include "ToneInput.h"

#include <audiolib/core.h>
#include <audiolib/mixer.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace velmora::testing {

// Generates sine tones and feeds them to a push stream that is read through a splitter, so no
// capture hardware is needed. AudioLayerReady tries both kinds of stream on the no-sound device 0;
// the library must be initialised before a ToneInput makes its own. Push then queues samples, and
// WaitUntilTaken polls until that queue is empty.
bool AudioLayerReady(std::string *reason)
{
    BASS_Init(0, 48000, 0, nullptr, nullptr);
    const uint32_t push = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const int code = BASS_ErrorGetCode();
    uint32_t split = push ? BASS_Split_StreamCreate(push, BASS_STREAM_DECODE, nullptr) : 0;
    const bool ready = push && split;
    // The error code is read before BASS_StreamFree below, which would replace it.
    if (!ready && reason)
        *reason = "the audio layer cannot make push streams and splitters yet (error " +
                  std::to_string(push ? BASS_ErrorGetCode() : code) + ")";
    if (push)
        BASS_StreamFree(push);
    return ready;
}

ToneInput::ToneInput(uint32_t rate, std::vector<double> frequencies, const std::string &name)
    : Rate(rate), Frequencies(std::move(frequencies))
{
    Name = name;
    // The parameter has been moved from, so the count must come from the member.
    Channels = static_cast<int32_t>(Frequencies.size());
    SampleRate = static_cast<int32_t>(rate);
    SourceChannel = BASS_StreamCreate(rate, static_cast<uint32_t>(Frequencies.size()),
                                      BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    Channel = SourceChannel;
    RecorderSplitChannel = BASS_Split_StreamCreate(SourceChannel, BASS_STREAM_DECODE, nullptr);
    BASS_ChannelGetInfo(SourceChannel, &ChannelInfo);
}

void ToneInput::Push(double seconds, float amplitude)
{
    const size_t channels = Frequencies.size();
    const auto frames = static_cast<size_t>(seconds * Rate);
    std::vector<float> block(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        // Time runs on from the frames queued so far: after 48000 frames at 48000 Hz the next
        // block starts at t = 1, so the sine does not jump between blocks.
        const double t = static_cast<double>(FFrames + i) / Rate;
        for (size_t c = 0; c < channels; ++c)
            block[i * channels + c] =
                Frequencies[c] > 0 ? amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * Frequencies[c] * t)) : 0.0f;
    }
    FFrames += frames;
    BASS_StreamPutData(SourceChannel, block.data(), static_cast<uint32_t>(block.size() * sizeof(float)));
}

bool ToneInput::WaitUntilTaken(int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        // Putting no data returns the number of bytes still queued; an error returns a nonzero
        // value and so counts as not yet taken.
        if (BASS_StreamPutData(SourceChannel, nullptr, 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace velmora::testing
