// WavEncoder: BASS_Encode_Start with a file name and BASS_ENCODE_PCM. Writes the channel's
// samples in the flag word's format (8/16/24/32-bit integer or 32-bit float) to a WAV file,
// WAVE_FORMAT_EXTENSIBLE with BASS_ENCODE_WFEXT, becoming RF64 past 4 GiB with BASS_ENCODE_RF64.
#pragma once

#include <memory>
#include <string>

#include "encode/encoder.h"
#include "encode/file_output.h"
#include "encode/wav_writer.h"

namespace audiolib::encode {

class WavEncoder final : public Encoder {
public:
    // Opens the file; on failure returns null and puts the reason in `error`.
    static std::unique_ptr<WavEncoder> create(const SourceFormat &source, uint32_t flags, const std::string &path,
                                              std::string &error, uint64_t riffLimit = 0xFFFFFFFFull);

    const WavWriter &writer() const { return *writer_; }

private:
    WavEncoder(const SourceFormat &source, uint32_t flags);
    bool write(const void *data, uint32_t bytes) override;
    void checkpoint() override;
    bool close() override;
    void abandon() override;

    SampleType outType_;
    FileOutput out_;
    std::unique_ptr<WavWriter> writer_;
    std::vector<uint8_t> buffer_;
};

} // namespace audiolib::encode
