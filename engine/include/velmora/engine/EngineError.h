// Aims: the one exception type that engine operations raise. Its message is the text the user
// sees in the error box, usually ending with the library's error code and its text.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

class EAudioEngineError : public std::runtime_error {
public:
  explicit EAudioEngineError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace velmora
