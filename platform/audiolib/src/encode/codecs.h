// The factories of the built-in compressing formats; each reads its option string.
#pragma once

#include <memory>
#include <string>

#include "encode/codec.h"

namespace audiolib::encode {

// Null with the reason when the option string is not valid for that format.
std::unique_ptr<CodecFactory> makeFlacFactory(const std::string &options, std::string &error);
std::unique_ptr<CodecFactory> makeMp3Factory(const std::string &options, std::string &error);
std::unique_ptr<CodecFactory> makeVorbisFactory(const std::string &options, std::string &error);
std::unique_ptr<CodecFactory> makeOpusFactory(const std::string &options, std::string &error);

// Vorbis and Opus (mapping family 1) order the channels of 3 to 8 channel layouts differently
// from WAV: L C R for 3, L C R SL SR for 5, L C R SL SR LFE for 5.1 and so on. Index i of the
// result is the WAV channel that goes to stream channel i.
const int *vorbisChannelOrder(uint32_t channels);

} // namespace audiolib::encode
