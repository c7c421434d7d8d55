// ProcessEncoder: posix_spawn, a non-blocking pipe with poll, and an orderly end of the program.
#include "encode/process_encoder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "encode/wav_writer.h"

// Feeds samples to a child process through pipes and turns its end into success or a worded
// failure. create() spawns the child, keeps the parent's pipe ends and may send a WAV header;
// write() converts a block and hands it to send(), which waits while the pipe is full. The poll
// loops in send() and endProcess() also call drainOutputs(), since a child blocked on its own full
// output pipe would stop reading its input. endProcess() reaps the child, sets exitStatus_ and
// resets pid_ to -1, so a later call returns early.
extern char **environ;

namespace audiolib::encode {

namespace {

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the whole program.
// The signal is blocked on this thread for the write and a SIGPIPE it caused is taken back.
ssize_t writeNoSigpipe(int fd, const void *data, size_t bytes)
{
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigpending(&pending);
    // Pending signals of one kind do not queue, so a SIGPIPE that was already pending cannot be
    // told from a new one; it came from elsewhere and is left in place.
    const bool wasPending = sigismember(&pending, SIGPIPE);
    ssize_t n = ::write(fd, data, bytes);
    const int err = errno;
    if (n < 0 && err == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // send() picks its next step from errno, so the value left by write() is put back after the
    // signal calls.
    errno = err;
    return n;
}

} // namespace

std::unique_ptr<ProcessEncoder> ProcessEncoder::create(const SourceFormat &source, uint32_t flags,
                                                       const std::vector<std::string> &argv, ENCODEPROC *proc,
                                                       void *user, std::string &error, int &code)
{
    if (argv.empty()) {
        error = "empty command line";
        code = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    std::unique_ptr<ProcessEncoder> e(new ProcessEncoder(source, flags));
    e->program_ = argv[0];
    e->proc_ = proc;
    e->user_ = user;
    e->outType_ = encodeSampleType(flags, source.type);
    e->bigEndian_ = (flags & BASS_ENCODE_BIGEND) != 0;

    int in[2], out[2] = {-1, -1}, err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || (proc && ::pipe2(out, O_CLOEXEC) != 0)) {
        error = std::string("cannot create pipes: ") + std::strerror(errno);
        code = BASS_ERROR_MEM;
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Copies made by dup2 do not carry O_CLOEXEC, so the child keeps descriptors 0 to 2 while the
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (proc)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Its own process group: a terminal's Ctrl+C reaches the program, which then stops the
    // encoder in order, instead of killing the encoder before its file is complete.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // As in a shell, a bare name such as encoder is looked up in PATH, while ./encoder is run as
    // the path it is.
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(err[1]);
    // The parent must not keep the child's ends: an open write end here would hide end of file on
    // stdout or stderr, and an open read end would hide EPIPE on stdin.
    if (proc)
        ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(err[0]);
        if (proc)
            ::close(out[0]);
        error = argv[0] + ": cannot start the program: " + std::strerror(rc);
        code = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    e->pid_ = pid;
    e->stdin_ = in[1];
    e->stderr_ = err[0];
    e->stdout_ = out[0];
    // Only the parent's ends become non-blocking; each end of a pipe has its own status flags, so
    // the child still gets ordinary blocking streams.
    for (int fd : {e->stdin_, e->stderr_, e->stdout_})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    if (!(flags & BASS_ENCODE_NOHEAD)) {
        // A streamed WAV header: the sizes are unknown, so they read as the largest value.
        WavLayout layout{source.rate, source.channels, e->outType_, (flags & BASS_ENCODE_WFEXT) != 0, false};
        // A RIFF size counts what follows its first 8 bytes, so the data size must leave room for
        // the rest of the header. With a 44-byte header, 4294967295 - 44 + 8 = 4294967259, made
        // even as 4294967258, and the RIFF size of 4294967294 still fits in 32 bits.
        const uint64_t unknown = 0xFFFFFFFFull - buildWavHeader(layout, 0, false).size() + 8;
        auto header = buildWavHeader(layout, unknown - (unknown & 1), false);
        if (!e->send(header.data(), header.size())) {
            error = e->failure();
            code = BASS_ERROR_FILEOPEN;
            return nullptr;
        }
    }
    return e;
}

ProcessEncoder::~ProcessEncoder()
{
    // There is no grace period here: a child that has already ended is reaped, one that still runs
    // is killed, and no zombie stays behind.
    if (pid_ > 0)
        endProcess(std::chrono::milliseconds(0));
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
}

void ProcessEncoder::drainOutputs()
{
    uint8_t buf[4096];
    if (stderr_ >= 0) {
        for (;;) {
            const ssize_t n = ::read(stderr_, buf, sizeof buf);
            if (n > 0) {
                stderrTail_.append(reinterpret_cast<char *>(buf), size_t(n));
                if (stderrTail_.size() > 4096)
                    stderrTail_.erase(0, stderrTail_.size() - 4096);
                continue;
            }
            // End of file sets the descriptor to -1, which poll() ignores; otherwise a hung-up
            // pipe would wake each poll at once. A negative result such as EAGAIN leaves it open
            // for the next call.
            if (n == 0)
                closeFd(stderr_);
            break;
        }
    }
    if (stdout_ >= 0) {
        for (;;) {
            const ssize_t n = ::read(stdout_, buf, sizeof buf);
            if (n > 0) {
                proc_(handle_, channel_, buf, uint32_t(n), user_);
                continue;
            }
            if (n == 0)
                closeFd(stdout_);
            break;
        }
    }
}

std::string ProcessEncoder::reason(const std::string &what) const
{
    std::string r = program_ + ": " + what;
    // The program's last line of complaint says best what went wrong.
    std::string tail = stderrTail_;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
        tail.pop_back();
    // If the text is the line "reading" and then the line "bad rate", the loop above drops the
    // final newline and this keeps "bad rate".
    if (const auto nl = tail.find_last_of('\n'); nl != std::string::npos)
        tail.erase(0, nl + 1);
    if (!tail.empty())
        r += " (" + tail + ")";
    return r;
}

bool ProcessEncoder::send(const uint8_t *data, size_t bytes)
{
    auto lastProgress = std::chrono::steady_clock::now();
    while (bytes > 0) {
        // An input that is already closed counts as EPIPE, so it takes the same failure path as a
        // child that has gone.
        const ssize_t n = stdin_ >= 0 ? writeNoSigpipe(stdin_, data, bytes) : (errno = EPIPE, -1);
        if (n > 0) {
            data += n;
            bytes -= size_t(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            const int err = errno;
            // The exit status and the last words are complete only once the child has ended, so it
            // is waited for before the text is built. errno is saved first because this call can
            // change it.
            endProcess(stopTimeout_);
            if (exitStatus_ >= 0)
                fail(reason(exitStatus_ >= 128 ? "the encoder program was killed by signal " +
                                                     std::to_string(exitStatus_ - 128)
                                               : "the encoder program exited with status " +
                                                     std::to_string(exitStatus_)));
            else
                fail(reason(std::string("cannot write to the encoder program: ") + std::strerror(err)));
            return false;
        }
        // The limit runs from the last accepted byte, not from the start of the call, so a slow
        // but steady reader does not trip it.
        if (std::chrono::steady_clock::now() - lastProgress > kStallLimit) {
            endProcess(std::chrono::milliseconds(0));
            fail(reason("the encoder program stopped reading its input"));
            return false;
        }
        pollfd fds[3] = {{stdin_, POLLOUT, 0}, {stderr_, POLLIN, 0}, {stdout_, POLLIN, 0}};
        ::poll(fds, 3, 200);
        drainOutputs();
    }
    drainOutputs();
    return true;
}

bool ProcessEncoder::write(const void *data, uint32_t bytes)
{
    const size_t samples = bytes / bytesPerSample(source().type);
    const size_t outBytes = samples * bytesPerSample(outType_);
    if (outType_ == source().type && !bigEndian_)
        return send(static_cast<const uint8_t *>(data), bytes);
    if (buffer_.size() < outBytes)
        buffer_.resize(outBytes);
    convertSamples(data, source().type, buffer_.data(), outType_, samples, bigEndian_);
    return send(buffer_.data(), outBytes);
}

void ProcessEncoder::endProcess(std::chrono::milliseconds timeout)
{
    // End of input is what tells the child to complete its work, so this comes before any waiting.
    closeFd(stdin_);
    if (pid_ <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            // Exit code 3 stays 3, and death by signal 9 becomes 137. If waitpid itself fails, 255
            // is stored, so close() still reports a failure.
            exitStatus_ = r == pid_ ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : 255;
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            exitStatus_ = 128 + SIGKILL;
            pid_ = -1;
            break;
        }
        pollfd fds[2] = {{stderr_, POLLIN, 0}, {stdout_, POLLIN, 0}};
        ::poll(fds, 2, 20);
        drainOutputs();
    }
    drainOutputs();
}

bool ProcessEncoder::close()
{
    endProcess(stopTimeout_);
    if (exitStatus_ != 0) {
        fail(reason(exitStatus_ >= 128 ? "the encoder program was killed by signal " + std::to_string(exitStatus_ - 128)
                                       : "the encoder program exited with status " + std::to_string(exitStatus_)));
        return false;
    }
    return true;
}

void ProcessEncoder::abandon()
{
    // The child gets the same grace period as in close(), but its exit status is not turned into a
    // failure.
    if (pid_ > 0)
        endProcess(stopTimeout_);
}

} // namespace audiolib::encode
