// Sample formats that encoders read from channels and write to files or programs, and the
// conversions between them. Conversions run on the pulling thread; they never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace audiolib::encode {

enum class SampleType : uint8_t { U8, S16, S24, S32, F32 };

uint32_t bytesPerSample(SampleType type);
uint32_t bitsPerSample(SampleType type);
bool isFloat(SampleType type);

// The format a channel delivers, from its BASS_CHANNELINFO flags.
SampleType channelSampleType(uint32_t channelFlags);

// The format an encoder hands on, from the BASS_ENCODE_FP_* bits of its flag word; without
// those bits (or with BASS_ENCODE_FP_AUTO) the channel's own format is kept.
SampleType encodeSampleType(uint32_t encodeFlags, SampleType channelType);

// Converts `samples` interleaved samples. Float to integer rounds to nearest and clips to the
// integer range; integer widths are scaled by powers of two. `bigEndian` selects the byte
// order of the output (input is always in the host's order, which is little-endian here).
void convertSamples(const void *in, SampleType inType, void *out, SampleType outType, size_t samples,
                    bool bigEndian = false);

// Converts to 32-bit float in [-1, 1) (integer input) or as it is (float input).
void samplesToFloat(const void *in, SampleType inType, float *out, size_t samples);

} // namespace audiolib::encode
