// Aims: test entry of the plugin host tests: a temporary HOME (some plugins write there) and the
// audio library started once for the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <audiolib/audiolib.h>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string home = (std::filesystem::temp_directory_path() / "velmora-vst-host-tests-home").string();
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  const int rc = RUN_ALL_TESTS();
  BASS_Free();
  return rc;
}
