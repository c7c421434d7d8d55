// Aims: the test program of the main window, with one QApplication made the way the program
// makes it. "--scaling=N" runs every test at the density N that the settings file's
// "Display"/"Scaling" asks for: the program's own start-up step turns it into the application's
// scale factor, on an offscreen screen large enough for the window at that density.
#include "WindowTestSupport.h"

#include "velmora/app/Folders.h"
#include "velmora/app/ProgramEntry.h"
#include "velmora/app/StyleEngine.h"

#include "../app/TempHome.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace velmora::window_test {
int RequestedScalingDPI = 96;
}

int main(int argc, char **argv)
{
    using namespace velmora;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--scaling=", 10) == 0)
            window_test::RequestedScalingDPI = std::atoi(argv[i] + 10);

    // A 4K screen: the window fits at 200 %, so the density is not lowered to fit the monitor.
    QTemporaryDir screenDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString config = screenDir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 3840, "height": 2160,
                           "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    }
    {
        // The settings file of this start only; every test makes its own home afterwards.
        TempHome home;
        TempHome::WriteFile(GetSettingsFileName(),
                            "[Display]\nScaling=" + QByteArray::number(window_test::RequestedScalingDPI) + "\n");
        PrepareDisplayScaling(argc, argv);
    }
    QApplication app(argc, argv);
    TStyleEngine::Init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
