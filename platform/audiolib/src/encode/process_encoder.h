// ProcessEncoder: BASS_Encode_Start with a command line. Starts the program directly (no shell)
// and feeds the channel's samples to its standard input in the flag word's format, with a WAV
// header first unless BASS_ENCODE_NOHEAD. Its standard output goes to the ENCODEPROC callback
// when there is one, else nowhere; its standard error is kept for the failure text.
//
// Thread contract: as Encoder. Writing to the program may wait for it (poll) on the pulling
// thread; that is a recording's worker, never a device thread. A program that takes no input
// for kStallLimit, or that exits, makes the encoder fail with the reason and the program's
// last words. Stopping closes its input and waits for it to exit for stopTimeout, then kills it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/encoder.h"
#include "encode/encoder.h"

namespace audiolib::encode {

class ProcessEncoder final : public Encoder {
public:
    // Starts the program. Null with `error` and `code` (BASS_ERROR_FILEOPEN when it cannot be
    // started) on failure.
    static std::unique_ptr<ProcessEncoder> create(const SourceFormat &source, uint32_t flags,
                                                  const std::vector<std::string> &argv, ENCODEPROC *proc,
                                                  void *user, std::string &error, int &code);
    ~ProcessEncoder() override;

    // The handle and channel the ENCODEPROC callback is given.
    void setCallbackIds(uint32_t handle, uint32_t channel) { handle_ = handle, channel_ = channel; }
    void setStopTimeout(std::chrono::milliseconds timeout) { stopTimeout_ = timeout; }
    pid_t pid() const { return pid_; }
    // The program's exit status once it has ended (-1 before, 128 + signal when killed).
    int exitStatus() const { return exitStatus_; }

    static constexpr std::chrono::seconds kStallLimit{30};

private:
    ProcessEncoder(const SourceFormat &source, uint32_t flags) : Encoder(source, flags) {}
    bool write(const void *data, uint32_t bytes) override;
    bool close() override;
    void abandon() override;

    bool send(const uint8_t *data, size_t bytes);
    // Reads what the program wrote on stdout/stderr without waiting.
    void drainOutputs();
    // Closes the input and waits up to `timeout` for the program to end; kills it after that.
    void endProcess(std::chrono::milliseconds timeout);
    std::string reason(const std::string &what) const;

    std::string program_;
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    int exitStatus_ = -1;
    ENCODEPROC *proc_ = nullptr;
    void *user_ = nullptr;
    uint32_t handle_ = 0, channel_ = 0;
    SampleType outType_ = SampleType::S16;
    bool bigEndian_ = false;
    std::chrono::milliseconds stopTimeout_{15000};
    std::vector<uint8_t> buffer_;
    std::string stderrTail_;
};

} // namespace audiolib::encode
