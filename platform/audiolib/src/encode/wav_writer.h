// WavWriter: RIFF WAVE files (PCM, IEEE float, WAVE_FORMAT_EXTENSIBLE) that turn into RF64
// when they outgrow 4 GiB.
//
// With RF64 allowed the file starts as plain RIFF with a JUNK chunk reserved after "WAVE"; when
// the data passes the 32-bit sizes, "RIFF" becomes "RF64", the JUNK chunk becomes "ds64" with
// the 64-bit sizes and the 32-bit fields read 0xFFFFFFFF. Without it the writer stops at the
// RIFF limit with a failure. The header's sizes are rewritten by updateHeader(), which the
// encoder calls several times a second, so that a killed recording is a valid file.
#pragma once

#include <cstdint>
#include <vector>

#include "encode/file_output.h"
#include "encode/sample_format.h"

namespace audiolib::encode {

struct WavLayout {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    SampleType type = SampleType::S16;
    bool extensible = false; // WAVE_FORMAT_EXTENSIBLE with the standard channel mask
    bool allowRf64 = false;  // reserve room for a ds64 chunk and switch when needed
};

// The speaker mask of the standard layouts for 1 to 8 channels (0 for other counts).
uint32_t standardChannelMask(uint32_t channels);

// The complete header for `dataBytes` of sample data. `rf64` writes the RF64 form (needs
// allowRf64). Its length does not depend on the sizes, so it can be rewritten in place.
std::vector<uint8_t> buildWavHeader(const WavLayout &layout, uint64_t dataBytes, bool rf64);

class WavWriter {
public:
    // `riffLimit`: the largest file that the RIFF form may describe (its 32-bit size field);
    // smaller values let tests reach the switch to RF64 with little data.
    WavWriter(FileOutput &out, const WavLayout &layout, uint64_t riffLimit = 0xFFFFFFFFull);

    bool begin();
    // Appends sample data (whole frames). False when the file cannot take it: disk errors, or
    // the RIFF limit without RF64. Whatever fitted is kept.
    bool append(const void *data, size_t bytes);
    bool updateHeader();
    // Completes the file: pad byte, final sizes. After a failed append it keeps only whole
    // frames, so the file stays valid up to the last frame that reached the disk.
    bool finish();

    uint64_t dataBytes() const { return dataBytes_; }
    bool isRf64() const { return rf64_; }

private:
    FileOutput &out_;
    WavLayout layout_;
    uint64_t riffLimit_;
    uint32_t headerBytes_ = 0;
    uint32_t frameBytes_ = 0;
    uint64_t dataBytes_ = 0;
    bool rf64_ = false;
};

} // namespace audiolib::encode
