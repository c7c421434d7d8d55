// BASS_Free takes down every device and driver the process still holds: their callbacks stop
// and they can be opened again afterwards.
#include "audio_servers.h"
#include "slot_lookup.h"

#include "audiolib/audiolib.h"

#include <cstring>

using namespace velmora::testing;

namespace {

// The device callbacks raise these counters on the library's threads while the test thread polls
// them, hence atomics. The test waits for both to climb, frees the library, then checks that they
// stand still.
std::atomic<int> wasapiCalls{0}, asioCalls{0};

uint32_t countCapture(void *, uint32_t, void *)
{
    wasapiCalls.fetch_add(1);
    // Non-zero keeps the capture running; returning 0 would stop it and freeze the count before
    // BASS_Free is tested.
    return 1;
}

uint32_t countAsio(BOOL, uint32_t, void *buffer, uint32_t length, void *)
{
    asioCalls.fetch_add(1);
    // The return value claims all `length` bytes, so the whole buffer must hold defined samples,
    // here silence.
    std::memset(buffer, 0, length);
    return length;
}

TEST(DeviceShutdown, FreeingTheLibraryClosesDevicesAndDrivers)
{
    VELMORA_REQUIRE_AUDIO_SERVERS();
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    const int source = findDevice("velmora_test_source");
    ASSERT_GE(source, 0);
    ASSERT_TRUE(BASS_WASAPI_Init(source, 0, 0, 6, 0.15f, 0.1f, countCapture, nullptr));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD)) << BASS_ASIO_ErrorGetCode();
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, countAsio, nullptr));
    ASSERT_TRUE(BASS_ASIO_Start(0, 8));
    // Both callbacks must be seen running first, or the unchanged counts after BASS_Free would
    // prove nothing.
    ASSERT_TRUE(waitUntil([] { return wasapiCalls.load() > 2 && asioCalls.load() > 10; }));

    ASSERT_TRUE(BASS_Free());
    // Only an open device can be selected, so a refusal here shows it was closed.
    EXPECT_FALSE(BASS_WASAPI_SetDevice(uint32_t(source)));
    EXPECT_FALSE(BASS_ASIO_SetDevice(0));
    // Read after BASS_Free returns, so even one late callback in the next 300 ms fails the
    // comparison.
    const int w = wasapiCalls.load(), a = asioCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(wasapiCalls.load(), w);
    EXPECT_EQ(asioCalls.load(), a);

    // Both can be opened again.
    ASSERT_TRUE(BASS_WASAPI_Init(source, 0, 0, 6, 0.15f, 0.1f, countCapture, nullptr));
    EXPECT_TRUE(BASS_WASAPI_Free());
    ASSERT_TRUE(BASS_ASIO_Init(0, 0));
    EXPECT_TRUE(BASS_ASIO_Free());
}

} // namespace
