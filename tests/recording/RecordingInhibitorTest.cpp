// Aims: Velmora holds a sleep and a screen-saver inhibitor exactly while recordings run and
// the Options items are ticked, against logind / screen saver / portal stand-ins on a private
// bus. The stand-in prints every request; each test compares the whole transcript.
#include "support/FakeInhibitService.h"
#include "support/PrivateBus.h"
#include "test_command.h"
#include "velmora/recording/RecordingInhibitor.h"

#include <QStringList>
#include <gtest/gtest.h>

using velmora::recording::RecordingInhibitor;
using velmora::testing::FakeService;

namespace {

// Feeds RecordingInhibitor the number of running recordings and the two option states, and checks
// what reaches fake D-Bus services. The private bus must be up before a FakeService is made, and
// the service must be ready before the Update that is meant to reach it. Update is called again on
// each change, and only a change in what is needed may cause a request. Tests wait for the last
// expected message before they read the transcript, since it could still be incomplete otherwise.
class Inhibitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (velmora::testing::StartPrivateBus().isEmpty())
            VELMORA_UNAVAILABLE("dbus-daemon is not available");
    }
};

TEST_F(Inhibitor, HeldWhileRecordingsRunAndReleasedWithTheLast)
{
    // The names select which services appear on the bus.
    FakeService service({"login1", "screensaver"});
    ASSERT_TRUE(service.Ready());
    {
        RecordingInhibitor inhibitor;
        inhibitor.Update(0, true, true); // nothing runs: nothing requested
        EXPECT_FALSE(inhibitor.SleepInhibited());
        inhibitor.Update(1, true, true);
        EXPECT_TRUE(inhibitor.SleepInhibited());
        EXPECT_TRUE(inhibitor.ScreenSaverInhibited());
        inhibitor.Update(2, true, true); // a second recording asks for nothing new
        // Going from two recordings to one must not release anything, as one is still running.
        inhibitor.Update(1, true, true);
        inhibitor.Update(0, true, true);
        EXPECT_FALSE(inhibitor.SleepInhibited());
        EXPECT_FALSE(inhibitor.ScreenSaverInhibited());
        ASSERT_TRUE(service.WaitFor("screensaver-uninhibit"));
        ASSERT_TRUE(service.WaitFor("sleep-released"));
    }
    QStringList lines = service.Lines();
    // The two services answer independently; the order across them is not fixed.
    lines.sort();
    // Five updates lead to one request and one release per service. The release carries the number
    // 1001 from the request. The expected list has to be in sorted order too.
    EXPECT_EQ(lines, QStringList({"screensaver-inhibit Velmora 1001", "screensaver-uninhibit 1001",
                                  "sleep-inhibit sleep Velmora block", "sleep-released"}));
}

TEST_F(Inhibitor, FollowsTheOptionsItemsWhileRecording)
{
    FakeService service({"login1", "screensaver"});
    ASSERT_TRUE(service.Ready());
    RecordingInhibitor inhibitor;
    // With only the screen-saver item ticked, no sleep request may go out.
    inhibitor.Update(1, false, true);
    ASSERT_TRUE(service.WaitFor("screensaver-inhibit"));
    EXPECT_FALSE(inhibitor.SleepInhibited());
    inhibitor.Update(1, true, true); // sleep item ticked during the recording
    ASSERT_TRUE(service.WaitFor("sleep-inhibit"));
    inhibitor.Update(1, false, true); // and unticked again
    ASSERT_TRUE(service.WaitFor("sleep-released"));
    // Taking and dropping the sleep inhibitor leaves the other one held.
    EXPECT_TRUE(inhibitor.ScreenSaverInhibited());
    inhibitor.Update(1, false, false);
    ASSERT_TRUE(service.WaitFor("screensaver-uninhibit"));
    // This transcript is compared unsorted. That works because each step waits for its message
    // before the next one is sent.
    EXPECT_EQ(service.Lines(), QStringList({"screensaver-inhibit Velmora 1001", "sleep-inhibit sleep Velmora block",
                                            "sleep-released", "screensaver-uninhibit 1001"}));
}

TEST_F(Inhibitor, UsesThePortalWhereLogindAndTheScreenSaverAreAbsent)
{
    FakeService service({"portal"});
    ASSERT_TRUE(service.Ready());
    RecordingInhibitor inhibitor;
    inhibitor.Update(1, true, true);
    EXPECT_TRUE(inhibitor.SleepInhibited());
    EXPECT_TRUE(inhibitor.ScreenSaverInhibited());
    inhibitor.Update(0, true, true);
    // The second handle is closed last, so once this line is there the transcript is complete.
    ASSERT_TRUE(service.WaitFor("portal-close /org/freedesktop/portal/desktop/request/test/r2"));
    const QString base = "/org/freedesktop/portal/desktop/request/test/";
    // The portal gets two separate requests, each with its own handle, so that either can be
    // closed alone.
    EXPECT_EQ(service.Lines(), QStringList({"portal-inhibit 4 " + base + "r1", "portal-inhibit 8 " + base + "r2",
                                            "portal-close " + base + "r1", "portal-close " + base + "r2"}));
}

TEST_F(Inhibitor, NoServiceIsNotFatalAndTheNextUpdateTriesAgain)
{
    // No service has been started at this point, so both requests fail.
    RecordingInhibitor inhibitor;
    inhibitor.Update(1, true, true);
    EXPECT_FALSE(inhibitor.SleepInhibited());
    EXPECT_FALSE(inhibitor.ScreenSaverInhibited());
    FakeService service({"login1", "screensaver"});
    ASSERT_TRUE(service.Ready());
    // The arguments are the same as in the failed call. Update must therefore compare with what is
    // really held, not with its previous arguments.
    inhibitor.Update(1, true, true);
    EXPECT_TRUE(inhibitor.SleepInhibited());
    EXPECT_TRUE(inhibitor.ScreenSaverInhibited());
    // Releases what is held without a final Update with a count of 0.
    inhibitor.ReleaseAll();
    ASSERT_TRUE(service.WaitFor("sleep-released"));
}

} // namespace
