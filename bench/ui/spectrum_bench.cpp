// Aims: spectrum_frame_us, the spectrum view's own work per frame: fetching one FFT4096 frame
// from a buffered mixer source (48 kHz stereo float carrying a tone) and rebuilding the 2047 line
// vertices, median over 2000 frames, in microseconds. Drawing is the GL driver's and is measured
// with the window (window_run: visual_cpu_pct, visual_fps).
#include "velmora/visual/TSpectrum3D.h"

#include <QApplication>

#include <audiolib/audiolib.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_tools.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  BASS_Init(0, 48000, 0, nullptr, nullptr);
  const HSTREAM stream = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  BASS_Mixer_StreamAddChannel(mixer, stream, BASS_MIXER_CHAN_BUFFER);
  std::vector<float> tone(48000 * 2);
  for (std::size_t i = 0; i < tone.size() / 2; ++i)
    tone[2 * i] = tone[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
  BASS_StreamPutData(stream, tone.data(), uint32_t(tone.size() * sizeof(float)));
  BASS_ChannelGetData(mixer, tone.data(), uint32_t(tone.size() * sizeof(float)) | BASS_DATA_FLOAT);

  velmora::visual::TSpectrum3D view;
  view.AutomaticRendering = false;
  view.SetChannel(stream);
  std::vector<double> us;
  int fresh = 0;
  for (int i = 0; i < 2200; ++i) {
    const bench::Stopwatch watch;
    fresh += view.FetchSpectrum();
    const double frameUs = watch.us();
    if (i >= 200) // after the caches and the FFT plan are warm
      us.push_back(frameUs);
  }
  if (fresh != 2200)
    std::fprintf(stderr, "spectrum_bench: only %d of 2200 frames had data\n", fresh);
  std::printf("spectrum_frame_us: %.1f\n", bench::median(us));
  BASS_Free();
  return fresh == 2200 ? 0 : 1;
}
