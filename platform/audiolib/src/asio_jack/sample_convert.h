// Aims: convert interleaved samples between JACK's float and a channel's ASIO format
// (16, 24 or 32-bit integer, or float), with clipping. Used on the JACK thread: no allocation.
#pragma once

#include "audiolib/asio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace audiolib::asio {

// The low byte alone selects the layout, so flags above it do not change the size. Unknown types
// fall through to 4 bytes, and the converters below treat them as float, so a format should pass
// supportedFormat first.
inline uint32_t bytesPerSample(uint32_t format)
{
    switch (format & 0xff) {
    case BASS_ASIO_FORMAT_16BIT:
        return 2;
    case BASS_ASIO_FORMAT_24BIT:
        return 3;
    default:
        return 4;
    }
}

// Removes only the dither flag before comparing, so a format with any other extra bit is refused
// even when its low byte is known.
inline bool supportedFormat(uint32_t format)
{
    switch (format & ~uint32_t(BASS_ASIO_FORMAT_DITHER)) {
    case BASS_ASIO_FORMAT_16BIT:
    case BASS_ASIO_FORMAT_24BIT:
    case BASS_ASIO_FORMAT_32BIT:
    case BASS_ASIO_FORMAT_FLOAT:
        return true;
    default:
        return false;
    }
}

// float -> format, `samples` values.
inline void fromFloat(const float *in, void *out, size_t samples, uint32_t format)
{
    auto *o = static_cast<uint8_t *>(out);
    switch (format & 0xff) {
    case BASS_ASIO_FORMAT_16BIT:
        for (size_t i = 0; i < samples; ++i) {
            // Clamping comes first so the scaled value fits: 1.0 gives 32767 and -1.0 gives
            // -32767, never -32768.
            const int16_t v = int16_t(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
            std::memcpy(o + 2 * i, &v, 2);
        }
        break;
    case BASS_ASIO_FORMAT_24BIT:
        for (size_t i = 0; i < samples; ++i) {
            const int32_t v = int32_t(std::lrint(double(std::clamp(in[i], -1.0f, 1.0f)) * 8388607.0));
            o[3 * i] = uint8_t(v & 0xff);
            o[3 * i + 1] = uint8_t((v >> 8) & 0xff);
            o[3 * i + 2] = uint8_t((v >> 16) & 0xff);
        }
        break;
    case BASS_ASIO_FORMAT_32BIT:
        for (size_t i = 0; i < samples; ++i) {
            // The scale needs double: as a float, 2147483647 rounds up to 2147483648, and a
            // full-scale sample would overflow int32_t.
            const int32_t v = int32_t(std::llrint(double(std::clamp(in[i], -1.0f, 1.0f)) * 2147483647.0));
            std::memcpy(o + 4 * i, &v, 4);
        }
        break;
    default:
        // Float is copied as is, so values beyond ±1 are not clipped here.
        std::memcpy(out, in, samples * sizeof(float));
        break;
    }
}

// format -> float, `samples` values.
inline void toFloat(const void *in, float *out, size_t samples, uint32_t format)
{
    const auto *p = static_cast<const uint8_t *>(in);
    switch (format & 0xff) {
    case BASS_ASIO_FORMAT_16BIT:
        for (size_t i = 0; i < samples; ++i) {
            int16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            // Dividing by 32768 maps -32768 to exactly -1.0; a 1.0 written by fromFloat returns as
            // 32767/32768.
            out[i] = float(v) / 32768.0f;
        }
        break;
    case BASS_ASIO_FORMAT_24BIT:
        for (size_t i = 0; i < samples; ++i) {
            int32_t v = int32_t(uint32_t(p[3 * i]) | (uint32_t(p[3 * i + 1]) << 8) | (uint32_t(p[3 * i + 2]) << 16));
            // Bit 23 is the sign: bytes FF FF FF assemble to 16777215, and subtracting 16777216
            // gives -1.
            if (v & 0x800000)
                v -= 0x1000000;
            out[i] = float(double(v) / 8388608.0);
        }
        break;
    case BASS_ASIO_FORMAT_32BIT:
        for (size_t i = 0; i < samples; ++i) {
            int32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            out[i] = float(double(v) / 2147483648.0);
        }
        break;
    default:
        std::memcpy(out, in, samples * sizeof(float));
        break;
    }
}

} // namespace audiolib::asio
