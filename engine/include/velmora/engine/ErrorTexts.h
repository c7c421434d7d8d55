// Aims: the texts that messages give for the audio library's error codes.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Core, mixer and WASAPI slot codes. Unknown codes give "Unknown mystery problem.".
std::string GetBASSErrorText(int32_t code);
// ASIO slot codes. Unknown codes give "Unknown mystery problem.".
std::string GetBASSASIOErrorText(int32_t code);

// ", BASS error code: " + code + CR LF + text (the common message tail).
std::string BASSErrorTail(int32_t code);
// ", BASS ASIO error code: " + code printed unsigned + CR LF + text.
std::string BASSASIOErrorTail(int32_t code);

} // namespace velmora
