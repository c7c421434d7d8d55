// Aims: sleep and screen-saver inhibitors over D-Bus (see the header).
#include "velmora/recording/RecordingInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace velmora::recording {

namespace {

// Holds off system sleep and screen blanking while recordings run, as two locks that are taken and
// dropped independently. Each lock is asked for first from its own D-Bus service, logind on the
// system bus or the ScreenSaver service on the session bus, and from the desktop portal if that
// fails. Update compares the wanted state with the held one and calls the acquire or release
// methods only where they differ. What an acquire obtained stays in the members, which tell the
// release which route to undo. The D-Bus calls block the calling thread, each for up to this
// timeout, so an acquire that tries both routes can take 6 seconds.
constexpr int CallTimeoutMs = 3000;
const QString AppName = QStringLiteral("Velmora");
const QString Reason = QStringLiteral("Recording audio");

// The portal's Inhibit flags.
constexpr uint PortalInhibitSuspend = 4;
constexpr uint PortalInhibitIdle = 8;

// Returns the object path of the portal's request, which portalRelease needs later. An error or a
// timeout gives an empty string, which the callers treat as "not held".
QString portalInhibit(uint flags)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), Reason);
    // QtDBus takes the wire types from the C++ types, here string, uint32 and a map of variants.
    // Passing the flags as int would no longer match the method's signature.
    call << QString() << flags << options;
    const QDBusReply<QDBusObjectPath> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
    return reply.isValid() ? reply.value().path() : QString();
}

void portalRelease(const QString &request)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), request,
                                                             QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Close"));
    QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
}

} // namespace

RecordingInhibitor::RecordingInhibitor() = default;

// The bus connections are shared by the whole process and outlive this object, so the portal and
// screen-saver locks would not end by themselves here.
RecordingInhibitor::~RecordingInhibitor()
{
    ReleaseAll();
}

// Can be called after every change, as a repeated call with the same values sends nothing for a
// lock already in the wanted state. A failed acquire leaves its lock unheld, so the next call
// tries again.
void RecordingInhibitor::Update(int activeRecordings, bool preventSleep, bool preventDisplayOff)
{
    const bool wantSleep = activeRecordings > 0 && preventSleep;
    const bool wantScreenSaver = activeRecordings > 0 && preventDisplayOff;
    if (wantSleep && !SleepInhibited())
        acquireSleep();
    else if (!wantSleep && SleepInhibited())
        releaseSleep();
    if (wantScreenSaver && !ScreenSaverInhibited())
        acquireScreenSaver();
    else if (!wantScreenSaver && ScreenSaverInhibited())
        releaseScreenSaver();
}

void RecordingInhibitor::ReleaseAll()
{
    if (SleepInhibited())
        releaseSleep();
    if (ScreenSaverInhibited())
        releaseScreenSaver();
}

bool RecordingInhibitor::SleepInhibited() const
{
    return FSleepFd.isValid() || !FSleepPortalRequest.isEmpty();
}

bool RecordingInhibitor::ScreenSaverInhibited() const
{
    return FScreenSaverHeld || !FScreenSaverPortalRequest.isEmpty();
}

bool RecordingInhibitor::acquireSleep()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // "block" forbids sleep until the lock is dropped, whereas logind's "delay" mode would only
    // postpone it for a short time.
    call << QStringLiteral("sleep") << AppName << Reason << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call, QDBus::Block, CallTimeoutMs);
    if (reply.isValid() && reply.value().isValid()) {
        // The lock lasts as long as the descriptor is open, so a copy must outlive the local
        // reply.
        FSleepFd = reply.value();
        return true;
    }
    FSleepPortalRequest = portalInhibit(PortalInhibitSuspend);
    return !FSleepPortalRequest.isEmpty();
}

void RecordingInhibitor::releaseSleep()
{
    // Dropping the last copy of the descriptor closes it, which ends logind's inhibitor.
    FSleepFd = QDBusUnixFileDescriptor();
    if (!FSleepPortalRequest.isEmpty()) {
        portalRelease(FSleepPortalRequest);
        FSleepPortalRequest.clear();
    }
}

bool RecordingInhibitor::acquireScreenSaver()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << AppName << Reason;
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
    if (reply.isValid()) {
        FScreenSaverCookie = reply.value();
        // A separate flag records the lock, so that a cookie of any value, 0 included, counts as
        // held.
        FScreenSaverHeld = true;
        return true;
    }
    FScreenSaverPortalRequest = portalInhibit(PortalInhibitIdle);
    return !FScreenSaverPortalRequest.isEmpty();
}

void RecordingInhibitor::releaseScreenSaver()
{
    if (FScreenSaverHeld) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << FScreenSaverCookie;
        QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
        // Cleared whatever the service answered, so the next Update can acquire afresh.
        FScreenSaverHeld = false;
        FScreenSaverCookie = 0;
    }
    if (!FScreenSaverPortalRequest.isEmpty()) {
        portalRelease(FScreenSaverPortalRequest);
        FScreenSaverPortalRequest.clear();
    }
}

} // namespace velmora::recording
