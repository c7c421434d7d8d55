// Aims: small pieces the benchmarks share: CPU time of this process, the median of runs, a
// stereo float WAV file for the programs we compare against, and the CPU time of one run of
// such a program.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

inline double cpuSeconds(int who = RUSAGE_SELF)
{
  rusage ru{};
  getrusage(who, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

inline double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Interleaved stereo 32-bit float samples as a WAV file.
inline bool writeFloatWav(const std::string &path, const std::vector<float> &frames, uint32_t rate)
{
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const uint32_t dataBytes = uint32_t(frames.size() * 4);
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(38 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(18);
  u16(3); // IEEE float
  u16(2);
  u32(rate);
  u32(rate * 8);
  u16(8);
  u16(32);
  u16(0); // no extension
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  std::fwrite(frames.data(), 4, frames.size(), f);
  return std::fclose(f) == 0;
}

// CPU seconds (user + system) of one run of a program, or a negative value when it could not
// run or failed.
inline double childCpuSeconds(std::vector<std::string> args)
{
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args.front().c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return -1.0;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

} // namespace bench
