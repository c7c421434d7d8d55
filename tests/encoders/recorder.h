// The encoders as the recording engine starts them, by format name, for the tests and for the
// child processes that record until they are killed or their disk is full.
#pragma once

#include <memory>
#include <string>

#include "encode/encoder.h"

namespace enctest {

struct Format {
    std::string name;    // wav, flac, mp3, ogg, opus, aac, mp4
    std::string options; // the option string (mp4: the options of the faac command line)
    uint32_t flags;      // the flag word
};

// The formats with the option strings and flag words of a 16-bit, 320 kbit/s recording.
Format standardFormat(const std::string &name, uint32_t channels = 2, uint32_t rate = 48000);

// Starts the encoder of `format` for `path`; null with the error text and code on failure.
std::shared_ptr<audiolib::encode::Encoder> makeEncoder(const Format &format,
                                                       const audiolib::encode::SourceFormat &source,
                                                       const std::string &path, std::string &error, int &code);

// Child mode: records a 997 Hz tone into `path` for `seconds` (in real time when `realtime`),
// with a file-size limit when `fileSizeLimit` > 0. Prints "FAILED: <reason>" when the encoder
// stopped on its own. Returns the exit status.
int recordChild(const std::string &format, const std::string &path, double seconds, long fileSizeLimit,
                bool realtime);

} // namespace enctest
