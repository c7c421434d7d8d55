// Aims: the floor of ui_minimised_cpu_pct: a bare libpulse record stream of the same source
// (velmora_test_a's monitor) with the fragment Velmora's capture asks for (20 ms), reading and
// dropping every block for the given seconds; prints "bare_capture_cpu_pct: P", percent of one
// core for the whole process.
//   bare_capture <seconds>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_tools.h"

namespace {

void Readable(pa_stream *s, size_t, void *) {
  const void *data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0)
    pa_stream_drop(s);
}

} // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  pa_threaded_mainloop *loop = pa_threaded_mainloop_new();
  pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(loop), "bare-capture");
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_start(loop);
  for (int i = 0; i < 500; ++i) {
    pa_threaded_mainloop_lock(loop);
    const pa_context_state_t st = pa_context_get_state(context);
    pa_threaded_mainloop_unlock(loop);
    if (st == PA_CONTEXT_READY)
      break;
    if (!PA_CONTEXT_IS_GOOD(st)) {
      std::fprintf(stderr, "bare_capture: no PulseAudio server\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.fragsize = 48000 / 50 * 8; // 20 ms
  pa_threaded_mainloop_lock(loop);
  pa_stream *stream = pa_stream_new(context, "bare capture", &spec, nullptr);
  pa_stream_set_read_callback(stream, &Readable, nullptr);
  pa_stream_connect_record(stream, "velmora_test_a.monitor", &attr, PA_STREAM_ADJUST_LATENCY);
  pa_threaded_mainloop_unlock(loop);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("bare_capture_cpu_pct: %.2f\n", bench::cpuPercentOver(seconds));
  pa_threaded_mainloop_lock(loop);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  pa_context_disconnect(context);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_context_unref(context);
  pa_threaded_mainloop_free(loop);
  return 0;
}
