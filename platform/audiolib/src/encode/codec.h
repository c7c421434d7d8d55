// Codec: a compressing format writer (FLAC, MP3, Ogg Vorbis, Opus, AAC) behind CodecEncoder.
// It receives interleaved 32-bit float frames in the channel order of WAV files and writes
// its stream to a FileOutput. The stream on disk stays decodable while it grows: every codec
// writes complete frames or pages as it produces them, and checkpoint() pushes out what waits.
//
// The AAC add-on implements this interface in its own module and hands a CodecFactory to
// audiolib_encode_start_codec(); both sides are built by the same compiler from this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encode/file_output.h"
#include "encode/sample_format.h"

namespace audiolib::encode {

struct CodecFormat {
    uint32_t rate;
    uint32_t channels;
    SampleType sampleType; // what the flag word asks to encode (FLAC's bit depth); F32 = as is
};

class Codec {
public:
    virtual ~Codec() = default;
    // False on failure, with the reason in the output's error() or in error().
    virtual bool encode(const float *frames, uint32_t count) = 0;
    virtual void checkpoint() {}
    // Flushes the encoder and completes the file's headers.
    virtual bool finish() = 0;
    // After a failed write: cut the file back to its last complete frame or page.
    virtual void abandon() {}
    // A reason that is not an I/O error (a codec refusal); empty otherwise.
    virtual std::string error() const { return {}; }
};

class CodecFactory {
public:
    virtual ~CodecFactory() = default;
    // Sets up the codec on an open output. Null with `error` and a BASS error code on failure.
    virtual std::unique_ptr<Codec> create(const CodecFormat &format, FileOutput &out, std::string &error,
                                          int &code) = 0;
};

} // namespace audiolib::encode
