// Aims: the program entry: the start-up density and scale factor, the application object, the
// settings dialog (which loads every setting) before the main window, the message loop, and the
// destruction of the main window (the shut-down order) while the settings dialog still exists.
// SIGTERM, SIGINT and the session's end close the main window like its close box.
#include "velmora/app/FileProblems.h"
#include "velmora/app/FormSettings.h"
#include "velmora/app/ProgramEntry.h"
#include "velmora/app/ProgramValues.h"
#include "velmora/app/StyleEngine.h"
#include "velmora/qt/SignalWatcher.h"
#include "velmora/ui/FormMain.h"
#include "velmora/visual/TSpectrum3D.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>

#include <memory>

int main(int argc, char **argv)
{
    using namespace velmora;
    // Plugin editors are X11 windows: under a Wayland session the program runs through XWayland
    // so that they embed (a platform the user chose stays).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The density becomes the application's scale factor before the application object exists.
    PrepareDisplayScaling(argc, argv);
    visual::PrepareSoftwareRasteriser();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    TStyleEngine::Init();

    auto settings = std::make_unique<TFormSettings>();
    auto mainWindow = std::make_unique<TFormMain>(settings.get());
    QPointer<TFormMain> window = mainWindow.get();

    // The session's end: the first request closes the window as its close box does (state and
    // settings are written on the way out); a second SIGTERM ends at once.
    qt::SignalWatcher watcher;
    bool terminated = false;
    QObject::connect(&watcher, &qt::SignalWatcher::terminationRequested, &app, [window, &terminated] {
        terminated = true;
        if (window && window->isVisible()) window->close();
        // Also ends the loops of dialogs that may be open (the style hint, a message box).
        QCoreApplication::quit();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [window](QSessionManager &) {
        if (window && window->isVisible()) window->close();
    });

    mainWindow->show();
    // For scripts and tests that wait for the window: VELMORA_ANNOUNCE_SHOWN=1 prints one line
    // once the event loop runs with the window shown.
    // The line also tells the density and the client area's size in device pixels.
    if (qEnvironmentVariableIntValue("VELMORA_ANNOUNCE_SHOWN") == 1)
        QTimer::singleShot(0, &app, [window] {
            if (!window) return;
            const QSize client = (QSizeF(window->ClientArea->size()) * window->devicePixelRatioF()).toSize();
            std::printf("velmora: shown, %d dpi, client %dx%d\n", DisplayScalingDPI, client.width(), client.height());
            std::fflush(stdout);
        });
    // What start-up could not read whole or keep (a data folder that cannot be made, a file too
    // large), told once.
    QTimer::singleShot(0, &app, [window] {
        if (window) ShowFileProblems(window);
    });
    const int rc = app.exec();
    mainWindow.reset(); // shut-down
    settings.reset();
    // What closing could not write, told once; at the session's end there is no one to tell
    // (it is in the log).
    if (!terminated) ShowFileProblems(nullptr);
    return rc;
}
