// Aims: the audio layer's plugin host with real Debian plugins and our own test plugin: probe
// loads and their descriptions, processing on a channel (bit-exact passthrough, a compressor
// that lowers a loud tone, the channel mapping of mono and stereo plugins, a latency that
// changes after resume), parameters and programs, and editors embedded in X11 windows (with no
// X server the call fails with an error code instead of crashing).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <audiolib/audiolib.h>

namespace {

const char *const Lsp = "/usr/lib/vst/lsp-plugins/";
std::string LspPlugin(const char *name) { return std::string(Lsp) + name + ".so"; }
std::string TestPlugin(const char *name) { return std::string(VST_TEST_PLUGIN_DIR) + "/" + name + ".so"; }

// The plugin's own name of a parameter (effGetParamName through the effect structure).
struct EffectView {
  int32_t magic;
  intptr_t (*dispatcher)(void *, int32_t, int32_t, intptr_t, void *, float);
};
std::string ParamName(uint32_t vst, int index) {
  BASS_VST_INFO info{};
  BASS_VST_GetInfo(vst, &info);
  auto *effect = static_cast<EffectView *>(info.aeffect);
  char text[256] = {};
  effect->dispatcher(effect, 8, index, 0, text, 0.0f);
  return text;
}
int ParamIndex(uint32_t vst, const std::string &name) {
  for (int i = 0; i < BASS_VST_GetParamCount(vst); ++i)
    if (ParamName(vst, i) == name)
      return i;
  return -1;
}

// A decoding push stream with a plugin on it.
struct PluginStream {
  HSTREAM stream = 0;
  uint32_t vst = 0;
  uint32_t chans;
  PluginStream(const std::string &file, uint32_t rate, uint32_t channels) : chans(channels) {
    stream = BASS_StreamCreate(rate, channels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    vst = BASS_VST_ChannelSetDSP(stream, file.c_str(), BASS_UNICODE, 0);
  }
  ~PluginStream() {
    if (vst)
      BASS_VST_ChannelRemoveDSP(stream, vst);
    BASS_StreamFree(stream);
  }
  std::vector<float> Run(const std::vector<float> &in) {
    BASS_StreamPutData(stream, in.data(), uint32_t(in.size() * 4));
    std::vector<float> out(in.size());
    const uint32_t got = BASS_ChannelGetData(stream, out.data(), uint32_t(out.size() * 4));
    out.resize(got == uint32_t(-1) ? 0 : got / 4);
    return out;
  }
};

std::vector<float> Tone(uint32_t frames, uint32_t chans, float amplitude, float hz, uint32_t rate,
                        int onlyChannel = -1) {
  std::vector<float> v(size_t(frames) * chans);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < chans; ++c)
      v[f * chans + c] = (onlyChannel < 0 || int(c) == onlyChannel)
                             ? amplitude * std::sin(2.0f * float(M_PI) * hz * float(f) / float(rate) + float(c))
                             : 0.0f;
  return v;
}

double Rms(const std::vector<float> &v, size_t from, uint32_t chans, uint32_t channel) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from * chans + channel; i < v.size(); i += chans, ++n)
    sum += double(v[i]) * v[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

} // namespace

TEST(VSTHost, ProbeLoadsDescribeThePlugin) {
  struct Case {
    std::string file;
    const char *name, *vendor;
    uint32_t in, out;
  } cases[] = {
      {LspPlugin("compressor-stereo"), "Compressor Stereo", "LSP VST", 2, 2},
      {LspPlugin("comp-delay-mono"), "Delay Compensator Mono", "LSP VST", 1, 1},
      {"/usr/lib/lxvst/DragonflyHallReverb-vst.so", "Dragonfly Hall Reverb", "Michael Willis and Rob vd Berg", 2, 2},
      {"/usr/lib/vst/Kars-vst.so", "Kars", "falkTX", 0, 1},
      {TestPlugin("acme_reverb"), "Reverb", "Acme", 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const uint32_t vst = BASS_VST_ChannelSetDSP(0, c.file.c_str(), BASS_UNICODE, 0);
    ASSERT_NE(vst, 0u) << "error " << BASS_ErrorGetCode();
    BASS_VST_INFO info{};
    ASSERT_TRUE(BASS_VST_GetInfo(vst, &info));
    EXPECT_STREQ(info.effectName, c.name);
    EXPECT_STREQ(info.vendorName, c.vendor);
    EXPECT_EQ(info.chansIn, c.in);
    EXPECT_EQ(info.chansOut, c.out);
    EXPECT_EQ(info.hostVstVersion, 2400u);
    EXPECT_EQ(info.channelHandle, 0u);
    EXPECT_NE(info.aeffect, nullptr);
    EXPECT_TRUE(BASS_VST_ChannelRemoveDSP(0, vst));
    EXPECT_EQ(BASS_VST_GetParamCount(vst), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
}

TEST(VSTHost, FilesThatAreNoPluginsAreRefusedWithAnError) {
  EXPECT_EQ(BASS_VST_ChannelSetDSP(0, "/nonexistent/plugin.so", BASS_UNICODE, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  // A shared library without an entry point.
  EXPECT_EQ(BASS_VST_ChannelSetDSP(0, "libm.so.6", BASS_UNICODE, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST(VSTHost, ParametersAndProgramsOfTheTestPlugin) {
  const uint32_t vst = BASS_VST_ChannelSetDSP(0, TestPlugin("acme_reverb").c_str(), BASS_UNICODE, 0);
  ASSERT_NE(vst, 0u);
  ASSERT_EQ(BASS_VST_GetParamCount(vst), 10);
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(vst, 3), 0.25f);
  EXPECT_TRUE(BASS_VST_SetParam(vst, 3, 0.75f));
  EXPECT_FLOAT_EQ(BASS_VST_GetParam(vst, 3), 0.75f);
  EXPECT_FALSE(BASS_VST_SetParam(vst, 10, 0.5f));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  ASSERT_EQ(BASS_VST_GetProgramCount(vst), 3);
  EXPECT_STREQ(BASS_VST_GetProgramName(vst, 0), "  Small Room ");
  EXPECT_STREQ(BASS_VST_GetProgramName(vst, 2), "Plate");
  EXPECT_EQ(BASS_VST_GetProgramName(vst, 3), nullptr);
  EXPECT_TRUE(BASS_VST_SetProgram(vst, 1));
  BASS_VST_ChannelRemoveDSP(0, vst);
}

TEST(VSTHost, PluginsNeitherChangeTheCallersFloatingPointStateNorRunWithExceptionsUnmasked) {
  const unsigned int before = _mm_getcsr();
  PluginStream s(TestPlugin("acme_reverb"), 48000, 2); // its loading sets flush-to-zero
  ASSERT_NE(s.vst, 0u);
  EXPECT_EQ(_mm_getcsr(), before) << "loading";
  ASSERT_TRUE(BASS_VST_SetParam(s.vst, 0, 0.5f)); // it unmasks "invalid" there
  EXPECT_EQ(_mm_getcsr(), before) << "setting a parameter";
  s.Run(Tone(4096, 2, 0.5f, 440.0f, 48000));
  EXPECT_EQ(_mm_getcsr(), before) << "processing";
  BASS_VST_INFO info{};
  BASS_VST_GetInfo(s.vst, &info);
  auto *effect = static_cast<EffectView *>(info.aeffect);
  const unsigned int audio = unsigned(effect->dispatcher(effect, 50, 0, 0, nullptr, 0.0f));
  EXPECT_EQ(audio & 0x1F80u, 0x1F80u) << std::hex << audio << ": every exception masked while processing";
  EXPECT_EQ(audio & 0x8040u, 0x8040u) << std::hex << audio << ": denormals flushed while processing";
}

TEST(VSTHost, ParametricEqualizerAtItsDefaultsPassesAudioBitExact) {
  PluginStream s(LspPlugin("para-equalizer-x16-stereo"), 48000, 2);
  ASSERT_NE(s.vst, 0u) << "error " << BASS_ErrorGetCode();
  const auto in = Tone(48000, 2, 0.5f, 997.0f, 48000);
  const auto out = s.Run(in);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
  BASS_VST_INFO info{};
  BASS_VST_GetInfo(s.vst, &info);
  EXPECT_EQ(info.channelHandle, s.stream);
  EXPECT_NE(info.dspHandle, 0u);
}

TEST(VSTHost, CompressorWithALowThresholdLowersALoudTone) {
  PluginStream s(LspPlugin("compressor-stereo"), 48000, 2);
  ASSERT_NE(s.vst, 0u);
  const int threshold = ParamIndex(s.vst, "al");
  ASSERT_GE(threshold, 0);
  const auto in = Tone(48000 * 2, 2, 0.9f, 440.0f, 48000);
  const double inRms = Rms(in, 48000, 2, 0);
  ASSERT_TRUE(BASS_VST_SetParam(s.vst, threshold, 0.0f)); // the lowest threshold
  const auto out = s.Run(in);
  ASSERT_EQ(out.size(), in.size());
  const double outRms = Rms(out, 48000, 2, 0); // the second second, past the attack
  const double dB = 20.0 * std::log10(outRms / inRms);
  EXPECT_LT(dB, -6.0) << "the tone went through at " << dB << " dB";
  EXPECT_GT(outRms, 0.0);
}

TEST(VSTHost, ChannelMappingOfMonoAndStereoPlugins) {
  // A mono plugin on a stereo stream hears the mean of both channels and feeds both.
  {
    PluginStream s(LspPlugin("comp-delay-mono"), 48000, 2);
    ASSERT_NE(s.vst, 0u);
    const auto in = Tone(4800, 2, 0.5f, 300.0f, 48000, 0); // left only
    const auto out = s.Run(in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t f = 0; f < 4800; ++f) {
      ASSERT_NEAR(out[2 * f], in[2 * f] / 2, 1e-6f) << "frame " << f;
      ASSERT_NEAR(out[2 * f + 1], in[2 * f] / 2, 1e-6f) << "frame " << f;
    }
  }
  // A stereo plugin on a mono stream: both inputs get the channel, the channel the mean.
  {
    PluginStream s(LspPlugin("para-equalizer-x16-stereo"), 48000, 1);
    ASSERT_NE(s.vst, 0u);
    const auto in = Tone(4800, 1, 0.5f, 300.0f, 48000);
    const auto out = s.Run(in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t f = 0; f < in.size(); ++f)
      ASSERT_NEAR(out[f], in[f], 1e-6f) << "frame " << f;
  }
}

TEST(VSTHost, LatencyReportedAfterResumeAndProcessing) {
  PluginStream s(LspPlugin("limiter-stereo"), 48000, 2);
  ASSERT_NE(s.vst, 0u);
  s.Run(Tone(48000, 2, 0.5f, 440.0f, 48000));
  BASS_VST_INFO info{};
  ASSERT_TRUE(BASS_VST_GetInfo(s.vst, &info));
  EXPECT_GT(info.initialDelay, 0u) << "the limiter's look-ahead is its latency";
}

TEST(VSTHost, RemovingAPluginFromAChannelStopsItsProcessing) {
  PluginStream s(LspPlugin("compressor-stereo"), 48000, 2);
  ASSERT_NE(s.vst, 0u);
  BASS_VST_SetParam(s.vst, ParamIndex(s.vst, "al"), 0.0f);
  EXPECT_FALSE(BASS_VST_ChannelRemoveDSP(s.stream + 1, s.vst)) << "another channel's handle";
  ASSERT_TRUE(BASS_VST_ChannelRemoveDSP(s.stream, s.vst));
  s.vst = 0;
  const auto in = Tone(4800, 2, 0.9f, 440.0f, 48000);
  const auto out = s.Run(in);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
}

// The user-interface thread applies, changes and removes plugins while another thread pulls the
// stream: nothing crashes, every pull returns whole blocks, and the last removal leaves the
// audio untouched.
TEST(VSTHost, PluginsComeAndGoWhileAnotherThreadPulls) {
  const HSTREAM s = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> shortReads{0}, pulls{0};
  std::thread puller([&] {
    const auto in = Tone(1024, 2, 0.5f, 440.0f, 48000);
    std::vector<float> out(in.size());
    while (!stop) {
      BASS_StreamPutData(s, in.data(), uint32_t(in.size() * 4));
      if (BASS_ChannelGetData(s, out.data(), uint32_t(out.size() * 4)) != out.size() * 4)
        ++shortReads;
      ++pulls;
    }
  });
  for (int round = 0; round < 20; ++round) {
    const uint32_t eq = BASS_VST_ChannelSetDSP(s, LspPlugin("para-equalizer-x16-stereo").c_str(), BASS_UNICODE, 0);
    const uint32_t comp = BASS_VST_ChannelSetDSP(s, LspPlugin("compressor-stereo").c_str(), BASS_UNICODE, 1);
    ASSERT_NE(eq, 0u);
    ASSERT_NE(comp, 0u);
    for (int i = 0; i < BASS_VST_GetParamCount(comp); ++i)
      BASS_VST_SetParam(comp, i, BASS_VST_GetParam(comp, i));
    EXPECT_TRUE(BASS_VST_ChannelRemoveDSP(s, comp));
    EXPECT_TRUE(BASS_VST_ChannelRemoveDSP(s, eq));
  }
  stop = true;
  puller.join();
  EXPECT_GT(pulls.load(), 0);
  EXPECT_EQ(shortReads.load(), 0);
  BASS_ChannelSetPosition(s, 0, 0); // drop what is queued
  const auto in = Tone(4096, 2, 0.5f, 440.0f, 48000);
  BASS_StreamPutData(s, in.data(), uint32_t(in.size() * 4));
  std::vector<float> out(in.size());
  ASSERT_EQ(BASS_ChannelGetData(s, out.data(), uint32_t(out.size() * 4)), out.size() * 4);
  EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
  BASS_StreamFree(s);
}

// ---------------------------------------------------------------------------------------------
// Editors

namespace {

// Children of a window, recursively.
int CountWindows(Display *d, Window w) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n))
    return 0;
  int count = int(n);
  for (unsigned int i = 0; i < n; ++i)
    count += CountWindows(d, children[i]);
  if (children)
    XFree(children);
  return count;
}

// Opens and closes the editor ten times in one window while audio runs; after each close
// nothing of it is left in the window.
void OpenAndCloseTenTimes(const std::string &file) {
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "the plugin tests need an X server (DISPLAY)";
  const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 800, 600, 0, 0, 0);
  XMapWindow(d, parent);
  XSync(d, False);
  {
    PluginStream s(file, 48000, 2);
    EXPECT_NE(s.vst, 0u);
    for (int i = 0; s.vst && i < 10; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(BASS_VST_EmbedEditor(s.vst, reinterpret_cast<void *>(parent))) << BASS_ErrorGetCode();
      s.Run(Tone(2048, 2, 0.5f, 440.0f, 48000)); // audio goes on while the editor is open
      usleep(150 * 1000);                        // a few idle calls
      XSync(d, False);
      EXPECT_GT(CountWindows(d, parent), 0) << "the editor is a child of our window";
      BASS_VST_INFO info{};
      BASS_VST_GetInfo(s.vst, &info);
      EXPECT_GT(info.editorWidth, 0u);
      EXPECT_GT(info.editorHeight, 0u);
      EXPECT_TRUE(BASS_VST_EmbedEditor(s.vst, nullptr));
      XSync(d, False);
      EXPECT_EQ(CountWindows(d, parent), 0);
    }
  }
  XDestroyWindow(d, parent);
  XCloseDisplay(d);
}

} // namespace

TEST(VSTHostEditor, EditorsOpenAndCloseTenTimesInAWindowLeavingNothingBehind) {
  // The host makes no window of its own; what an editor makes inside the host's window goes
  // with it. (LSP's editor also keeps an X connection of its own with two 1 x 1 helper windows
  // at the root per opening, until the process ends.)
  OpenAndCloseTenTimes(TestPlugin("acme_reverb"));
  OpenAndCloseTenTimes(LspPlugin("compressor-stereo"));
}

TEST(VSTHostEditor, AParentThatIsNoWindowAndAPluginWithoutEditorAreRefused) {
  const uint32_t kars = BASS_VST_ChannelSetDSP(0, "/usr/lib/vst/Kars-vst.so", BASS_UNICODE, 0);
  ASSERT_NE(kars, 0u);
  EXPECT_FALSE(BASS_VST_EmbedEditor(kars, reinterpret_cast<void *>(uintptr_t(0x1234))));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  BASS_VST_ChannelRemoveDSP(0, kars);
  const uint32_t acme = BASS_VST_ChannelSetDSP(0, TestPlugin("acme_reverb").c_str(), BASS_UNICODE, 0);
  ASSERT_NE(acme, 0u);
  EXPECT_FALSE(BASS_VST_EmbedEditor(acme, reinterpret_cast<void *>(uintptr_t(0x7fffff01))));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  BASS_VST_ChannelRemoveDSP(0, acme);
}

// Without an X server: run in a fresh process (the editor thread keeps its connection).
namespace {
int EmbedWithDisplay(const char *display) {
  if (display)
    setenv("DISPLAY", display, 1);
  else
    unsetenv("DISPLAY");
  const uint32_t vst = BASS_VST_ChannelSetDSP(0, LspPlugin("compressor-stereo").c_str(), BASS_UNICODE, 0);
  if (!vst)
    return 100;
  BASS_VST_INFO info{};
  BASS_VST_GetInfo(vst, &info); // must not ask the editor without a server
  if (BASS_VST_EmbedEditor(vst, reinterpret_cast<void *>(uintptr_t(0x400001))))
    return 101;
  const int code = BASS_ErrorGetCode();
  BASS_VST_ChannelRemoveDSP(0, vst);
  return code;
}
} // namespace

TEST(VSTHostEditorDeathTest, WithoutAnXServerEmbeddingFailsWithAnErrorCode) {
  EXPECT_EXIT(std::_Exit(EmbedWithDisplay(nullptr)), ::testing::ExitedWithCode(BASS_ERROR_DRIVER), "");
  EXPECT_EXIT(std::_Exit(EmbedWithDisplay(":9876")), ::testing::ExitedWithCode(BASS_ERROR_DRIVER), "");
}
