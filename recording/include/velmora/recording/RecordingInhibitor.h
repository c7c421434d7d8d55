// Aims: keep the machine awake while recordings run. While at least one recording runs and the
// matching Options item is ticked, Velmora holds a sleep inhibitor (logind's Inhibit "sleep",
// or the desktop portal's Inhibit where logind is not reachable) and a screen-saver inhibitor
// (org.freedesktop.ScreenSaver Inhibit, or the portal's idle inhibitor); it releases each as
// soon as the last recording stops or its item is unticked. Failing requests are not fatal:
// the recording goes on and the inhibitor is tried again on the next update.
// User-interface thread only (the D-Bus calls are synchronous with a short timeout).
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>

namespace velmora::recording {

class RecordingInhibitor {
public:
    RecordingInhibitor();
    ~RecordingInhibitor();
    RecordingInhibitor(const RecordingInhibitor &) = delete;
    RecordingInhibitor &operator=(const RecordingInhibitor &) = delete;

    // Brings both inhibitors in line with the number of running recordings and the two
    // Options items ("Prevent System Going To Sleep When Recording", "Prevent System Display
    // Turn Off When Recording").
    void Update(int activeRecordings, bool preventSleep, bool preventDisplayOff);
    // Releases whatever is held.
    void ReleaseAll();

    bool SleepInhibited() const;
    bool ScreenSaverInhibited() const;

private:
    bool acquireSleep();
    void releaseSleep();
    bool acquireScreenSaver();
    void releaseScreenSaver();

    // logind hands out a file descriptor: the inhibitor holds as long as it is open.
    QDBusUnixFileDescriptor FSleepFd;
    // Portal requests are held until their request object is closed.
    QString FSleepPortalRequest;
    uint FScreenSaverCookie = 0;
    bool FScreenSaverHeld = false;
    QString FScreenSaverPortalRequest;
};

} // namespace velmora::recording
