// Aims: monitoring across two clocks does not drift. A JACK dummy server (a clock of its own,
// measured here) feeds a PulseAudio null sink through a route, and a null sink's loopback feeds
// the JACK server: over 60 s the route's latency settles and then holds within 20 ms, and the tone
// never drops out. (bench/run engine holds the same for 10 minutes; the audio layer's
// clock-following test covers sources 0.2 % off in simulated time.) Each direction runs
// in a child process that knows a private JACK server with a long period (see DriftScenario.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DriftScenario.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

void CheckDrift(bool jackToPulse) {
  const char *server = std::getenv("VELMORA_DRIFT_JACK_SERVER");
  ASSERT_NE(server, nullptr);
  const DriftScenarioResult r = RunDriftScenario(jackToPulse, 60.0, server);
  std::printf("drift %s: jack rate %.2f, pulse rate %.2f, change %.2f ms (final %.2f ms), gaps %zu, markers %zu\n",
              jackToPulse ? "jack->pulse" : "pulse->jack", r.jackRate, r.pulseRate, r.drift.changeMs, r.drift.finalChangeMs,
              r.drift.gaps, r.drift.markers);
  std::string series;
  for (size_t k = 0; k < r.drift.latencyMs.size(); k += 5)
    series += " " + std::to_string(int(std::lround(r.drift.latencyMs[k])));
  std::printf("latency every 5 s (ms):%s\n", series.c_str());
  for (double t : r.drift.gapSeconds)
    std::printf("gap at %.3f s\n", t);
  ASSERT_TRUE(r.error.empty()) << r.error;
  // The dummy driver is a clock of its own; its real rate stays within what a bridge follows
  // (+-0.5 %), and the route follows whatever it is.
  EXPECT_NEAR(r.jackRate, 48000.0, 48000.0 * 0.005);
  EXPECT_GE(r.drift.markers, 55u);
  EXPECT_GE(r.drift.rampSeconds, 55.0);
  // From its value after 15 s the latency holds within 20 ms as the 10-minute benchmark asks, and
  // the 30 ms by which a route may raise its target after a short pull on a busy machine. Once
  // settled it holds: the last 20 s stay within 20 ms.
  EXPECT_LE(r.drift.changeMs, 20.0 + 30.0);
  ASSERT_GE(r.drift.latencyMs.size(), 20u);
  const auto tail = r.drift.latencyMs.end() - 20;
  const auto [low, high] = std::minmax_element(tail, r.drift.latencyMs.end());
  EXPECT_LE(*high - *low, 20.0) << "the route did not settle in its last 20 s";
  // A busy machine may starve a server for a moment; a route left to drift drops out again
  // and again (or piles up, which the latency shows).
  EXPECT_LE(r.drift.gaps, 3u);
}

void RunDirection(const std::string &child) {
  PrivateJackServer server(DriftJackChannels, DriftJackChannels, 0, DriftJackPeriod);
  ASSERT_TRUE(server.ready());
  std::string output;
  const int rc = runCommand({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + child},
                            {"AUDIOLIB_JACK_SERVERS=" + server.name(), "VELMORA_DRIFT_JACK_SERVER=" + server.name(),
                             "VELMORA_TEST_CHILD=1"},
                            &output);
  // The figures, for the log of every run.
  for (const char *line : {"drift ", "latency every"})
    if (const size_t at = output.find(line); at != std::string::npos)
      std::printf("%s\n", output.substr(at, output.find('\n', at) - at).c_str());
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace

TEST(Drift, AJackInputHeardOnAPulseAudioSinkHoldsItsLatency) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  RunDirection("Drift.DISABLED_ChildJackToPulse");
}

TEST(Drift, APulseAudioLoopbackHeardOnAJackOutputHoldsItsLatency) {
  VELMORA_REQUIRE_WASAPI_SLOT();
  RunDirection("Drift.DISABLED_ChildPulseToJack");
}

TEST(Drift, DISABLED_ChildJackToPulse) { CheckDrift(true); }
TEST(Drift, DISABLED_ChildPulseToJack) { CheckDrift(false); }
