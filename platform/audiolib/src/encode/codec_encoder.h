// CodecEncoder: the encoder of the compressing formats. Converts every block to float and
// hands it to its Codec, which writes the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "encode/codec.h"
#include "encode/encoder.h"
#include "encode/file_output.h"

namespace audiolib::encode {

class CodecEncoder final : public Encoder {
public:
    // Opens the file and sets up the codec. Null with `error` and a BASS error `code` on
    // failure; the file is then removed again.
    static std::unique_ptr<CodecEncoder> create(const SourceFormat &source, uint32_t flags, const std::string &path,
                                                CodecFactory &factory, std::string &error, int &code);

private:
    CodecEncoder(const SourceFormat &source, uint32_t flags) : Encoder(source, flags) {}
    bool write(const void *data, uint32_t bytes) override;
    void checkpoint() override;
    bool close() override;
    void abandon() override;
    std::string reason() const;

    FileOutput out_;
    std::unique_ptr<Codec> codec_;
    std::vector<float> buffer_;
};

} // namespace audiolib::encode
