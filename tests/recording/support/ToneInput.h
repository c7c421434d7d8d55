// Aims: an input device stream without a device, for recording tests: its source is a push
// stream that the test fills with sine tones (one frequency per channel, 0 = silence), and its
// recorder splitter pulls that source, as the capture side would deliver it.
#pragma once

#include "velmora/engine/InputAudioDeviceStream.h"

#include <string>
#include <vector>

namespace velmora::testing {

// False (with the reason) when the audio layer cannot make push streams and splitters yet.
bool AudioLayerReady(std::string *reason = nullptr);

class ToneInput : public TInputAudioDeviceStream {
public:
    ToneInput(uint32_t rate, std::vector<double> frequencies, const std::string &name = "Tone input");
    // Queues `seconds` of the tones, continuing the phase of what was queued before.
    void Push(double seconds, float amplitude = 0.5f);
    // Waits until the recording has taken everything queued (generous limit); false on timeout.
    bool WaitUntilTaken(int timeoutMs = 30000);

    const uint32_t Rate;
    const std::vector<double> Frequencies;

private:
    uint64_t FFrames = 0;
};

} // namespace velmora::testing
