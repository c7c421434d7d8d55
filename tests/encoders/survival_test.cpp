// Recordings survive: a recording process killed with SIGKILL leaves files that decode up to
// about its last second, and a write that fails (a full disk, here a file-size limit) stops
// the encoder with the file's name and the reason, leaving the file valid up to that point.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

// Starts a recording child and returns once it has started recording (its "STARTED" line),
// so that a slow start on a loaded machine does not shorten the recording.
pid_t spawnRecorder(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string seen;
    char c;
    while (seen.find("STARTED\n") == std::string::npos && read(out[0], &c, 1) == 1)
        seen += c;
    close(out[0]);
    return pid;
}

// Decodes until at least `seconds` come out or the wait ends (an external encoder may still be
// completing the file after the recorder died).
double decodedSeconds(const std::string &path, uint32_t rate, std::vector<float> &decoded, uint32_t &channels)
{
    const auto until = std::chrono::steady_clock::now() + 30s;
    double seconds = 0;
    do {
        decoded = enctest::decode(path, channels);
        seconds = channels ? double(decoded.size()) / channels / rate : 0;
        if (seconds >= 2.0)
            break;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    return seconds;
}

class KilledRecording : public testing::TestWithParam<std::string> {};

TEST_P(KilledRecording, DecodesUpToItsLastSecond)
{
    const std::string format = GetParam();
    enctest::TempDir tmp;
    const std::string path = tmp.path("killed." + format);
    const pid_t pid = spawnRecorder({enctest::selfPath(), "--record", format, path, "60", "0", "1"});
    ASSERT_GT(pid, 0);
    // About 4 s of recording (the child records in real time from its start); the margin
    // keeps a busy machine from shortening it below what is checked.
    std::this_thread::sleep_for(4000ms);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<float> decoded;
    uint32_t channels = 0;
    const double seconds = decodedSeconds(path, 48000, decoded, channels);
    EXPECT_GE(seconds, 2.0) << path;
    ASSERT_EQ(channels, 2u);
    EXPECT_GT(enctest::toneShare(decoded, 2, 0, 48000, 997), 0.8);
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledRecording,
                         testing::Values("wav", "flac", "mp3", "ogg", "opus", "aac", "mp4"));

TEST(KilledEncoderProgram, LeavesAPlayableMp4)
{
    enctest::TempDir tmp;
    const std::string out = tmp.path("faac-killed.mp4");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string faac = enctest::faacPath();
    std::vector<std::string> args = {faac, "-b", "256", "--mpeg-vers", "2", "-P", "-X", "-B", "16",
                                     "-C", "2", "-R", "48000", "-", "-o", out};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, faac.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    const auto samples = enctest::toInt16(enctest::tone(48000, 2, 3.5, {997}));
    const size_t block = 4800 * 2;
    for (size_t off = 0; off + block <= samples.size(); off += block) {
        ASSERT_EQ(write(in[1], samples.data() + off, block * 2), ssize_t(block * 2));
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    std::vector<float> decoded;
    uint32_t channels = 0;
    EXPECT_GE(decodedSeconds(out, 48000, decoded, channels), 2.0);
    EXPECT_GT(enctest::toneShare(decoded, channels, 0, 48000, 997), 0.8);
}

class FullDisk : public testing::TestWithParam<std::string> {};

TEST_P(FullDisk, StopsWithTheReasonAndKeepsAValidFile)
{
    const std::string format = GetParam();
    enctest::TempDir tmp;
    const std::string path = tmp.path("full." + format);
    // 60 s of input into a 128 KiB limit: every format reaches it.
    auto r = enctest::run({enctest::selfPath(), "--record", format, path, "60", "131072", "0"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("FAILED: "), std::string::npos) << r.out;
    if (format == "mp4") { // the external program gives its own reason
        EXPECT_NE(r.out.find("faac"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find(path + ": File too large"), std::string::npos) << r.out;
    }

    std::string errors;
    uint32_t channels = 0;
    auto decoded = enctest::decode(path, channels, &errors);
    EXPECT_EQ(errors, "") << path;
    ASSERT_EQ(channels, 2u);
    EXPECT_GT(double(decoded.size()) / 2 / 48000, 0.5);
    EXPECT_GT(enctest::toneShare(decoded, 2, 0, 48000, 997), 0.8);
    if (format == "flac") {
        auto t = enctest::run({"flac", "-t", "-s", path});
        EXPECT_EQ(t.status, 0) << t.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, testing::Values("wav", "flac", "mp3", "ogg", "opus", "aac", "mp4"));

} // namespace
