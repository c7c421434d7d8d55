// Aims: the recorder stopped and started again and again while the user-interface side is
// hammered and a tone plays through eight routed inputs of a JACK driver: no device cycle is
// skipped, the tone stays whole, and the last recording is a whole FLAC file.
#include <gtest/gtest.h>

#include "UiLoadCheck.h"
#include "UiLoadRecorder.h"

using namespace velmora::testing;

TEST(UiLoadRecording, TheRecorderStoppedAndStartedUnderLoadSkipsNoDeviceCycle)
{
    VELMORA_REQUIRE_ASIO_SLOT();
    RunUiLoadChild("UiLoadRecording.DISABLED_ChildHammer");
}

TEST(UiLoadRecording, DISABLED_ChildHammer) { ExpectAWholeToneUnderUiLoad(UseRecorder); }
