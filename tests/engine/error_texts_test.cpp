// Aims: the error texts and message tails that every engine failure carries: every code the
// audio layer can report has a text of its own, and the tails print codes as the messages need.
#include <gtest/gtest.h>

#include <set>

#include <audiolib/audiolib.h>

#include "velmora/engine/ErrorTexts.h"

using namespace velmora;

namespace {
const char *const Unknown = "Unknown mystery problem.";
}

// Every code of the layer's core, mixer, encoder and WASAPI slot headers: a new code without a
// text would reach the user as "Unknown mystery problem.".
TEST(ErrorTexts, EveryCodeTheLayerReportsHasAText) {
  const int32_t codes[] = {
      BASS_ERROR_MEM,     BASS_ERROR_FILEOPEN, BASS_ERROR_DRIVER,  BASS_ERROR_BUFLOST,      BASS_ERROR_HANDLE,
      BASS_ERROR_FORMAT,  BASS_ERROR_POSITION, BASS_ERROR_INIT,    BASS_ERROR_START,        BASS_ERROR_REINIT,
      BASS_ERROR_ALREADY, BASS_ERROR_NOTAUDIO, BASS_ERROR_NOCHAN,  BASS_ERROR_ILLTYPE,      BASS_ERROR_ILLPARAM,
      BASS_ERROR_DEVICE,  BASS_ERROR_NOPLAY,   BASS_ERROR_FREQ,    BASS_ERROR_NOTFILE,      BASS_ERROR_CREATE,
      BASS_ERROR_NOFX,    BASS_ERROR_NOTAVAIL, BASS_ERROR_DECODE,  BASS_ERROR_TIMEOUT,      BASS_ERROR_FILEFORM,
      BASS_ERROR_SPEAKER, BASS_ERROR_VERSION,  BASS_ERROR_CODEC,   BASS_ERROR_ENDED,        BASS_ERROR_BUSY,
      BASS_ERROR_DENIED,  BASS_ERROR_WASAPI,   BASS_ERROR_WASAPI_BUFFER, BASS_ERROR_WASAPI_CATEGORY,
      BASS_ERROR_WASAPI_DENIED,
  };
  std::set<std::string> texts;
  for (const int32_t code : codes) {
    const std::string text = GetBASSErrorText(code);
    EXPECT_NE(text, Unknown) << "code " << code;
    EXPECT_TRUE(texts.insert(text).second) << "code " << code << " shares its text: " << text;
  }
  // What the slot reports when the PulseAudio server is not there says so.
  EXPECT_EQ(GetBASSErrorText(BASS_ERROR_WASAPI), "The sound server is not running or not reachable.");
  EXPECT_EQ(GetBASSErrorText(-1), Unknown);
}

TEST(ErrorTexts, EveryCodeTheASIOSlotReportsHasAText) {
  for (const int32_t code : {BASS_ERROR_DRIVER, BASS_ERROR_HANDLE, BASS_ERROR_FORMAT, BASS_ERROR_INIT,
                             BASS_ERROR_START, BASS_ERROR_ALREADY, BASS_ERROR_NOCHAN, BASS_ERROR_ILLPARAM,
                             BASS_ERROR_DEVICE, BASS_ERROR_NOTAVAIL})
    EXPECT_NE(GetBASSASIOErrorText(code), Unknown) << "code " << code;
  EXPECT_EQ(GetBASSASIOErrorText(-1), Unknown);
}

TEST(ErrorTexts, TailsPrintCoreCodesSignedAndASIOCodesUnsigned) {
  EXPECT_EQ(BASSErrorTail(-1), ", BASS error code: -1\r\nUnknown mystery problem.");
  EXPECT_EQ(BASSErrorTail(5), ", BASS error code: 5\r\nInvalid handle.");
  EXPECT_EQ(BASSASIOErrorTail(-1), ", BASS ASIO error code: 4294967295\r\nUnknown mystery problem.");
  EXPECT_EQ(BASSASIOErrorTail(14), ", BASS ASIO error code: 14\r\nAlready initialized/started.");
}
