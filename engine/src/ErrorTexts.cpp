// Aims: the error code tables of the audio library's core and ASIO parts, in words true of the
// servers that serve them here (PulseAudio or PipeWire, JACK).
#include "velmora/engine/ErrorTexts.h"

#include <unordered_map>

namespace velmora {

namespace {
// Turns the numeric error codes of the audio library's core and ASIO parts into message text. Each
// part has its own table, because one number can mean different things: 18 is a lack of free
// channels in the core, but no enabled channels in ASIO. The tail functions add number and text to
// a caller's message, so a code without a text can still be identified. They take the code as an
// argument, so the caller must fetch it before another library call replaces it.
const char *const Unknown = "Unknown mystery problem.";
}

std::string GetBASSErrorText(int32_t code) {
  // Built once, on the first call, and only read afterwards, so later calls from several threads
  // can share it.
  static const std::unordered_map<int32_t, const char *> texts = {
      {0, "All is OK."},
      {1, "Memory error."},
      {2, "Can't open the file."},
      {3, "Can't find a free sound driver."},
      {4, "The sample buffer was lost."},
      {5, "Invalid handle."},
      {6, "Unsupported sample format."},
      {7, "Invalid position."},
      {8, "BASS_Init has not been successfully called."},
      {9, "BASS_Start has not been successfully called."},
      {11, "Device needs to be reinitialized."},
      {14, "Already initialized/paused/whatever."},
      {17, "File does not contain audio."},
      {18, "Can't get a free channel."},
      {19, "An illegal type was specified."},
      {20, "An illegal parameter was specified."},
      {21, "No 3D support."},
      {22, "No EAX support."},
      {23, "Illegal device number."},
      {24, "Not playing."},
      {25, "Illegal sample rate."},
      {27, "The stream is not a file stream."},
      {29, "No hardware voices available."},
      {31, "The MOD music has no sequence data."},
      {32, "No internet connection could be opened."},
      {33, "Couldn't create the file."},
      {34, "Effects are not available."},
      {37, "Requested data/action is not available."},
      {38, "The channel is/isn't a \"decoding channel\"."},
      {39, "A sufficient DirectX version is not installed."},
      {40, "Connection timedout."},
      {41, "Unsupported file format."},
      {42, "Unavailable speaker."},
      {43, "Invalid BASS version (used by add-ons)."},
      {44, "Codec is not available/supported."},
      {45, "The channel/file has ended."},
      {46, "The device is busy."},
      {47, "Unstreamable file."},
      {48, "Unsupported protocol."},
      {49, "Access denied."},
      // The WASAPI slot's own codes, as they arise here: the sound server (PulseAudio or
      // PipeWire's pulse server) is its only backend.
      {5000, "The sound server is not running or not reachable."},
      {5001, "The buffer size is not supported by the sound server."},
      {5002, "The stream category is not supported by the sound server."},
      {5003, "The sound server denied access."},
  };
  // The numbering has gaps: 10, for example, is not listed and gives the Unknown text.
  const auto found = texts.find(code);
  return found == texts.end() ? Unknown : found->second;
}

std::string GetBASSASIOErrorText(int32_t code) {
  static const std::unordered_map<int32_t, const char *> texts = {
      {0, "All is OK."},
      {3, "Can't find a free/valid driver."},
      {5, "Invalid handle."},
      {6, "Unsupported sample format."},
      {8, "BASS_ASIO_Init has not been successfully called."},
      {9, "BASS_ASIO_Start has/hasn't been called."},
      {14, "Already initialized/started."},
      {18, "No channels are enabled."},
      {20, "An illegal parameter was specified."},
      {23, "Illegal device number."},
      {37, "Not available."},
  };
  // Falls back to Unknown and not to the core table: 1 has a text there but none here.
  const auto found = texts.find(code);
  return found == texts.end() ? Unknown : found->second;
}

std::string BASSErrorTail(int32_t code) {
  // Starts with a comma because it continues a sentence: code 5 gives ", BASS error code: 5", a
  // line break and "Invalid handle."
  return ", BASS error code: " + std::to_string(code) + "\r\n" + GetBASSErrorText(code);
}

std::string BASSASIOErrorTail(int32_t code) {
  // The number is shown unsigned, so -1 appears as 4294967295, where BASSErrorTail shows -1. The
  // text is still looked up by the signed code.
  return ", BASS ASIO error code: " + std::to_string(static_cast<uint32_t>(code)) + "\r\n" +
         GetBASSASIOErrorText(code);
}

} // namespace velmora
