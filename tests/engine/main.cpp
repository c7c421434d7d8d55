// Aims: test entry that starts the audio library once for the process.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velmora::testing::AudioLibraryEnvironment);
  return RUN_ALL_TESTS();
}
