// Aims: test entry of the plugin list and editor window tests: a temporary HOME and data folder
// (plugins and the window write there), the audio library started once, one QApplication on the
// X server of the run (editors embed only there).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <audiolib/audiolib.h>

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  const int rc = RUN_ALL_TESTS();
  BASS_Free();
  return rc;
}
