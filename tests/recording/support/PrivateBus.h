// Aims: a private D-Bus bus for the whole test run, standing in for both the session and the
// system bus, with no service activation, so that tests see only the services they start.
// Must be started before anything in the process opens a D-Bus connection.
#pragma once

#include <QString>

namespace velmora::testing {

// Starts the bus once (later calls return the same address) and points
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS at it. Empty when it cannot start.
QString StartPrivateBus();

} // namespace velmora::testing
