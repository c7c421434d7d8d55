// Test entry of the GL tests: GoogleTest with a QApplication on the xcb platform (an X server
// such as Xvfb must be there: Mesa's software GL draws through it) and the audio library started
// without an output device.
#include <gtest/gtest.h>

#include "velmora/visual/TSpectrum3D.h"

#include <QApplication>

#include <audiolib/audiolib.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  velmora::visual::PrepareSoftwareRasteriser();
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  BASS_Init(0, 48000, 0, nullptr, nullptr);
  const int rc = RUN_ALL_TESTS();
  BASS_Free();
  return rc;
}
