// Aims: the shared benchmark pieces of bench_tools.h that are not templates.
#include "bench_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

// Turns the kernel's CPU accounting into seconds, and generates and stores test audio. Process and
// child figures share one rusage conversion, while the thread figure reads its own clock. Both WAV
// writers get an open file from startWav, positioned just after the header, so they only append
// samples and close it. The spawned program receives environ and so inherits this process's
// environment.
extern char **environ;

namespace bench {

namespace {

double seconds(const rusage &ru)
{
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Opens `path` and writes a WAV header for dataBytes of samples; float WAVs carry an empty
// format extension, as the programs we compare against expect of them.
FILE *startWav(const std::string &path, bool floatSamples, uint16_t channels, uint32_t rate, uint32_t dataBytes)
{
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return nullptr;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const uint16_t bits = floatSamples ? 32 : 16, frameBytes = uint16_t(channels * bits / 8);
  const uint32_t formatBytes = floatSamples ? 18 : 16;
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: "WAVE" (4), then two chunks, each with an
  // 8-byte header. For 16-bit PCM that makes 36 + dataBytes, for float 38 + dataBytes.
  u32(4 + 8 + formatBytes + 8 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(formatBytes);
  u16(floatSamples ? 3 : 1); // IEEE float or PCM
  u16(channels);
  u32(rate);
  u32(rate * frameBytes);
  u16(frameBytes);
  u16(bits);
  if (floatSamples)
    u16(0); // no extension
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  return f;
}

} // namespace

double cpuSeconds(int who)
{
  rusage ru{};
  getrusage(who, &ru);
  return seconds(ru);
}

double threadCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double cpuPercentOver(double seconds)
{
  const double cpu0 = cpuSeconds();
  const Stopwatch watch;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Divides by the measured time, not the requested one, because a sleep can overrun.
  return 100.0 * (cpuSeconds() - cpu0) / watch.seconds();
}

std::vector<float> partialsSignal(double seconds, uint32_t rate, uint32_t channels, unsigned seed,
                                  const std::vector<double> &partials, double wobble)
{
  const size_t frames = size_t(seconds * rate);
  std::vector<float> x(frames * channels);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (uint32_t c = 0; c < channels; ++c) {
      double v = noise(rng);
      // Each level factor swings between 0.2 and 1.0, so one partial peaks at 0.012 to 0.06;
      // adding c to the phases makes the channels differ.
      for (size_t k = 0; k < partials.size(); ++k)
        v += 0.06 * (0.6 + 0.4 * std::sin(wobble * t * double(k + 1) + c)) * std::sin(2 * M_PI * partials[k] * t + c);
      // Results are multiples of 1/32768, which a float holds exactly; 1.0 becomes 32767/32768, so
      // writePcm16Wav gets back 32767, which still fits int16_t.
      x[i * channels + c] = float(std::lround(std::clamp(v, -1.0, 1.0) * 32767) / 32768.0);
    }
  }
  return x;
}

bool writeFloatWav(const std::string &path, const std::vector<float> &frames, uint32_t rate)
{
  FILE *f = startWav(path, true, 2, rate, uint32_t(frames.size() * 4));
  if (!f)
    return false;
  std::fwrite(frames.data(), 4, frames.size(), f);
  return std::fclose(f) == 0;
}

bool writePcm16Wav(const std::string &path, const std::vector<float> &samples, uint32_t rate, uint32_t channels)
{
  FILE *f = startWav(path, false, uint16_t(channels), rate, uint32_t(samples.size() * 2));
  if (!f)
    return false;
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    pcm[i] = int16_t(std::lround(samples[i] * 32768));
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  return std::fclose(f) == 0;
}

double childCpuSeconds(std::vector<std::string> args, bool quiet)
{
  std::vector<char *> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn call has
  // returned.
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, and there is no child to wait for then.
  if (started != 0)
    return -1.0;
  int status = 0;
  rusage ru{};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would add up earlier ones
  // too. Death by a signal also counts as failure.
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  return seconds(ru);
}

} // namespace bench
