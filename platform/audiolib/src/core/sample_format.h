// Aims: conversions between the layer's working format (32-bit float, interleaved) and the
// 16-bit signed format of channels made without BASS_SAMPLE_FLOAT.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace audiolib {

inline void floatToInt16(const float *in, int16_t *out, size_t samples)
{
    for (size_t i = 0; i < samples; ++i) {
        float v = in[i] * 32768.0f;
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        out[i] = static_cast<int16_t>(std::lrintf(v));
    }
}

inline void int16ToFloat(const int16_t *in, float *out, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

} // namespace audiolib
