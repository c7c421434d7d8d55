// Aims: the packaging tests' entry: an application object for the image and SVG checks (the
// offscreen platform; the programs under test get the run's X server).
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
