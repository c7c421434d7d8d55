// Aims: what the GL tests share: a GL window that sets up a TDXRenderer like the spectrum view
// does and reads back each frame it draws, waiting for things on the event loop, a test tone in
// a buffered mixer source, and pixel colour tests.
#pragma once

#include "velmora/visual/TDXColorShader.h"
#include "velmora/visual/TDXRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLWindow>

#include <audiolib/audiolib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace velmora::visual::test {

inline bool WaitUntil(const std::function<bool()> &done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline QSurfaceFormat RendererFormat(uint32_t aa) {
  QSurfaceFormat f;
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  f.setSamples(aa > 1 ? int(aa) : 0);
  f.setSwapInterval(0);
  return f;
}

// A window whose renderer is made when GL is up; Draw runs on every frame, whose pixels land in
// Pixels.
class TRendererWindow : public QOpenGLWindow {
public:
  explicit TRendererWindow(uint32_t aa, QSize size) : QOpenGLWindow(NoPartialUpdate), AA(aa) {
    setFormat(RendererFormat(aa));
    resize(size);
  }
  ~TRendererWindow() override {
    if (isValid()) {
      makeCurrent();
      for (TDXVertexBuffer &b : Buffers)
        Renderer.ReleaseVertexBuffer(b);
      Renderer.Destroy();
      doneCurrent();
    }
  }
  // Shows the window and waits for a drawn frame.
  QImage RenderFrame() {
    Painted = false;
    if (!isVisible())
      show();
    else
      update();
    WaitUntil([this] { return Painted || !Error.empty(); });
    return Pixels;
  }
  // A line from (x0, y0, z) to (x1, y1, z) in clip space (the matrices are set to identity).
  void AddLine(float x0, float y0, float x1, float y1, float z, std::array<float, 4> c) {
    Lines.push_back({x0, y0, z, c[0], c[1], c[2], c[3]});
    Lines.push_back({x1, y1, z, c[0], c[1], c[2], c[3]});
  }

  uint32_t AA;
  TDXRenderer Renderer;
  std::string Error;
  std::vector<TVertex> Lines; // drawn one segment at a time, in order
  std::vector<TDXVertexBuffer> Buffers;
  std::array<float, 4> ClearColor{0, 0, 0, 1};
  QImage Pixels;
  int Samples = -1;
  bool Painted = false;

protected:
  void initializeGL() override {
    try {
      const QSize s = size() * devicePixelRatio();
      Renderer.Create(this, s.width(), s.height(), AA);
    } catch (const std::exception &e) {
      Error = e.what();
    }
  }
  void paintGL() override {
    if (!Renderer.Ready())
      return;
    Renderer.Clear(ClearColor.data());
    const TMatrix4 I = TMatrix4::Identity();
    Renderer.Shader()->SetMatrices(Renderer.Device(), I, I, I);
    for (std::size_t i = 0; i + 1 < Lines.size(); i += 2) {
      if (Buffers.size() <= i / 2)
        Buffers.push_back(Renderer.CreateVertexBuffer(&Lines[i], 2 * sizeof(TVertex)));
      Renderer.Draw(Buffers[i / 2], TTopology::LineList, 2, 0);
    }
    const QRect vp = Renderer.Viewport();
    QImage img(vp.size(), QImage::Format_RGBA8888);
    Renderer.Device()->glReadPixels(0, 0, vp.width(), vp.height(), GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
    Pixels = img.mirrored();
    Samples = Renderer.FramebufferSamples();
    Renderer.Present();
    Painted = true;
  }
};

inline bool IsYellow(QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() < 90; }
inline bool IsRed(QColor c) { return c.red() > 150 && c.green() < c.red() / 2 && c.blue() < 90; }
inline bool IsBlue(QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; }

// A push stream carrying a sine (or silence) as a buffered source of a decoding mixer, pulled
// so that the source's recent data can be read; freed with the object.
struct TToneSource {
  TToneSource(double frequency, float amplitude, uint32_t rate = 48000, double seconds = 1.0) {
    Stream = BASS_StreamCreate(rate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    Mixer = BASS_Mixer_StreamCreate(rate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    BASS_Mixer_StreamAddChannel(Mixer, Stream, BASS_MIXER_CHAN_BUFFER);
    const std::size_t frames = std::size_t(rate * seconds);
    std::vector<float> data(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
      data[2 * i] = data[2 * i + 1] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    BASS_StreamPutData(Stream, data.data(), uint32_t(data.size() * sizeof(float)));
    std::vector<float> pulled(data.size());
    BASS_ChannelGetData(Mixer, pulled.data(), uint32_t(pulled.size() * sizeof(float)) | BASS_DATA_FLOAT);
  }
  ~TToneSource() {
    BASS_StreamFree(Mixer);
    BASS_StreamFree(Stream);
  }
  HSTREAM Stream = 0, Mixer = 0;
};

} // namespace velmora::visual::test
