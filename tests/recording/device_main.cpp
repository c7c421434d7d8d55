// Aims: the device tests of recording: one application object (the recording engine's news
// travel by queued signals) and the audio library started once for the run.
#include "EngineTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new velmora::testing::AudioLibraryEnvironment);
    return RUN_ALL_TESTS();
}
