// Aims: the peak level of each channel of a device, written by the device's thread and read by
// the meters' timer. Each level is an atomic float, so a reader never sees a torn or stale-forever
// value and neither side waits. The list is resized only while the writer is held off.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace velmora {

class TAtomicPeaks {
public:
  TAtomicPeaks() = default;
  TAtomicPeaks(const TAtomicPeaks &) = delete;
  TAtomicPeaks &operator=(const TAtomicPeaks &) = delete;

  std::size_t size() const { return Size; }
  bool empty() const { return Size == 0; }
  float operator[](std::size_t i) const { return Levels[i].load(std::memory_order_relaxed); }
  void Store(std::size_t i, float value) { Levels[i].store(value, std::memory_order_relaxed); }
  void Fill(float value) {
    for (std::size_t i = 0; i < Size; ++i)
      Store(i, value);
  }
  // Allocates: never on the device thread.
  void assign(std::size_t count, float value) {
    Levels = count ? std::make_unique<std::atomic<float>[]>(count) : nullptr;
    Size = count;
    Fill(value);
  }
  TAtomicPeaks &operator=(std::initializer_list<float> values) {
    assign(values.size(), 0.0f);
    std::size_t i = 0;
    for (float v : values)
      Store(i++, v);
    return *this;
  }
  std::vector<float> Snapshot() const {
    std::vector<float> out(Size);
    for (std::size_t i = 0; i < Size; ++i)
      out[i] = (*this)[i];
    return out;
  }

private:
  std::unique_ptr<std::atomic<float>[]> Levels;
  std::size_t Size = 0;
};

} // namespace velmora
