// Aims: small pieces the benchmarks share: CPU time of this process, of its children and of the
// calling thread, a wall-clock stopwatch, the median of runs, WAV files for the programs we
// compare against, and the CPU time of one run of such a program.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace bench {

// CPU seconds (user + system) of this process (RUSAGE_SELF) or of its waited-for children
// (RUSAGE_CHILDREN).
double cpuSeconds(int who = RUSAGE_SELF);
// CPU seconds of the calling thread.
double threadCpuSeconds();
// CPU of this process, in percent of one core, while the calling thread sleeps for `seconds`.
double cpuPercentOver(double seconds);

// Wall-clock time since it was made (or restarted).
class Stopwatch {
public:
  void restart() { start_ = std::chrono::steady_clock::now(); }
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  double ms() const { return seconds() * 1e3; }
  double us() const { return seconds() * 1e6; }

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The middle value of the runs (the upper one of the two middle values of an even count);
// -1 when there were none, which the benchmarks print as a failed figure, and NaN when a run
// gave NaN (failed).
template <typename T>
T median(std::vector<T> v)
{
  if (v.empty())
    return T(-1);
  if constexpr (std::is_floating_point_v<T>)
    for (const T x : v)
      if (std::isnan(x))
        return x;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A signal with something for every codec to do: the partials (Hz) with slowly moving levels
// (their k-th level swings at wobble * (k + 1) rad/s) over low-level noise from `seed`,
// interleaved, at 16-bit precision so that every encoder codes the same samples.
std::vector<float> partialsSignal(double seconds, uint32_t rate, uint32_t channels, unsigned seed,
                                  const std::vector<double> &partials, double wobble);

// Interleaved stereo 32-bit float samples as a WAV file.
bool writeFloatWav(const std::string &path, const std::vector<float> &frames, uint32_t rate);
// Interleaved float samples in [-1, 1] as a 16-bit PCM WAV file (rounded to the nearest step).
bool writePcm16Wav(const std::string &path, const std::vector<float> &samples, uint32_t rate, uint32_t channels);

// CPU seconds (user + system) of one run of a program (found on PATH when the name has no
// slash), its standard input from /dev/null and, when `quiet`, its output too; a negative value
// when it could not start or did not exit with 0.
double childCpuSeconds(std::vector<std::string> args, bool quiet = false);

} // namespace bench
