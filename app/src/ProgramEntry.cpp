// Aims: choosing the start-up density (see ProgramEntry.h).
#include "velmora/app/ProgramEntry.h"

#include "velmora/app/Folders.h"
#include "velmora/app/IniFile.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/Scaling.h"
#include "velmora/app/WindowScaling.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

// Works out the display scaling from the stored setting and the monitor, and hands it to Qt
// through environment variables. It must run before the program creates its own application
// object, because Qt reads the rounding policy and these variables at that point. A short-lived
// probe application supplies the screen data in between.
TStartupScaling PrepareDisplayScaling(int &argc, char **argv)
{
    TStartupScaling s;
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    {
        TIniFile ini(GetSettingsFileName());
        s.Stored = OfferedDisplayScaling(ini.ReadInteger(QStringLiteral("Display"), QStringLiteral("Scaling"), 0));
    }
    s.Requested = s.Stored;
    s.Fitted = s.Stored;
    if (s.Stored == 96) {
        // No scaling at all: the platform's own factor is cancelled as well.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        DisplayScalingDPI = StartupDPI = 96;
        return s;
    }

    // The probe sees the platform's own factor only.
    const QByteArray userFactor = qgetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR");
    double platformRatio = 1.0;
    {
        // The probe must be gone before the real application is created, as Qt allows one at a
        // time; the screen pointers are valid just inside this block.
        QGuiApplication probe(argc, argv);
        QScreen *first = QGuiApplication::primaryScreen();
        if (s.Requested <= 0) s.Requested = first ? GetMonitorDPI(first) : 96;
        QScreen *under = ScreenUnderPointer();
        platformRatio = under ? under->devicePixelRatio() : 1.0;
        const QSize monitor = ScreenPixelSize(under);
        s.Fitted = monitor.isValid() ? FitDPIToMonitor(MainWindowDesignOuterSize, s.Requested, monitor) : s.Requested;
    }
    // On a monitor no taller than the task bar reserve the fit can come out at zero or below.
    if (s.Fitted <= 0) s.Fitted = s.Requested;
    if (!userFactor.isEmpty()) qputenv("QT_SCALE_FACTOR", userFactor);
    // Qt multiplies this with the platform's factor, so that one is divided out: 144 DPI at a
    // ratio of 1.25 gives 1.5 / 1.25 = 1.2.
    s.ScaleFactor = s.Fitted / 96.0 / (platformRatio > 0 ? platformRatio : 1.0);
    if (userFactor.isEmpty() && std::abs(s.ScaleFactor - 1.0) > 1e-6)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(s.ScaleFactor, 'g', 10));
    StartupDPI = s.Requested;
    DisplayScalingDPI = s.Requested;
    return s;
}

} // namespace velmora
