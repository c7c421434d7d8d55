// The ASIO slot where programs met crashes: no JACK server at all (the plain library and a Qt
// program), two processes enumerating and opening drivers at the same moment, and the library
// freed and initialised again. Each scenario runs in a child process, so that a crash fails the
// test instead of taking the test program down. The children first fill a few thread-specific
// keys with pointers, as Qt and GLib do in the real program: libjack in a namespace of its own
// must neither read those as its own values nor overwrite them.
#include "audio_servers.h"
#include "slot_lookup.h"

#include "audiolib/audiolib.h"

#include <pthread.h>

#include <cstring>

#ifdef VELMORA_TEST_WITH_QT
#include <QCoreApplication>
#endif

using namespace velmora::testing;

namespace {

// Keys of this process's own, holding pointers to data (never code), as libraries set them.
struct OccupiedKeys {
    std::vector<pthread_key_t> keys;
    std::vector<std::unique_ptr<char[]>> values;
    OccupiedKeys()
    {
        for (int i = 0; i < 8; ++i) {
            pthread_key_t k;
            if (pthread_key_create(&k, nullptr) != 0)
                break;
            values.emplace_back(new char[64]());
            pthread_setspecific(k, values.back().get());
            keys.push_back(k);
        }
    }
    bool intact() const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (pthread_getspecific(keys[i]) != values[i].get())
                return false;
        return !keys.empty();
    }
};

std::vector<std::string> driverServers()
{
    std::vector<std::string> servers;
    BASS_ASIO_DEVICEINFO info;
    for (uint32_t i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i)
        servers.emplace_back(info.driver);
    return servers;
}

std::atomic<int> outputCalls{0};

uint32_t silence(BOOL, uint32_t, void *buffer, uint32_t length, void *)
{
    outputCalls.fetch_add(1);
    std::memset(buffer, 0, length);
    return length;
}

// Opens a driver, runs its output callback for a few cycles, frees it.
::testing::AssertionResult runDriverBriefly(int driver)
{
    if (!BASS_ASIO_Init(driver, BASS_ASIO_THREAD))
        return ::testing::AssertionFailure() << "init " << driver << ": " << BASS_ASIO_ErrorGetCode();
    const int before = outputCalls.load();
    const bool ran = BASS_ASIO_ChannelEnable(FALSE, 0, silence, nullptr) && BASS_ASIO_Start(0, 8) &&
                     waitUntil([&] { return outputCalls.load() > before + 5; });
    const int code = BASS_ASIO_ErrorGetCode();
    const bool freed = BASS_ASIO_Free();
    if (!ran)
        return ::testing::AssertionFailure() << "driver " << driver << " did not run: " << code;
    if (!freed)
        return ::testing::AssertionFailure() << "free " << driver << ": " << BASS_ASIO_ErrorGetCode();
    return ::testing::AssertionSuccess();
}

// The children's part: no server answers to any name the child is given.
void expectNoDriver()
{
    BASS_ASIO_DEVICEINFO info;
    EXPECT_FALSE(BASS_ASIO_GetDeviceInfo(0, &info));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DRIVER);
    EXPECT_FALSE(BASS_ASIO_Init(-1, 0));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DRIVER);
}

TEST(AsioRobustnessChild, NoServer)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as a child of AsioRobustness";
    const OccupiedKeys keys;
    expectNoDriver();
    EXPECT_TRUE(keys.intact());
}

#ifdef VELMORA_TEST_WITH_QT
TEST(AsioRobustnessChild, NoServerInQtProgram)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as a child of AsioRobustness";
    int argc = 1;
    char name[] = "asio_robustness";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const OccupiedKeys keys;
    expectNoDriver();
    EXPECT_TRUE(keys.intact());
}
#endif

// The child's server list holds the run's servers; drivers are opened and run again and again.
TEST(AsioRobustnessChild, OpenDriversRepeatedly)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as a child of AsioRobustness";
    const OccupiedKeys keys;
    const int rounds = std::atoi(std::getenv("VELMORA_ROUNDS"));
    const std::vector<std::string> servers = driverServers();
    ASSERT_EQ(servers, (std::vector<std::string>{"default", "velmora_b"}));
    for (int round = 0; round < rounds; ++round)
        for (int d = 0; d < int(servers.size()); ++d)
            ASSERT_TRUE(runDriverBriefly(d)) << "round " << round;
    EXPECT_TRUE(keys.intact());
}

// Freeing the library closes the drivers; after initialising it again the same drivers are
// listed and start again, more than once.
TEST(AsioRobustnessChild, FreeAndInitAgain)
{
    if (!isTestChild())
        GTEST_SKIP() << "runs only as a child of AsioRobustness";
    const OccupiedKeys keys;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        ASSERT_EQ(driverServers(), (std::vector<std::string>{"default", "velmora_b"})) << "round " << round;
        for (const char *server : {"default", "velmora_b"}) {
            const int d = findDriver(server);
            ASSERT_TRUE(BASS_ASIO_Init(d, BASS_ASIO_THREAD)) << server << ": " << BASS_ASIO_ErrorGetCode();
            ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, silence, nullptr));
            ASSERT_TRUE(BASS_ASIO_Start(0, 8)) << server << ": " << BASS_ASIO_ErrorGetCode();
        }
        const int before = outputCalls.load();
        ASSERT_TRUE(waitUntil([&] { return outputCalls.load() > before + 20; })) << "round " << round;
        // BASS_Free leaves the drivers running: the library's shutdown closes them.
        ASSERT_TRUE(BASS_Free());
        EXPECT_FALSE(BASS_ASIO_SetDevice(0));
        EXPECT_FALSE(BASS_ASIO_SetDevice(1));
    }
    EXPECT_TRUE(keys.intact());
}

std::string childResult(int rc, const std::string &out)
{
    return "exit " + std::to_string(rc) + "\n" + out;
}

bool passed(int rc, const std::string &out) { return rc == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos; }

class AsioRobustnessNoServer : public ::testing::TestWithParam<const char *> {};

// No JACK server under any name the library asks for: the default name (the process's own
// libjack) and extra names (libjack in namespaces of their own).
TEST_P(AsioRobustnessNoServer, NothingListedAndInitFails)
{
    if (isTestChild())
        GTEST_SKIP();
    for (const char *extra : {"", "velmora_nobody_x,velmora_nobody_y"}) {
        std::string out;
        const int rc = runSelfAsChild(std::string("AsioRobustnessChild.") + GetParam(),
                                      {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=velmora_nobody_default",
                                       std::string("AUDIOLIB_JACK_SERVERS=") + extra, "QT_QPA_PLATFORM=offscreen"},
                                      &out);
        EXPECT_TRUE(passed(rc, out)) << "extra servers \"" << extra << "\": " << childResult(rc, out);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AsioRobustnessNoServer,
                         ::testing::Values("NoServer"
#ifdef VELMORA_TEST_WITH_QT
                                           ,
                                           "NoServerInQtProgram"
#endif
                                           ),
                         [](const auto &info) { return std::string(info.param); });

// Two processes enumerate the drivers and open, run and close them at the same time, round
// after round; each pair starts together, so their probes and clients meet on the servers.
TEST(AsioRobustness, TwoProcessesOpenDriversAtOnce)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_AUDIO_SERVERS();
    for (int pair = 0; pair < 4; ++pair) {
        TempDir dir;
        std::vector<Process> children;
        for (int i = 0; i < 2; ++i)
            children.emplace_back(std::vector<std::string>{"/proc/self/exe", "--gtest_filter=AsioRobustnessChild.OpenDriversRepeatedly"},
                                  std::vector<std::string>{"VELMORA_TEST_CHILD=1", "VELMORA_ROUNDS=5", "AUDIOLIB_JACK_SERVERS=velmora_b",
                                                           "JACK_DEFAULT_SERVER=", "AUDIOLIB_JACK_CLIENT_NAME="},
                                  (dir.path() / ("out" + std::to_string(i))).string());
        for (int i = 0; i < 2; ++i) {
            const int rc = children[size_t(i)].wait();
            std::ifstream f(dir.path() / ("out" + std::to_string(i)));
            std::stringstream ss;
            ss << f.rdbuf();
            EXPECT_TRUE(passed(rc, ss.str())) << "pair " << pair << ", child " << i << ": " << childResult(rc, ss.str());
        }
    }
}

TEST(AsioRobustness, FreeAndInitAgain)
{
    if (isTestChild())
        GTEST_SKIP();
    VELMORA_REQUIRE_AUDIO_SERVERS();
    std::string out;
    // A listed name no server answers to is probed too, as in a user's settings.
    const int rc = runSelfAsChild("AsioRobustnessChild.FreeAndInitAgain",
                                  {"AUDIOLIB_JACK_SERVERS=velmora_nobody_runs_this,velmora_b", "JACK_DEFAULT_SERVER="}, &out);
    EXPECT_TRUE(passed(rc, out)) << childResult(rc, out);
}

} // namespace
