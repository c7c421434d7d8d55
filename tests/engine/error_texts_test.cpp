// Aims: the error texts and message tails that every engine failure carries.
#include <gtest/gtest.h>

#include "velmora/engine/ErrorTexts.h"

using namespace velmora;

TEST(ErrorTexts, CoreCodes) {
  const struct {
    int32_t code;
    const char *text;
  } cases[] = {
      {0, "All is OK."},
      {5, "Invalid handle."},
      {10, "Unknown mystery problem."}, // not in the table
      {14, "Already initialized/paused/whatever."},
      {38, "The channel is/isn't a \"decoding channel\"."},
      {48, "Unsupported protocol."},
      {49, "Unknown mystery problem."},
      {-1, "Unknown mystery problem."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GetBASSErrorText(c.code), c.text) << "code " << c.code;
}

TEST(ErrorTexts, ASIOCodes) {
  const struct {
    int32_t code;
    const char *text;
  } cases[] = {
      {0, "All is OK."},
      {3, "Can't find a free/valid driver."},
      {9, "BASS_ASIO_Start has/hasn't been called."},
      {14, "Already initialized/started."},
      {1, "Unknown mystery problem."},
      {-1, "Unknown mystery problem."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GetBASSASIOErrorText(c.code), c.text) << "code " << c.code;
}

TEST(ErrorTexts, TailsPrintCoreCodesSignedAndASIOCodesUnsigned) {
  EXPECT_EQ(BASSErrorTail(-1), ", BASS error code: -1\r\nUnknown mystery problem.");
  EXPECT_EQ(BASSErrorTail(5), ", BASS error code: 5\r\nInvalid handle.");
  EXPECT_EQ(BASSASIOErrorTail(-1), ", BASS ASIO error code: 4294967295\r\nUnknown mystery problem.");
  EXPECT_EQ(BASSASIOErrorTail(14), ", BASS ASIO error code: 14\r\nAlready initialized/started.");
}
