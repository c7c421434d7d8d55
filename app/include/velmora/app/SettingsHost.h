// Aims: what the settings dialog needs from the main window, without depending on it: the two
// device trees (for their collapsed groups), the two Options menu ticks, and the refresh of the
// views after the look changed.
#pragma once

class QTreeWidget;

namespace velmora {

class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    virtual QTreeWidget *InputDeviceTree() const = 0;
    virtual QTreeWidget *OutputDeviceTree() const = 0;
    virtual bool PreventSystemGoingToSleepChecked() const = 0;
    virtual bool PreventSystemDisplayTurnOffChecked() const = 0;
    virtual void ApplyUISettings() = 0;
    // The spectrum view rebuilds its renderer after "Save".
    virtual void SpectrumReInitialize() = 0;
};

} // namespace velmora
