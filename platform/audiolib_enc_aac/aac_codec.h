// The AAC codec of the add-on: FFmpeg's AAC-LC encoder writing ADTS frames. Options as
// "--vbr 0 --bitrate 256000": --vbr 0 is a constant bit rate of --bitrate bit/s (default
// 64000 per channel), --vbr 1..5 a variable quality from small to transparent.
#pragma once

#include <memory>
#include <string>

#include "encode/codec.h"

namespace audiolib::encode {

// Null with the reason when the option string is not valid.
std::unique_ptr<CodecFactory> makeAacFactory(const std::string &options, std::string &error);

} // namespace audiolib::encode
