// FileOutput: plain POSIX file writing with complete-write loops and failure texts.
#include "encode/file_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audiolib::encode {

// Writes a file through offsets it tracks itself and keeps the first error as text. Later errors
// never replace it, and it stays until the next open(). Writes go through writeAt(), which keeps
// size_ at the furthest byte written.
FileOutput::~FileOutput() { close(); }

bool FileOutput::open(const std::string &path)
{
    close();
    path_ = path;
    error_.clear();
    position_ = size_ = 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return fail(errno);
    lastSync_ = std::chrono::steady_clock::now();
    return true;
}

bool FileOutput::fail(int err)
{
    if (error_.empty())
        error_ = path_ + ": " + std::strerror(err);
    // Always false, so that callers can return it directly.
    return false;
}

void FileOutput::setError(const std::string &reason)
{
    if (error_.empty())
        error_ = path_ + ": " + reason;
}

bool FileOutput::writeAt(uint64_t offset, const void *data, size_t bytes)
{
    if (fd_ < 0)
        return fail(EBADF);
    const auto *p = static_cast<const uint8_t *>(data);
    while (bytes > 0) {
        ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // Zero bytes written would otherwise repeat this loop forever.
        if (n == 0)
            return fail(EIO);
        // A short write goes on with the rest: 1000 of 4096 bytes leave 3096 at offset + 1000.
        p += n;
        bytes -= size_t(n);
        offset += uint64_t(n);
        if (offset > size_)
            size_ = offset;
    }
    return true;
}

bool FileOutput::write(const void *data, size_t bytes)
{
    const uint64_t start = position_;
    const bool ok = writeAt(start, data, bytes);
    // writeAt has counted whatever reached the file; the position follows it.
    position_ = ok ? start + bytes : std::max(start, size_);
    return ok;
}

bool FileOutput::seek(uint64_t position)
{
    // Needs no system call, as pwrite takes its offset with each call.
    position_ = position;
    return true;
}

bool FileOutput::truncate(uint64_t bytes)
{
    // Tests the descriptor and not failed(), since cutting back is needed after a failed write.
    if (fd_ < 0)
        return fail(EBADF);
    if (::ftruncate(fd_, off_t(bytes)) != 0)
        return fail(errno);
    size_ = bytes;
    if (position_ > bytes)
        position_ = bytes;
    return true;
}

void FileOutput::syncIfDue()
{
    if (fd_ < 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSync_ < std::chrono::seconds(1))
        return;
    lastSync_ = now;
    // EINVAL means that this kind of file cannot be synced, which is no write failure.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) {
        fail(errno);
        return;
    }
    // A file deleted while it is written takes every later write into nowhere; that is a
    // failure like a full disk, not something to go on with.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && st.st_nlink == 0)
        setError("the file was deleted while it was being written");
}

bool FileOutput::close()
{
    if (fd_ < 0)
        return !failed();
    ::fdatasync(fd_);
    const int rc = ::close(fd_);
    // Cleared before the result is checked, so the descriptor is never closed twice. A repeated
    // close() just reports whether an error was recorded.
    fd_ = -1;
    if (rc != 0 && errno != EINTR)
        return fail(errno);
    return !failed();
}

} // namespace audiolib::encode
