// FileOutput: the file an encoder writes, with the failure of any write kept as a text that
// names the file and the reason ("<path>: No space left on device").
//
// Thread contract: one thread at a time (the pulling thread while recording, the stopping
// thread at the end). Data reaches the disk as it is written; sync() pushes it to stable
// storage and is called about once a second, so that a power cut loses at most that much.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace audiolib::encode {

class FileOutput {
public:
    FileOutput() = default;
    FileOutput(const FileOutput &) = delete;
    FileOutput &operator=(const FileOutput &) = delete;
    ~FileOutput();

    // Creates or truncates the file. False with error() set when it cannot be opened.
    bool open(const std::string &path);
    // Writes at the current position and moves it on. On failure the bytes that did reach the
    // file stay counted in size(); error() says why.
    bool write(const void *data, size_t bytes);
    // Writes at an offset without moving the position (headers written before the data).
    bool writeAt(uint64_t offset, const void *data, size_t bytes);
    bool seek(uint64_t position);
    uint64_t position() const { return position_; }
    // Bytes in the file (the end of what was written).
    uint64_t size() const { return size_; }
    // Cuts the file to `bytes` (used to drop an incomplete last block after a failed write).
    bool truncate(uint64_t bytes);
    // Pushes written data to the disk when the last sync is a second old or more, and fails
    // when the file has been deleted meanwhile.
    void syncIfDue();
    bool close();

    bool isOpen() const { return fd_ >= 0; }
    bool failed() const { return !error_.empty(); }
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }
    // Records a failure that is not an I/O error of this file (a codec's refusal, a size limit).
    void setError(const std::string &reason);

private:
    bool fail(int err);

    int fd_ = -1;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
    std::string path_;
    std::string error_;
    std::chrono::steady_clock::time_point lastSync_{};
};

} // namespace audiolib::encode
