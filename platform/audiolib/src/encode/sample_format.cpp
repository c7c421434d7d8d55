// Sample format conversions of the encoders.
#include "encode/sample_format.h"

#include <cmath>
#include <cstring>

#include "audiolib/core.h"
#include "audiolib/encoder.h"

namespace audiolib::encode {

// Converts samples between the format a channel delivers and the one an encoder wants.
// channelSampleType() and encodeSampleType() pick the two types from flag words, and
// convertSamples() chooses a route between them: a plain copy, a byte shuffle, tight loops for
// float input, or one sample at a time through readFloat() and writeSample(), with float as the
// middle form. No state is kept; the caller owns the buffers and must make the output hold samples
// times bytesPerSample() bytes. The last return here covers a value outside the enum.
uint32_t bytesPerSample(SampleType type)
{
    switch (type) {
    case SampleType::U8: return 1;
    case SampleType::S16: return 2;
    case SampleType::S24: return 3;
    case SampleType::S32: return 4;
    case SampleType::F32: return 4;
    }
    return 4;
}

uint32_t bitsPerSample(SampleType type) { return bytesPerSample(type) * 8; }

bool isFloat(SampleType type) { return type == SampleType::F32; }

SampleType channelSampleType(uint32_t channelFlags)
{
    // Float is tested first, so it wins if both flags are set.
    if (channelFlags & BASS_SAMPLE_FLOAT)
        return SampleType::F32;
    if (channelFlags & BASS_SAMPLE_8BITS)
        return SampleType::U8;
    return SampleType::S16;
}

SampleType encodeSampleType(uint32_t encodeFlags, SampleType channelType)
{
    // BASS_ENCODE_FP_AUTO serves as the mask for the format bits; 0 and other values without a
    // case below fall to the default.
    switch (encodeFlags & BASS_ENCODE_FP_AUTO) {
    case BASS_ENCODE_FP_8BIT: return SampleType::U8;
    case BASS_ENCODE_FP_16BIT: return SampleType::S16;
    case BASS_ENCODE_FP_24BIT: return SampleType::S24;
    case BASS_ENCODE_FP_32BIT: return SampleType::S32;
    default: return channelType;
    }
}

namespace {

inline float readFloat(const uint8_t *p, SampleType type)
{
    switch (type) {
    // U8 is centred on 128: 0 reads as -1.0, 128 as 0.0 and 255 as 0.9921875.
    case SampleType::U8: return (int(p[0]) - 128) * (1.0f / 128.0f);
    case SampleType::S16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v * (1.0f / 32768.0f);
    }
    case SampleType::S24: {
        // The three bytes go to the top of the word so that the shift back extends the sign: FF FF
        // FF becomes 0xFFFFFF00 and then -1.
        int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v * (1.0 / 8388608.0));
    }
    case SampleType::S32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v * (1.0 / 2147483648.0));
    }
    case SampleType::F32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
    return 0.0f;
}

// Scales to the integer range, rounds to nearest and clips. NaN becomes 0.
inline int64_t quantise(float x, double scale)
{
    double v = double(x) * scale;
    if (!(v > -scale - 1.0)) // also catches NaN
        return v != v ? 0 : int64_t(-scale);
    // Positive full scale has no integer of its own: 1.0 at scale 32768 gives 32768 and is stored
    // as 32767.
    if (v >= scale - 1.0)
        return int64_t(scale - 1.0);
    return int64_t(std::lround(v));
}

inline void writeSample(float x, uint8_t *p, SampleType type, bool bigEndian)
{
    // The bytes are built low byte first and reversed at the end if asked: S24 0x123456 is 56 34
    // 12 here and 12 34 56 as big-endian.
    uint8_t b[4];
    uint32_t n = bytesPerSample(type);
    switch (type) {
    case SampleType::U8: b[0] = uint8_t(quantise(x, 128.0) + 128); break;
    case SampleType::S16: {
        uint32_t v = uint32_t(quantise(x, 32768.0));
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8);
        break;
    }
    case SampleType::S24: {
        uint32_t v = uint32_t(quantise(x, 8388608.0));
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16);
        break;
    }
    case SampleType::S32: {
        uint32_t v = uint32_t(quantise(x, 2147483648.0));
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
        break;
    }
    case SampleType::F32: std::memcpy(b, &x, 4); break;
    }
    if (bigEndian)
        for (uint32_t i = 0; i < n; ++i)
            p[i] = b[n - 1 - i];
    else
        std::memcpy(p, b, n);
}

// The recording path's common case (float channels to little-endian integers) in loops
// the compiler can keep tight; same rounding (half away from zero) and clipping as above.
template <typename Store>
inline void quantiseLoop(const float *in, size_t samples, float scale, Store store)
{
    const float lo = -scale, hi = scale - 1.0f;
    for (size_t i = 0; i < samples; ++i) {
        float v = in[i] * scale;
        // NaN is replaced first, because it would pass both comparisons of the clamp unchanged,
        // and converting it to an integer is undefined.
        v = v != v ? 0.0f : v;
        // Clamping before rounding keeps the result in range: the cast drops the fraction, so
        // 32767 + 0.5 still gives 32767, while 2.5 becomes 3.0 and then 3.
        v = v < lo ? lo : v > hi ? hi : v;
        store(i, int32_t(v + (v >= 0.0f ? 0.5f : -0.5f)));
    }
}

void convertFloatLittleEndian(const float *in, uint8_t *dst, SampleType outType, size_t samples)
{
    switch (outType) {
    case SampleType::S16: {
        auto *out = reinterpret_cast<int16_t *>(dst);
        quantiseLoop(in, samples, 32768.0f, [out](size_t i, int32_t v) { out[i] = int16_t(v); });
        break;
    }
    case SampleType::S24:
        quantiseLoop(in, samples, 8388608.0f, [dst](size_t i, int32_t v) {
            dst[3 * i] = uint8_t(v), dst[3 * i + 1] = uint8_t(v >> 8), dst[3 * i + 2] = uint8_t(v >> 16);
        });
        break;
    case SampleType::S32: {
        // 32-bit integers need double precision near full scale.
        auto *out = reinterpret_cast<int32_t *>(dst);
        // In float, 2147483648 - 1 rounds back to 2147483648, which int32_t cannot hold, so
        // quantiseLoop() would overflow at full scale.
        for (size_t i = 0; i < samples; ++i)
            out[i] = int32_t(quantise(in[i], 2147483648.0));
        break;
    }
    default:
        for (size_t i = 0; i < samples; ++i)
            writeSample(in[i], dst + i * bytesPerSample(outType), outType, false);
        break;
    }
}

} // namespace

void convertSamples(const void *in, SampleType inType, void *out, SampleType outType, size_t samples,
                    bool bigEndian)
{
    const auto *src = static_cast<const uint8_t *>(in);
    auto *dst = static_cast<uint8_t *>(out);
    const uint32_t inSize = bytesPerSample(inType), outSize = bytesPerSample(outType);
    if (inType == outType && (!bigEndian || outSize == 1)) {
        std::memcpy(dst, src, samples * inSize);
        return;
    }
    // 16-bit integers straight from 16-bit integers need no float round trip; the rest goes
    // through float, which holds every 8-, 16- and 24-bit value exactly.
    if (inType == SampleType::S16 && outType == SampleType::S16) {
        for (size_t i = 0; i < samples; ++i)
            dst[2 * i] = src[2 * i + 1], dst[2 * i + 1] = src[2 * i];
        return;
    }
    if (inType == SampleType::S16 && outType == SampleType::S32) {
        for (size_t i = 0; i < samples; ++i) {
            // The 16 bits fill the upper half, which scales by 65536: sample 1 becomes 0x00010000,
            // the same value the float route would give.
            uint8_t b[4] = {0, 0, src[2 * i], src[2 * i + 1]};
            for (int k = 0; k < 4; ++k)
                dst[4 * i + k] = bigEndian ? b[3 - k] : b[k];
        }
        return;
    }
    // U8 output needs an offset of 128, which the fast integer loops do not add, so it takes the
    // general route below.
    if (inType == SampleType::F32 && !bigEndian && outType != SampleType::U8) {
        convertFloatLittleEndian(reinterpret_cast<const float *>(in), dst, outType, samples);
        return;
    }
    for (size_t i = 0; i < samples; ++i)
        writeSample(readFloat(src + i * inSize, inType), dst + i * outSize, outType, bigEndian);
}

void samplesToFloat(const void *in, SampleType inType, float *out, size_t samples)
{
    const auto *src = static_cast<const uint8_t *>(in);
    // Float input is not clipped, so values beyond 1.0 and NaN reach the caller unchanged.
    if (inType == SampleType::F32) {
        std::memcpy(out, src, samples * 4);
        return;
    }
    const uint32_t inSize = bytesPerSample(inType);
    for (size_t i = 0; i < samples; ++i)
        out[i] = readFloat(src + i * inSize, inType);
}

} // namespace audiolib::encode
