// Aims: the waveform module: one drawing thread per Wavelark_CreateRealTime that reads what
// reached its channel, keeps the picture's history as per-slice minimum, maximum, mean magnitude
// and power, and draws the whole picture 25 times a second in the mode asked for.
#include "velmora/wavelark/Wavelark.h"

#include <audiolib/audiolib.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Start runs a TDrawer on its own thread, where Run repeats one cycle: Pull folds new samples into
// a ring of slices, the colour callback may change the colours, Draw renders the ring into a new
// image, and the frame callback receives it. Only that thread touches a drawer, so its state needs
// no lock. What threads share is the quit flag and, under a mutex, the list of finished thread
// ids, which lets Start join them later.
constexpr auto FramePeriod = std::chrono::milliseconds(40); // 25 pictures a second

// One slice of the history: sample frames folded into the figures every mode draws from.
struct TSlice {
  float MonoMin = 0, MonoMax = 0;
  float LeftMin = 0, LeftMax = 0, RightMin = 0, RightMax = 0;
  double SumAbs = 0, SumSquares = 0;
  uint32_t Count = 0;
  void Add(float mono, float left, float right) {
    // The first sample sets the extremes. Comparing with the initial zeros would stretch a slice
    // of 0.2 to 0.6 down to 0.
    if (Count == 0) {
      MonoMin = MonoMax = mono;
      LeftMin = LeftMax = left;
      RightMin = RightMax = right;
    } else {
      MonoMin = std::min(MonoMin, mono);
      MonoMax = std::max(MonoMax, mono);
      LeftMin = std::min(LeftMin, left);
      LeftMax = std::max(LeftMax, left);
      RightMin = std::min(RightMin, right);
      RightMax = std::max(RightMax, right);
    }
    SumAbs += std::fabs(mono);
    SumSquares += double(mono) * mono;
    ++Count;
  }
  void Merge(const TSlice &o) {
    // An empty slice's zeros are not samples and must not widen the extremes.
    if (o.Count == 0)
      return;
    if (Count == 0) {
      *this = o;
      return;
    }
    MonoMin = std::min(MonoMin, o.MonoMin);
    MonoMax = std::max(MonoMax, o.MonoMax);
    LeftMin = std::min(LeftMin, o.LeftMin);
    LeftMax = std::max(LeftMax, o.LeftMax);
    RightMin = std::min(RightMin, o.RightMin);
    RightMax = std::max(RightMax, o.RightMax);
    SumAbs += o.SumAbs;
    SumSquares += o.SumSquares;
    Count += o.Count;
  }
};

class TDrawer {
public:
  explicit TDrawer(const WAVELARK_REALTIME &p) : FParams(p) {
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(p.Channel, &info);
    FChannels = std::max<uint32_t>(1, info.chans);
    FRate = std::max<uint32_t>(1, info.freq);
    FSliceCount = std::max(p.ColumnResolution, p.Width);
    // Rounded down to whole slices per column, then the count is rebuilt from it: width 400 and
    // resolution 900 give 2 per column and 800 slices. A history of 480000 frames then puts 600
    // frames in each slice.
    FSlicesPerColumn = std::max<uint32_t>(1, FSliceCount / p.Width);
    FSliceCount = FSlicesPerColumn * p.Width;
    const double frames = double(p.HistoryFrames) / std::max(0.01f, p.TimeZoom > 0 ? p.TimeZoom : 1.0f);
    FFramesPerSlice = std::max<uint32_t>(1, uint32_t(frames / FSliceCount));
    FSlices.assign(FSliceCount, TSlice{});
    FRead.resize(std::size_t(FChannels) * 4096);
    FColor1 = p.Color1;
    FColor2 = p.Color2;
  }

  // Runs until the frame callback says stop, or the module is unloaded.
  void Run(const std::atomic<bool> &quit) {
    auto frame = reinterpret_cast<WAVELARK_FRAMEPROC>(FParams.FrameProc);
    auto colors = reinterpret_cast<WAVELARK_COLORPROC>(FParams.ColorProc);
    auto next = Clock::now();
    while (!quit.load()) {
      Pull();
      if (colors)
        colors(0, 0, 0, &FColor1, &FColor2);
      auto *image = new QImage(int(FParams.Width), int(FParams.Height), QImage::Format_RGB32);
      Draw(*image);
      // Ownership passes with the call, so the image is not deleted here, even when the answer is
      // to stop.
      if (frame(reinterpret_cast<uintptr_t>(image)) == -1)
        return;
      // Deadlines advance by a fixed period, so drawing time is absorbed: a picture that took 15
      // ms is followed by a sleep of 25 ms.
      next += FramePeriod;
      const auto now = Clock::now();
      if (next < now)
        next = now; // a late frame is not made up for
      std::this_thread::sleep_until(next);
    }
  }

private:
  void Pull() {
    for (;;) {
      const uint32_t want = uint32_t(FRead.size() * sizeof(float));
      const uint32_t got = BASS_ChannelGetData(FParams.Channel, FRead.data(), want | BASS_DATA_FLOAT);
      if (got == uint32_t(-1) || got == 0)
        return; // nothing new (or the channel is gone: the picture stands still)
      const uint32_t frames = got / (FChannels * uint32_t(sizeof(float)));
      for (uint32_t i = 0; i < frames; ++i) {
        const float *f = &FRead[std::size_t(i) * FChannels];
        // A one-channel source feeds both halves of the stereo picture. Channels beyond the second
        // count only in the mono mix.
        const float left = f[0], right = FChannels > 1 ? f[1] : f[0];
        float mono = 0;
        for (uint32_t c = 0; c < FChannels; ++c)
          mono += f[c];
        mono /= float(FChannels);
        FSlices[FHead].Add(mono, left, right);
        // A full slice moves the head on and clears the slot it enters, which drops the oldest
        // slice. The slot at FHead is therefore always the one still being filled.
        if (FSlices[FHead].Count >= FFramesPerSlice) {
          FHead = (FHead + 1) % FSliceCount;
          FSlices[FHead] = TSlice{};
        }
      }
      // A short read means the channel is drained for now; a full buffer may have left more
      // behind.
      if (got < want)
        return;
    }
  }

  // Slices held back because the output device has not played them yet.
  uint32_t HeldBackSlices() const {
    if (FParams.OutputDevice == 0)
      return 0;
    // The selected WASAPI device is remembered here and put back below, because the queries act on
    // whichever device is selected.
    const uint32_t previous = BASS_WASAPI_GetDevice();
    uint32_t slices = 0;
    if (BASS_WASAPI_SetDevice(FParams.OutputDevice - 1)) {
      const uint32_t bytes = BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE);
      BASS_WASAPI_INFO info{};
      if (bytes != uint32_t(-1) && BASS_WASAPI_GetInfo(&info) && info.freq && info.chans) {
        // Four bytes per float sample: 38400 bytes at 48000 Hz stereo are 0.1 s, or 8 slices of
        // 600 frames on a 48000 Hz channel.
        const double seconds = double(bytes) / (double(info.freq) * info.chans * 4.0);
        slices = uint32_t(seconds * FRate / FFramesPerSlice);
      }
    }
    if (previous != uint32_t(-1))
      BASS_WASAPI_SetDevice(previous);
    // The cap keeps a large device buffer from shifting more than a quarter of the history out of
    // view.
    return std::min(slices, FSliceCount / 4);
  }

  // One column from y0 to y1 (either order), clipped to the picture.
  static void Span(uint32_t *pixels, int stride, int h, int x, int y0, int y1, uint32_t color) {
    if (y0 > y1)
      std::swap(y0, y1);
    y0 = std::clamp(y0, 0, h - 1);
    y1 = std::clamp(y1, 0, h - 1);
    for (uint32_t *p = pixels + std::ptrdiff_t(y0) * stride + x, *end = p + std::ptrdiff_t(y1 - y0 + 1) * stride; p < end;
         p += stride)
      *p = color;
  }

  void Draw(QImage &img) const {
    img.fill(FParams.BackColor);
    const int w = img.width(), h = img.height();
    uint32_t *pixels = reinterpret_cast<uint32_t *>(img.bits());
    const int stride = int(img.bytesPerLine() / 4);
    const auto span = [&](int x, int y0, int y1, uint32_t color) { Span(pixels, stride, h, x, y0, y1, color); };
    const float zoom = FParams.VerticalZoom > 0 ? FParams.VerticalZoom : 1.0f;
    const uint32_t mode = FParams.Mode;
    // Zero lines first, so that the waveform covers them.
    const auto level = [&](float v, int top, int bottom) {
      const float mid = (top + bottom) / 2.0f, half = (bottom - top) / 2.0f;
      return int(std::lround(mid - std::clamp(v * zoom, -1.0f, 1.0f) * half));
    };
    if (FParams.CentreLine && mode != WAVELARK_MODE_POWER) {
      const auto line = [&](int y) {
        if (y >= 0 && y < h)
          std::fill_n(pixels + std::ptrdiff_t(y) * stride, w, FColor2);
      };
      if (mode == WAVELARK_MODE_PCM_STEREO) {
        line(level(0, 0, h / 2 - 1));
        line(level(0, h / 2, h - 1));
      } else {
        line(level(0, 0, h - 1));
      }
    }
    // The newest complete slice ends at the right edge (less what the device still holds).
    const uint32_t back = HeldBackSlices();
    for (int x = 0; x < w; ++x) {
      const int columnsFromRight = w - 1 - x;
      TSlice s;
      for (uint32_t k = 0; k < FSlicesPerColumn; ++k) {
        // Age counts slices back from the head, starting at 1 to skip the unfinished one. With 400
        // columns of 2 slices and nothing held back, the right column takes ages 1 and 2, the left
        // one 799 and 800; age 800 would wrap round to the head, so it is left out.
        const uint64_t age = uint64_t(columnsFromRight) * FSlicesPerColumn + k + back + 1;
        if (age >= FSliceCount)
          break;
        // Adding FSliceCount before subtracting keeps the unsigned index from wrapping below zero.
        s.Merge(FSlices[(FHead + FSliceCount - uint32_t(age)) % FSliceCount]);
      }
      // Columns without history yet keep the background, and the divisions below never see a zero
      // count.
      if (s.Count == 0)
        continue;
      const float meanAbs = float(s.SumAbs / s.Count), rms = float(std::sqrt(s.SumSquares / s.Count));
      const float peak = std::max(std::fabs(s.MonoMin), std::fabs(s.MonoMax));
      switch (mode) {
      case WAVELARK_MODE_PCM:
        span(x, level(s.MonoMax, 0, h - 1), level(s.MonoMin, 0, h - 1), FColor1);
        break;
      case WAVELARK_MODE_PCM_AVERAGE:
        // The full range goes first, because the mean band lies over it.
        span(x, level(s.MonoMax, 0, h - 1), level(s.MonoMin, 0, h - 1), FColor2);
        span(x, level(meanAbs, 0, h - 1), level(-meanAbs, 0, h - 1), FColor1);
        break;
      case WAVELARK_MODE_PCM_STEREO:
        span(x, level(s.LeftMax, 0, h / 2 - 1), level(s.LeftMin, 0, h / 2 - 1), FColor1);
        span(x, level(s.RightMax, h / 2, h - 1), level(s.RightMin, h / 2, h - 1), FColor1);
        break;
      default: { // power: the peak, and the power (RMS) over it, from the bottom
        // At height 100 a peak of 0.5 starts at row 49. Silence still paints the bottom row.
        const int peakTop = h - 1 - int(std::lround(std::min(1.0f, peak * zoom) * (h - 1)));
        const int rmsTop = h - 1 - int(std::lround(std::min(1.0f, rms * zoom) * (h - 1)));
        span(x, peakTop, h - 1, FColor2);
        span(x, rmsTop, h - 1, FColor1);
        break;
      }
      }
    }
  }

  WAVELARK_REALTIME FParams;
  uint32_t FChannels = 1, FRate = 1;
  // FSliceCount is always FSlicesPerColumn times the width, and all three stay at least 1 because
  // they serve as divisors.
  uint32_t FSliceCount = 1, FSlicesPerColumn = 1, FFramesPerSlice = 1;
  std::vector<TSlice> FSlices;
  uint32_t FHead = 0;
  std::vector<float> FRead;
  uint32_t FColor1 = 0, FColor2 = 0;
};

// The drawing threads; unloading the module ends and joins those still running.
class TThreads {
public:
  ~TThreads() {
    FQuit = true;
    std::list<std::thread> threads;
    {
      // The lock covers only the swap. An ending thread needs FMutex to record its id, so joining
      // while holding it would deadlock.
      std::lock_guard lock(FMutex);
      threads.swap(FThreads);
    }
    for (std::thread &t : threads)
      if (t.joinable())
        t.join();
  }
  bool Start(const WAVELARK_REALTIME &p) {
    std::lock_guard lock(FMutex);
    // Threads that ended are joined here, so that the list does not grow.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
      auto done = FDone.begin();
      for (; done != FDone.end() && *done != it->get_id(); ++done) {
      }
      if (done != FDone.end()) {
        // Joining under the lock is fine here: an id appears in FDone only as its thread's last
        // step, so the wait is short.
        it->join();
        FDone.erase(done);
        it = FThreads.erase(it);
      } else {
        ++it;
      }
    }
    try {
      // The record is captured by value, so the caller's copy need not outlive the call.
      FThreads.emplace_back([this, p] {
        {
          TDrawer drawer(p);
          drawer.Run(FQuit);
        }
        // Taken after the drawer is destroyed, so a listed id means the drawing is over.
        std::lock_guard l(FMutex);
        FDone.push_back(std::this_thread::get_id());
      });
    } catch (...) {
      return false;
    }
    return true;
  }

private:
  std::atomic<bool> FQuit{false};
  std::mutex FMutex;
  std::list<std::thread> FThreads;
  std::list<std::thread::id> FDone;
};

TThreads &Threads() {
  static TThreads threads;
  return threads;
}

} // namespace

extern "C" int32_t Wavelark_CreateRealTime(const WAVELARK_REALTIME *params) {
  if (!params)
    return 1;
  // The drawer divides by the width, so zero must be turned away before a thread starts.
  if (params->Width == 0 || params->Height == 0 || params->Width > 16384 || params->Height > 16384 ||
      params->HistoryFrames == 0)
    return 2;
  if (!params->FrameProc)
    return 3;
  // Checked on the caller's thread so that a missing channel can be reported; the drawer asks
  // again for the format.
  BASS_CHANNELINFO info{};
  if (!BASS_ChannelGetInfo(params->Channel, &info))
    return 4;
  return Threads().Start(*params) ? 0 : 5;
}
