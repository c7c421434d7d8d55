// Aims: the interface of an effect on a channel (BASS_ChannelSetFX). process() runs on the
// pulling thread on float frames; the parameter calls run on any thread and never make
// process() wait: each effect hands new settings to the audio path without blocking it.
#pragma once

#include <cstdint>

namespace audiolib {

class Effect {
public:
    virtual ~Effect() = default;
    virtual void process(float *frames, uint32_t count, uint32_t chans) = 0;
    // Both set the last error on failure.
    virtual bool setParameters(const void *params) = 0;
    virtual bool getParameters(void *params) = 0;
    // Removal. An effect whose sudden removal would step the signal glides to pass-through
    // first: beginFadeOut() starts that glide and says whether the effect must stay on the chain
    // until atRest(); both are called with the channel held, so never during process().
    virtual bool beginFadeOut() { return false; }
    virtual bool atRest() const { return true; }
};

} // namespace audiolib
