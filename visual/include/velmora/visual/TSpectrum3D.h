// Aims: the 3D spectrum view. A lowered panel whose inner panel holds a GL window (drawn by
// TDXRenderer); around it five level and six frequency labels. A thread of its own fetches the
// magnitude spectrum of one audio library channel about every 10 ms, rebuilds the line's
// vertices and asks the window for a frame; the window draws the grid and the line on the
// user-interface thread. Mouse and key input of the inner panel and its picture reach the
// events in panel coordinates; the view neither zooms nor scrolls by itself.
//
// Threads: every method is called on the user-interface thread; Render also runs on the render
// thread. FRenderCriticalSection serialises the set-up, every frame and every change of the
// channel or the FFT size.
#pragma once

#include "velmora/visual/SpectrumGeometry.h"
#include "velmora/visual/TDXRenderer.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QOpenGLWindow>
#include <QPixmap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::visual {

class TSpectrum3D;
class TSpectrum3DWindow;

// The audio library entry points the view uses, bound at start; a group left unbound switches
// off the paths that need it (core: all fetching; mixer: the buffered-source path; WASAPI: the
// delay compensation and the device numbers 1–254).
struct TSpectrumLibrary {
  bool Core = false, Mixer = false, WASAPI = false;
  // core
  int (*ChannelGetInfo)(uint32_t, void *) = nullptr; // BASS_CHANNELINFO *
  uint32_t (*ChannelIsActive)(uint32_t) = nullptr;
  uint32_t (*ChannelGetData)(uint32_t, void *, uint32_t) = nullptr;
  int (*ErrorGetCode)() = nullptr;
  int (*ChannelSetAttribute)(uint32_t, uint32_t, float) = nullptr;
  double (*ChannelBytes2Seconds)(uint32_t, uint64_t) = nullptr;
  // mixer
  uint32_t (*MixerChannelGetData)(uint32_t, void *, uint32_t) = nullptr;
  uint32_t (*SplitStreamGetSource)(uint32_t) = nullptr;
  int (*SplitStreamGetAvailable)(uint32_t) = nullptr;
  // WASAPI
  uint32_t (*WASAPIGetDevice)() = nullptr;
  int (*WASAPISetDevice)(uint32_t) = nullptr;
  int (*WASAPIGetDeviceInfo)(uint32_t, void *) = nullptr;
  int (*WASAPIGetInfo)(void *) = nullptr; // BASS_WASAPI_INFO *
  uint32_t (*WASAPIGetData)(void *, uint32_t) = nullptr;
  int (*WASAPILock)(int) = nullptr;
};
// The program-wide binding (bound on first use); tests may unbind a group.
TSpectrumLibrary &SpectrumLibrary();

// Before any thread starts: Mesa's software rasteriser (llvmpipe) hands every frame to one
// thread per core, which for a window of this size costs more in hand-offs than it saves; two
// threads draw it at full rate. Leaves a count the user chose; hardware drivers ignore it.
void PrepareSoftwareRasteriser();

// Mouse input of a widget inside the view, forwarded to the view's events and then handled as
// usual (the inner panel and its picture).
template <class Base> class TForwardedInput : public Base {
public:
  TForwardedInput(TSpectrum3D *owner, QWidget *parent) : Base(parent), FOwner(owner) { this->setMouseTracking(true); }

protected:
  void mouseMoveEvent(QMouseEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void wheelEvent(QWheelEvent *e) override;
  TSpectrum3D *FOwner;
};

// The inner panel: the GL window's parent.
class TPanelSpectrum : public TForwardedInput<QWidget> {
public:
  TPanelSpectrum(TSpectrum3D *owner, QWidget *parent);
};

// The picture shown in the inner panel until GL runs; also forwards keys.
class TSamplePicture : public TForwardedInput<QLabel> {
public:
  TSamplePicture(TSpectrum3D *owner, QWidget *parent);

protected:
  void keyPressEvent(QKeyEvent *e) override;
};

// Runs Render about every 10 ms until terminated.
class TSpectrum3DRenderThread {
public:
  explicit TSpectrum3DRenderThread(TSpectrum3D *owner);
  ~TSpectrum3DRenderThread(); // terminates and waits
  void Terminate();
  void WaitFor();
  bool Terminated() const { return FTerminated.load(); }

private:
  void Execute();
  TSpectrum3D *FOwner;
  std::atomic<bool> FTerminated{false};
  std::mutex FMutex;
  std::condition_variable FWake;
  std::thread FThread;
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

class TSpectrum3D : public QFrame {
  Q_OBJECT
public:
  explicit TSpectrum3D(QWidget *owner = nullptr);
  ~TSpectrum3D() override;

  // --- properties ---
  uint32_t Channel() const { return FChannel; }
  void SetChannel(uint32_t channel);
  double GFXZoom() const { return FGFXZoom; }
  void SetGFXZoom(double zoom);
  double GFXScroll() const { return FGFXScroll; }
  void SetGFXScroll(double scroll);
  double GFXAmplitude() const;
  void SetGFXAmplitude(double amplitude);
  TS3DAmplitudeMode GFXAmplitudeMode = TS3DAmplitudeMode::s3damLinear;
  TS3DSpectrumColor SpectrumColor = TS3DSpectrumColor::s3dscYellowRed;
  uint32_t SpectrumBackColor = 0xFF000000u;
  QColor BackgroundColorText = Qt::black;
  uint32_t GridColor = 0x33333333u;
  uint32_t Antialiasing = 4;
  bool ShowText = true;
  bool ShowGridLines = true;
  bool GradientGrid = false;
  uint32_t BASSFFTFlag() const { return FBASSFFTFlag; }
  // Raises "Error: BASSFFTFlag value must be a valid BASS FFT size flag." for another value.
  void SetBASSFFTFlag(uint32_t flag);
  int CustomSampleRate() const { return FCustomSampleRate; }
  void SetCustomSampleRate(int rate);
  bool AutomaticRendering = true;
  bool SuppressErrors = false;
  QColor Panel3DColor = Qt::black;
  QPixmap Panel3DPicture;
  bool Panel3DPictureVisible = true;
  void SetColor(const QColor &c); // the component's colour (and the inner panel's)

  // --- events ---
  std::function<void()> BeforeD3DRender, AfterD3DRender, OnD3DDestroy;
  std::function<void(TMouseButton, int x, int y)> OnMouseDown, OnMouseUp;
  std::function<void(int x, int y)> OnMouseMove, OnDblClick;
  std::function<void(int16_t &delta)> OnMouseWheel;
  std::function<void(uint16_t &key)> OnKeyDown;
  std::function<int32_t(float *data, int count)> OnNeedFFTData, FFTDataCallback;

  // --- public fields ---
  TPanelSpectrum *PanelSpectrum = nullptr;
  std::unique_ptr<TDXRenderer> Renderer;
  TSpectrum3DWindow *D3D11Device = nullptr; // the GL window while it exists
  int32_t (*CallbackOnNeedFFTData)(float *data, int count) = nullptr;
  int32_t (*CallbackFFTData)(float *data, int count) = nullptr;
  bool DoNotInitialize = false;
  std::unique_ptr<TSpectrum3DRenderThread> RenderThread;
  std::atomic<int32_t> WASAPIOutputDevice{-1};
  bool EnhancedMode = true;
  double ZoomInFactor = 0.975;

  // --- operations ---
  void StartRendering();
  void StopRendering();
  void Close();
  bool D3DInit();
  void D3DFree();
  void D3DReInitialize();
  // One frame: fetches the spectrum, rebuilds the line and asks the window to draw it.
  void Render();
  void SetCaptions();

  // --- for tests and figures ---
  bool Rendering() const { return RenderThread != nullptr; }
  int FFTSize() const { return FFT_SIZE; }
  uint32_t BufferChunkSize() const { return FBufferChunkSize; }
  // Frames drawn by the window since it was made.
  uint64_t FramesDrawn() const { return FFramesDrawn.load(); }
  // Fetches the spectrum and rebuilds the line vertices (step 3 of a frame); true for new data.
  bool FetchSpectrum();
  // Copies of the current line vertices and the drawn range.
  std::vector<TVertex> LineVertices() const;
  spectrum::TDrawRange DrawRange() const;
  // The next frame the window draws, as pixels (empty when none is drawn within the time).
  QImage GrabFrame(int timeoutMs = 2000);
  // The labels (FCaptionFreq1 … 6, FCaptionLevel1 … 5).
  QLabel *CaptionFreq(int i) const { return FCaptionFreq[std::size_t(i)]; }
  QLabel *CaptionLevel(int i) const { return FCaptionLevel[std::size_t(i)]; }
  // The sample rate the labels use.
  int LabelSampleRate() const;
  // How errors reach the user (a message box by default); tests replace it.
  static std::function<void(const QString &)> &ErrorHandler();

  // The GL window's steps (user-interface thread, context current).
  void GLInitialize();
  void GLPaint();
  void GLRelease();
  // Mouse and key forwarding from the inner panel, the picture and the GL window.
  void ForwardMouseMove(int x, int y);
  void ForwardMouseDown(TMouseButton b, int x, int y);
  void ForwardMouseUp(TMouseButton b, int x, int y);
  void ForwardDblClick(int x, int y);
  void ForwardMouseWheel(int16_t &delta);
  void ForwardKeyDown(uint16_t &key);

protected:
  void resizeEvent(QResizeEvent *e) override;
  void wheelEvent(QWheelEvent *e) override;

private:
  void RaiseError(const QString &text, bool queued = false) const;
  void LayoutLabels();
  void UpdateBufferChunkSize();
  void ZeroValues();
  void RebuildLine();
  void RebuildGrid();
  void RequestFrame();

  uint32_t FChannel = 0;
  double FGFXZoom = 1.0, FGFXScroll = 0.0, FGFXAmplitude = 1.0;
  uint32_t FBASSFFTFlag = 0x80000004u;
  int FCustomSampleRate = 0;
  int FFT_SIZE = 2048;
  uint32_t FBufferChunkSize = 0;
  uint32_t FChannelChans = 2;
  std::vector<float> FValues;
  std::vector<TVertex> FLineVertices;
  std::array<TVertex, 26> FGridVertices{};
  TDXVertexBuffer FGridBuffer, FLineBuffer;
  bool FLineDirty = true, FGridDirty = true;
  TMatrix4 FModelMatrix = TMatrix4::Identity();
  std::array<QLabel *, 5> FCaptionLevel{};
  std::array<QLabel *, 6> FCaptionFreq{};
  TSamplePicture *FPicture = nullptr;
  QWidget *FContainer = nullptr;
  mutable std::recursive_mutex FRenderCriticalSection;
  std::atomic<bool> FFramePending{false};
  std::atomic<uint64_t> FFramesDrawn{0};
  bool FGrabRequested = false;
  QImage FGrabbed;
  bool FDestroying = false;
  bool FRenderErrorShown = false;
};

// The GL window inside the inner panel.
class TSpectrum3DWindow : public QOpenGLWindow {
public:
  explicit TSpectrum3DWindow(TSpectrum3D *owner);
  ~TSpectrum3DWindow() override;

protected:
  void initializeGL() override;
  void paintGL() override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void wheelEvent(QWheelEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;

private:
  TSpectrum3D *FOwner;
};

} // namespace velmora::visual
