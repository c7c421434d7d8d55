// Aims: the spectrum view: its set-up and release, the render thread, fetching the spectrum by
// its three paths, the frames the GL window draws, the labels and the input forwarding.
#include "velmora/visual/TSpectrum3D.h"

#include "velmora/visual/TDXColorShader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>

#include <audiolib/audiolib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velmora::visual {

// ---------------------------------------------------------------------------------------------
// The audio library binding

TSpectrumLibrary &SpectrumLibrary() {
  // The table is built once, on the first call, and later calls get the same modifiable object.
  // Its flags Core, Mixer and WASAPI tell the callers which groups of entries may be called, so
  // code that clears an entry has to clear the flag of its group as well.
  static TSpectrumLibrary lib = [] {
    TSpectrumLibrary l;
    // The info structures travel as void pointers, so the compiler can't check them. The caller
    // must pass the address of a BASS_CHANNELINFO here, and of the matching WASAPI structures in
    // the entries below.
    l.ChannelGetInfo = [](uint32_t h, void *info) -> int {
      return BASS_ChannelGetInfo(h, static_cast<BASS_CHANNELINFO *>(info));
    };
    l.ChannelIsActive = [](uint32_t h) -> uint32_t { return BASS_ChannelIsActive(h); };
    l.ChannelGetData = [](uint32_t h, void *b, uint32_t n) -> uint32_t { return BASS_ChannelGetData(h, b, n); };
    l.ErrorGetCode = [] { return int(BASS_ErrorGetCode()); };
    l.ChannelSetAttribute = [](uint32_t h, uint32_t a, float v) -> int { return BASS_ChannelSetAttribute(h, a, v); };
    l.ChannelBytes2Seconds = [](uint32_t h, uint64_t p) { return BASS_ChannelBytes2Seconds(h, p); };
    l.Core = true;
    l.MixerChannelGetData = [](uint32_t h, void *b, uint32_t n) -> uint32_t { return BASS_Mixer_ChannelGetData(h, b, n); };
    l.SplitStreamGetSource = [](uint32_t h) -> uint32_t { return BASS_Split_StreamGetSource(h); };
    l.SplitStreamGetAvailable = [](uint32_t h) -> int { return BASS_Split_StreamGetAvailable(h); };
    l.Mixer = true;
    l.WASAPIGetDevice = [] { return uint32_t(BASS_WASAPI_GetDevice()); };
    l.WASAPISetDevice = [](uint32_t d) -> int { return BASS_WASAPI_SetDevice(d); };
    l.WASAPIGetDeviceInfo = [](uint32_t d, void *info) -> int {
      return BASS_WASAPI_GetDeviceInfo(d, static_cast<BASS_WASAPI_DEVICEINFO *>(info));
    };
    l.WASAPIGetInfo = [](void *info) -> int { return BASS_WASAPI_GetInfo(static_cast<BASS_WASAPI_INFO *>(info)); };
    l.WASAPIGetData = [](void *b, uint32_t n) -> uint32_t { return BASS_WASAPI_GetData(b, n); };
    l.WASAPILock = [](int lock) -> int { return BASS_WASAPI_Lock(lock); };
    l.WASAPI = true;
    return l;
  }();
  return lib;
}

// Limits Mesa's software rasteriser to two threads, but leaves a value that the environment
// already holds. It has to run before the first GL context is made, because the driver reads the
// variable when it starts.
void PrepareSoftwareRasteriser() {
  if (qEnvironmentVariableIsEmpty("LP_NUM_THREADS"))
    qputenv("LP_NUM_THREADS", "2");
}

namespace {

// The library's DWORD functions report an error as −1, which is this value once unsigned. It is
// larger than any chunk size, so it must be tested before a result is compared with
// FBufferChunkSize, or an error would pass as a full read.
constexpr uint32_t Failed = 0xFFFFFFFFu;

// Channel numbers 1 … 254 stand for WASAPI devices 0 … 253, so callers subtract one: channel 3
// reads device 2. Zero means no channel, and larger numbers are handled as ordinary stream
// handles.
bool IsWASAPIDeviceChannel(uint32_t channel) { return channel >= 1 && channel <= 254 && SpectrumLibrary().WASAPI; }

// Selects a WASAPI device for the scope and selects the previous one again afterwards.
class TWASAPIDeviceScope {
public:
  // The previous device is read in the initialiser list, before the body selects the new one; the
  // other way round the destructor would restore the wrong device. Callers must check Selected()
  // first, since after a failed selection the WASAPI calls would address some other device.
  explicit TWASAPIDeviceScope(uint32_t device) : FPrevious(SpectrumLibrary().WASAPIGetDevice()) {
    FSelected = SpectrumLibrary().WASAPISetDevice(device) != 0;
  }
  ~TWASAPIDeviceScope() {
    // Failed means that no device was selected before, so there is nothing to go back to.
    if (FPrevious != Failed)
      SpectrumLibrary().WASAPISetDevice(FPrevious);
  }
  bool Selected() const { return FSelected; }

private:
  uint32_t FPrevious;
  bool FSelected = false;
};

QFont DefaultFont() {
  QFont f(QStringLiteral("Verdana"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(8);
  return f;
}

} // namespace

std::function<void(const QString &)> &TSpectrum3D::ErrorHandler() {
  static std::function<void(const QString &)> handler = [](const QString &text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Cancel);
    box.exec();
  };
  return handler;
}

// ---------------------------------------------------------------------------------------------
// Inner panel, picture, GL window: input forwarding

namespace {

template <class Event> TMouseButton ButtonOf(const Event *e) {
  return e->button() == Qt::RightButton ? TMouseButton::mbRight
         : e->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                           : TMouseButton::mbLeft;
}

// The message's signed 16-bit client coordinates.
int Coord(qreal v) { return int(int16_t(int(v))); }

// Forwards a button press as the message it stands for: left, right and middle presses; a
// release of the middle button is not forwarded.
template <class Event> void ForwardPress(TSpectrum3D *o, Event *e) {
  o->ForwardMouseDown(ButtonOf(e), Coord(e->position().x()), Coord(e->position().y()));
}
template <class Event> void ForwardRelease(TSpectrum3D *o, Event *e) {
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
    o->ForwardMouseUp(ButtonOf(e), Coord(e->position().x()), Coord(e->position().y()));
}
template <class Event> void ForwardDouble(TSpectrum3D *o, Event *e) {
  if (e->button() == Qt::LeftButton)
    o->ForwardDblClick(Coord(e->position().x()), Coord(e->position().y()));
  else
    ForwardPress(o, e); // the right and middle double clicks arrive as presses
}
// The handler gets a reference to this local copy, so it may change the value without altering the
// Qt event. One notch of a common wheel gives 120, and the sign tells the direction.
void ForwardWheel(TSpectrum3D *o, QWheelEvent *e) {
  int16_t delta = int16_t(e->angleDelta().y());
  o->ForwardMouseWheel(delta);
}
// The platform's own virtual key code is preferred. Where the platform gives none (zero), Qt's key
// code takes its place, cut to 16 bits: Qt::Key_A gives 0x41.
uint16_t KeyCode(const QKeyEvent *e) {
  return uint16_t(e->nativeVirtualKey() ? e->nativeVirtualKey() : uint32_t(e->key()));
}

} // namespace

template <class Base> void TForwardedInput<Base>::mouseMoveEvent(QMouseEvent *e) {
  FOwner->ForwardMouseMove(Coord(e->position().x()), Coord(e->position().y()));
  Base::mouseMoveEvent(e);
}
template <class Base> void TForwardedInput<Base>::mousePressEvent(QMouseEvent *e) {
  ForwardPress(FOwner, e);
  Base::mousePressEvent(e);
}
template <class Base> void TForwardedInput<Base>::mouseReleaseEvent(QMouseEvent *e) {
  ForwardRelease(FOwner, e);
  Base::mouseReleaseEvent(e);
}
template <class Base> void TForwardedInput<Base>::mouseDoubleClickEvent(QMouseEvent *e) {
  ForwardDouble(FOwner, e);
  Base::mouseDoubleClickEvent(e);
}
template <class Base> void TForwardedInput<Base>::wheelEvent(QWheelEvent *e) {
  ForwardWheel(FOwner, e);
  // Accepting the event stops Qt from passing it up to the parent. Otherwise
  // TSpectrum3D::wheelEvent would receive the same turn of the wheel and forward it a second time.
  e->accept();
}
// The member functions are defined in this source file and not in the header, so both bases in use
// are instantiated here. A further base class needs its own line, or the linker won't find its
// handlers.
template class TForwardedInput<QWidget>;
template class TForwardedInput<QLabel>;

TPanelSpectrum::TPanelSpectrum(TSpectrum3D *owner, QWidget *parent) : TForwardedInput<QWidget>(owner, parent) {
  setAutoFillBackground(true);
}

TSamplePicture::TSamplePicture(TSpectrum3D *owner, QWidget *parent) : TForwardedInput<QLabel>(owner, parent) {
  setFocusPolicy(Qt::ClickFocus);
  setAlignment(Qt::AlignCenter);
}
void TSamplePicture::keyPressEvent(QKeyEvent *e) {
  uint16_t key = KeyCode(e);
  FOwner->ForwardKeyDown(key);
  QLabel::keyPressEvent(e);
}

TSpectrum3DWindow::TSpectrum3DWindow(TSpectrum3D *owner) : QOpenGLWindow(NoPartialUpdate), FOwner(owner) {}
TSpectrum3DWindow::~TSpectrum3DWindow() {
  // A window that was never shown has no context and made no GL objects, so there is nothing to
  // release. Otherwise the context must be current while GLRelease deletes the buffers.
  if (isValid()) {
    makeCurrent();
    FOwner->GLRelease();
    doneCurrent();
  }
}
void TSpectrum3DWindow::initializeGL() { FOwner->GLInitialize(); }
void TSpectrum3DWindow::paintGL() { FOwner->GLPaint(); }
void TSpectrum3DWindow::mouseMoveEvent(QMouseEvent *e) {
  FOwner->ForwardMouseMove(Coord(e->position().x()), Coord(e->position().y()));
}
void TSpectrum3DWindow::mousePressEvent(QMouseEvent *e) { ForwardPress(FOwner, e); }
void TSpectrum3DWindow::mouseReleaseEvent(QMouseEvent *e) { ForwardRelease(FOwner, e); }
void TSpectrum3DWindow::mouseDoubleClickEvent(QMouseEvent *e) { ForwardDouble(FOwner, e); }
void TSpectrum3DWindow::wheelEvent(QWheelEvent *e) { ForwardWheel(FOwner, e); }
void TSpectrum3DWindow::keyPressEvent(QKeyEvent *e) {
  uint16_t key = KeyCode(e);
  FOwner->ForwardKeyDown(key);
}

// This and the other Forward methods are called from inside Qt's event handlers, which exceptions
// must not leave. So whatever a user handler throws ends here, and an unset handler is skipped.
void TSpectrum3D::ForwardMouseMove(int x, int y) {
  try {
    if (OnMouseMove)
      OnMouseMove(x, y);
  } catch (...) {
  }
}
void TSpectrum3D::ForwardMouseDown(TMouseButton b, int x, int y) {
  try {
    if (OnMouseDown)
      OnMouseDown(b, x, y);
  } catch (...) {
  }
}
void TSpectrum3D::ForwardMouseUp(TMouseButton b, int x, int y) {
  try {
    if (OnMouseUp)
      OnMouseUp(b, x, y);
  } catch (...) {
  }
}
void TSpectrum3D::ForwardDblClick(int x, int y) {
  try {
    if (OnDblClick)
      OnDblClick(x, y);
  } catch (...) {
  }
}
void TSpectrum3D::ForwardMouseWheel(int16_t &delta) {
  try {
    if (OnMouseWheel)
      OnMouseWheel(delta);
  } catch (...) {
  }
}
void TSpectrum3D::ForwardKeyDown(uint16_t &key) {
  try {
    if (OnKeyDown)
      OnKeyDown(key);
  } catch (...) {
  }
}

// Takes the wheel events that reach the frame itself, for example over the label margins; the
// inner widgets and the GL window forward and handle their own.
void TSpectrum3D::wheelEvent(QWheelEvent *e) {
  ForwardWheel(this, e);
  e->accept();
}

// ---------------------------------------------------------------------------------------------
// Render thread

TSpectrum3DRenderThread::TSpectrum3DRenderThread(TSpectrum3D *owner) : FOwner(owner) {
  // The thread starts in the constructor's body, when the mutex, the wake condition and the flag
  // already exist, because Execute uses them at once.
  FThread = std::thread([this] { Execute(); });
}
TSpectrum3DRenderThread::~TSpectrum3DRenderThread() {
  Terminate();
  WaitFor();
}
// The flag is set under the mutex that Execute holds while it tests it. Without the lock the
// notification could fall between that test and the start of the wait, and the thread would sleep
// out its full interval.
void TSpectrum3DRenderThread::Terminate() {
  {
    std::lock_guard lock(FMutex);
    FTerminated = true;
  }
  FWake.notify_all();
}
// Joining happens once: after StopRendering has waited, the destructor's second call finds the
// thread no longer joinable and returns. The caller must not hold FRenderCriticalSection, since
// Render needs it to finish its round.
void TSpectrum3DRenderThread::WaitFor() {
  if (FThread.joinable())
    FThread.join();
}
// Each round renders first and then waits 10 ms or until Terminate wakes it. The period is
// therefore the render time plus 10 ms: a round of 5 ms gives about 66 rounds per second, and the
// rate stays below 100.
void TSpectrum3DRenderThread::Execute() {
  while (!FTerminated) {
    FOwner->Render();
    std::unique_lock lock(FMutex);
    FWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return FTerminated.load(); });
  }
}

// ---------------------------------------------------------------------------------------------
// Creation and properties

TSpectrum3D::TSpectrum3D(QWidget *owner) : QFrame(owner) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setAutoFillBackground(true);
  setFont(DefaultFont());
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  SetColor(Qt::black);
  PanelSpectrum = new TPanelSpectrum(this, this);
  PanelSpectrum->setGeometry(contentsRect());
  FPicture = new TSamplePicture(this, PanelSpectrum);
  FPicture->setGeometry(PanelSpectrum->rect());
  FPicture->hide(); // shown while there is a picture and no GL
  for (auto &l : FCaptionLevel) {
    l = new QLabel(this);
    l->hide();
  }
  for (auto &l : FCaptionFreq) {
    l = new QLabel(this);
    l->hide();
  }
  // Both arrays need their full size before RebuildLine, which works on raw pointers and checks no
  // length. The line has one vertex fewer than there are values.
  FValues.assign(std::size_t(FFT_SIZE), 0.0f);
  FLineVertices.resize(std::size_t(FFT_SIZE - 1));
  RebuildLine();
  RebuildGrid();
}

TSpectrum3D::~TSpectrum3D() {
  // The flag has to be set before D3DFree, which then leaves the picture hidden. The release can't
  // be left to QFrame's destructor: the window calls back into GLRelease, which needs this
  // object's members alive.
  FDestroying = true;
  D3DFree();
}

void TSpectrum3D::SetColor(const QColor &c) {
  QPalette p = palette();
  p.setColor(QPalette::Window, c);
  setPalette(p);
  // The constructor calls this before it has made the panel, hence the test.
  if (PanelSpectrum) {
    QPalette pp = PanelSpectrum->palette();
    pp.setColor(QPalette::Window, c);
    PanelSpectrum->setPalette(pp);
  }
}

double TSpectrum3D::GFXAmplitude() const {
  return GFXAmplitudeMode == TS3DAmplitudeMode::s3damExponential ? std::sqrt(FGFXAmplitude) : FGFXAmplitude;
}

// In exponential mode the square is stored and GFXAmplitude() returns the root: setting 3 stores 9
// and reads back 3. Switching the mode later doesn't convert the stored value, so the same 9 would
// then read back as 9. The labels follow at once, the line with the next RebuildLine.
void TSpectrum3D::SetGFXAmplitude(double amplitude) {
  {
    std::lock_guard lock(FRenderCriticalSection);
    FGFXAmplitude = GFXAmplitudeMode == TS3DAmplitudeMode::s3damExponential ? amplitude * amplitude : amplitude;
  }
  SetCaptions();
}

// Zoom and scroll need no new vertices, because GLPaint derives the matrices and the drawn range
// from them for each frame. The lock is there for the readers on other threads and ends before the
// labels are touched.
void TSpectrum3D::SetGFXZoom(double zoom) {
  {
    std::lock_guard lock(FRenderCriticalSection);
    FGFXZoom = zoom;
  }
  SetCaptions();
}

void TSpectrum3D::SetGFXScroll(double scroll) {
  {
    std::lock_guard lock(FRenderCriticalSection);
    FGFXScroll = scroll;
  }
  SetCaptions();
}

void TSpectrum3D::SetCustomSampleRate(int rate) {
  FCustomSampleRate = rate;
  SetCaptions();
}

// An unknown flag leaves the old size in place and either throws or, with SuppressErrors, returns
// quietly. Flag, size, both arrays and the chunk size change under one lock, since FetchSpectrum
// would otherwise write a spectrum of the new size into an array of the old one.
void TSpectrum3D::SetBASSFFTFlag(uint32_t flag) {
  const int size = spectrum::FFTSizeOfFlag(flag);
  if (size == 0) {
    if (SuppressErrors)
      return;
    throw std::invalid_argument("Error: BASSFFTFlag value must be a valid BASS FFT size flag.");
  }
  {
    std::lock_guard lock(FRenderCriticalSection);
    FBASSFFTFlag = flag;
    FFT_SIZE = size;
    FValues.assign(std::size_t(FFT_SIZE), 0.0f);
    FLineVertices.assign(std::size_t(FFT_SIZE - 1), TVertex{});
    RebuildLine();
    // The line buffer has the size of the old FFT: a new one is made at the next frame.
    FLineDirty = true;
    UpdateBufferChunkSize();
  }
  SetCaptions();
}

void TSpectrum3D::SetChannel(uint32_t channel) {
  {
    std::lock_guard lock(FRenderCriticalSection);
    FChannel = channel;
    UpdateBufferChunkSize();
  }
  SetCaptions();
}

// Works out how many bytes a full read must deliver for the present channel and FFT size. Callers
// hold the lock. The size is zeroed first, so with no channel or a failed query it stays 0, and
// then a read of whatever length counts as complete unless it reports Failed.
void TSpectrum3D::UpdateBufferChunkSize() {
  TSpectrumLibrary &lib = SpectrumLibrary();
  FBufferChunkSize = 0;
  if (FChannel == 0)
    return;
  if (IsWASAPIDeviceChannel(FChannel)) {
    TWASAPIDeviceScope scope(FChannel - 1);
    BASS_WASAPI_INFO info{};
    if (scope.Selected() && lib.WASAPIGetInfo(&info)) {
      FChannelChans = info.chans;
      // The last argument says that the samples are floats, which WASAPI data is in this library;
      // ordinary channels below report it through their flags.
      FBufferChunkSize = spectrum::BufferChunkSize(FFT_SIZE, info.chans, true);
    }
    return;
  }
  BASS_CHANNELINFO info{};
  if (lib.Core && lib.ChannelGetInfo(FChannel, &info)) {
    FChannelChans = info.chans;
    FBufferChunkSize = spectrum::BufferChunkSize(FFT_SIZE, info.chans, (info.flags & BASS_SAMPLE_FLOAT) != 0);
  }
}

void TSpectrum3D::RaiseError(const QString &text, bool queued) const {
  if (SuppressErrors)
    return;
  // From the render thread, and from inside the GL window's painting, the box waits for the
  // event loop (a modal loop must not run inside a paint).
  if (!queued && QThread::currentThread() == QCoreApplication::instance()->thread()) {
    ErrorHandler()(text);
    return;
  }
  // The text is captured by value because the box opens after this call has returned. Using this
  // object as the context makes Qt run the call on the object's thread, and drop it if the object
  // is destroyed first.
  QMetaObject::invokeMethod(
      const_cast<TSpectrum3D *>(this), [text] { ErrorHandler()(text); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Set-up and release

bool TSpectrum3D::D3DInit() {
  // Qt's headless platforms cannot show a GL window (Qt 6.4 crashes painting one): there is
  // nothing to draw on, which is no error.
  const QString platform = QGuiApplication::platformName();
  // The caller gets false without an error box in these cases. StartRendering still starts its
  // thread afterwards, and Render returns early as long as no renderer is ready.
  if (DoNotInitialize || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    return false;
  SetColor(BackgroundColorText);
  try {
    std::lock_guard lock(FRenderCriticalSection);
    LayoutLabels();
    if (!D3D11Device) {
      auto *window = new TSpectrum3DWindow(this);
      QSurfaceFormat format;
      format.setRenderableType(QSurfaceFormat::OpenGL);
      format.setVersion(3, 3);
      format.setProfile(QSurfaceFormat::CoreProfile);
      format.setRedBufferSize(8);
      format.setGreenBufferSize(8);
      format.setBlueBufferSize(8);
      format.setAlphaBufferSize(8);
      format.setDepthBufferSize(24);
      format.setStencilBufferSize(8);
      // Zero switches multisampling off, so settings of 0 and 1 both give plain rendering, while 4
      // asks for four samples per pixel.
      format.setSamples(Antialiasing > 1 ? int(Antialiasing) : 0);
      format.setSwapInterval(0);
      format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
      // The format must be set before the container is shown, because the context is created from
      // it and later changes have no effect.
      window->setFormat(format);
      FContainer = QWidget::createWindowContainer(window, PanelSpectrum);
      FContainer->setObjectName(QStringLiteral("Spectrum3DWindow"));
      FContainer->setGeometry(PanelSpectrum->rect());
      FContainer->setFocusPolicy(Qt::NoFocus);
      // The pointer is stored before show(), since showing can lead to initializeGL, and
      // GLInitialize reads the size and pixel ratio through it.
      D3D11Device = window;
      FContainer->show();
    }
    RebuildGrid();
    RebuildLine();
    FPicture->hide();
  } catch (const std::exception &) {
    RaiseError(QStringLiteral("Error: Creating D3D Device!\n\nTSpectrum3D.InitD3D()"));
    return false;
  }
  SetCaptions();
  // StartRendering calls back into D3DInit only when there is no window. There is one by now, so
  // the two methods don't call each other endlessly.
  if (AutomaticRendering)
    StartRendering();
  return true;
}

// Qt calls this with the new context current, which is why the buffers are made here and not in
// D3DInit. The renderer works in device pixels: a window of 400 × 300 at ratio 1.5 gives 600 ×
// 450. Errors are queued, because this can run while the window is being painted.
void TSpectrum3D::GLInitialize() {
  std::lock_guard lock(FRenderCriticalSection);
  const QSize size = D3D11Device->size() * D3D11Device->devicePixelRatio();
  try {
    if (!Renderer)
      Renderer = std::make_unique<TDXRenderer>();
    Renderer->Create(D3D11Device, size.width(), size.height(), Antialiasing);
  } catch (const std::exception &) {
    RaiseError(QStringLiteral("Error: Creating D3D Device!\n\nTSpectrum3D.InitD3D()"), true);
    return;
  }
  FGridBuffer = Renderer->CreateVertexBuffer(FGridVertices.data(), sizeof(FGridVertices));
  if (!FGridBuffer)
    RaiseError(QStringLiteral("Error: CreateBuffer() grid vertexes."), true);
  FGridDirty = false;
  FLineBuffer = Renderer->CreateVertexBuffer(FLineVertices.data(), FLineVertices.size() * sizeof(TVertex));
  if (!FLineBuffer)
    RaiseError(QStringLiteral("Error: CreateBuffer() FFT vertexes."), true);
  FLineDirty = false;
}

// Needs the context current, which the window's destructor sees to. The buffers go before the
// renderer is destroyed, since it is the renderer that releases them.
void TSpectrum3D::GLRelease() {
  std::lock_guard lock(FRenderCriticalSection);
  if (!Renderer)
    return;
  Renderer->ReleaseVertexBuffer(FGridBuffer);
  Renderer->ReleaseVertexBuffer(FLineBuffer);
  Renderer->Destroy();
}

void TSpectrum3D::StartRendering() {
  if (!D3D11Device)
    D3DInit(); // a failure is told; the thread runs all the same and draws once GL is there
  if (!RenderThread) {
    // A new run may report a painting error again; GLPaint shows only the first of each run.
    FRenderErrorShown = false;
    RenderThread = std::make_unique<TSpectrum3DRenderThread>(this);
  }
}

// Must be called without FRenderCriticalSection, because the thread may be waiting for it inside
// Render and the join would never end. It must not be called from a callback on the render thread
// either, as a thread can't join itself.
void TSpectrum3D::StopRendering() {
  if (!RenderThread)
    return;
  RenderThread->Terminate();
  RenderThread->WaitFor();
  RenderThread.reset();
}

// The order matters. The thread stops first, so nothing fetches or asks for frames any more. Then
// the window goes, while the renderer that GLRelease uses still exists and the lock, which
// GLRelease takes itself, is free. Only then is the renderer dropped. With nothing set up, the
// call does no harm and OnD3DDestroy isn't called.
void TSpectrum3D::D3DFree() {
  StopRendering();
  if (D3D11Device) {
    // The window releases the GL objects with its context current.
    delete FContainer; // deletes the window
    FContainer = nullptr;
    D3D11Device = nullptr;
    if (OnD3DDestroy)
      OnD3DDestroy();
  }
  std::lock_guard lock(FRenderCriticalSection);
  Renderer.reset();
  FGridBuffer = {};
  FLineBuffer = {};
  // A queued update dies with its window, so GLPaint would never clear this flag. If it stayed
  // set, RequestFrame would turn down all requests for the next window.
  FFramePending = false;
  if (FPicture && !FDestroying)
    FPicture->setVisible(Panel3DPictureVisible && !Panel3DPicture.isNull());
}

void TSpectrum3D::D3DReInitialize() {
  const bool wasRunning = Rendering();
  const bool automatic = AutomaticRendering;
  D3DFree();
  LayoutLabels();
  // D3DInit would start the thread by itself when AutomaticRendering is on. It is switched off for
  // this call, so that only a view that was rendering before renders again.
  AutomaticRendering = false;
  D3DInit();
  AutomaticRendering = automatic;
  if (wasRunning)
    StartRendering();
}

void TSpectrum3D::Close() {
  SetChannel(0);
  {
    std::lock_guard lock(FRenderCriticalSection);
    if (D3D11Device && D3D11Device->isValid() && Renderer) {
      D3D11Device->makeCurrent();
      Renderer->ReleaseVertexBuffer(FGridBuffer);
      Renderer->ReleaseVertexBuffer(FLineBuffer);
      D3D11Device->doneCurrent();
    }
    FModelMatrix = TMatrix4::Identity();
  }
  D3DFree();
}

// A resize releases the whole GL set-up and makes it anew, because the layout changes the panel
// and with it the window. The two states are noted before D3DFree, which clears both.
// StartRendering then finds no window and calls D3DInit.
void TSpectrum3D::resizeEvent(QResizeEvent *e) {
  QFrame::resizeEvent(e);
  const bool wasRunning = Rendering();
  const bool hadDevice = D3D11Device != nullptr;
  D3DFree();
  if (FDestroying)
    return;
  LayoutLabels();
  SetCaptions();
  if (wasRunning || (hadDevice && AutomaticRendering))
    StartRendering();
}

// ---------------------------------------------------------------------------------------------
// Frames

void TSpectrum3D::ZeroValues() { std::fill(FValues.begin(), FValues.end(), 0.0f); }

// Turns FValues into vertices in memory only, so it can run on the render thread, which has no GL
// context; GLPaint uploads them when FLineDirty is set. The stored amplitude is passed, already
// squared in exponential mode. Once the render thread runs, callers must hold the lock.
void TSpectrum3D::RebuildLine() {
  spectrum::BuildLineVertices(FValues.data(), FFT_SIZE, FGFXAmplitude, EnhancedMode, SpectrumColor,
                              FLineVertices.data());
  FLineDirty = true;
}

void TSpectrum3D::RebuildGrid() {
  FGridVertices = spectrum::BuildGridVertices(GradientGrid, EnhancedMode, GridColor, SpectrumBackColor);
  FGridDirty = true;
}

// Returns true when there are new values and the line was rebuilt; otherwise the last line stays
// on screen. The sources are tried in order: a user callback, the mixer behind a WASAPI output, a
// WASAPI device, then the channel itself. The lock is held throughout, callbacks included, because
// values points into FValues, which SetBASSFFTFlag replaces.
bool TSpectrum3D::FetchSpectrum() {
  std::lock_guard lock(FRenderCriticalSection);
  TSpectrumLibrary &lib = SpectrumLibrary();
  bool fresh = false;
  float *values = FValues.data();
  const uint32_t flag = FBASSFFTFlag;
  // Judges a read by its byte count. On an error with zerosOnFailure the values are cleared and
  // count as new, so the line drops to zero instead of freezing. A read shorter than the chunk
  // size is not new.
  const auto result = [&](uint32_t r, bool zerosOnFailure) {
    if (r == Failed) {
      if (zerosOnFailure) {
        ZeroValues();
        return true;
      }
      return false;
    }
    return r >= FBufferChunkSize;
  };
  try {
    if (OnNeedFFTData || CallbackOnNeedFFTData) {
      fresh = (OnNeedFFTData ? OnNeedFFTData(values, FFT_SIZE) : CallbackOnNeedFFTData(values, FFT_SIZE)) != 0;
    } else if (lib.WASAPI && WASAPIOutputDevice.load() >= 0 && lib.Mixer && lib.Core) {
      TWASAPIDeviceScope scope(uint32_t(WASAPIOutputDevice.load()));
      const uint32_t buffered = scope.Selected() ? lib.WASAPIGetData(nullptr, BASS_DATA_AVAILABLE) : Failed;
      if (buffered == Failed) {
        ZeroValues();
        fresh = true;
      } else {
        // What the device holds is in the device's format: its seconds are what the line lags.
        BASS_WASAPI_INFO info{};
        double seconds = 0;
        if (lib.WASAPIGetInfo(&info) && info.freq > 0 && info.chans > 0)
          seconds = double(buffered) / (double(info.freq) * info.chans * 4.0);
        else
          seconds = lib.ChannelBytes2Seconds(FChannel, buffered);
        // The mixer has already passed on data that the device hasn't played yet. With this
        // latency set, the read goes back to what is being heard. It returns to 0 right after the
        // read, so that the offset doesn't stay on the channel.
        lib.ChannelSetAttribute(FChannel, BASS_ATTRIB_MIXER_LATENCY, float(std::max(0.0, seconds)));
        const uint32_t r = lib.MixerChannelGetData(FChannel, values, flag);
        lib.ChannelSetAttribute(FChannel, BASS_ATTRIB_MIXER_LATENCY, 0.0f);
        fresh = result(r, true);
      }
    } else if (IsWASAPIDeviceChannel(FChannel)) {
      TWASAPIDeviceScope scope(FChannel - 1);
      fresh = scope.Selected() && result(lib.WASAPIGetData(values, flag), true);
    } else if (!lib.Core || FChannel == 0 || lib.ChannelIsActive(FChannel) != BASS_ACTIVE_PLAYING) {
      ZeroValues();
      fresh = true;
    } else {
      // The mixer's read is tried first and fails for a channel that isn't a mixer source. Then
      // the channel is read directly, but only when data is waiting, and for a split stream only
      // when a full chunk is.
      uint32_t r = lib.Mixer ? lib.MixerChannelGetData(FChannel, values, flag) : Failed;
      if (r != Failed) {
        fresh = r >= FBufferChunkSize;
      } else if (lib.ChannelGetData(FChannel, nullptr, BASS_DATA_AVAILABLE) == 0) {
        fresh = false;
      } else if (lib.Mixer && lib.SplitStreamGetSource(FChannel) != 0 &&
                 uint32_t(std::max(0, lib.SplitStreamGetAvailable(FChannel))) < FBufferChunkSize) {
        fresh = false;
      } else {
        r = lib.ChannelGetData(FChannel, values, flag);
        fresh = r != Failed && r >= FBufferChunkSize;
      }
    }
    if (fresh) {
      if (CallbackFFTData)
        CallbackFFTData(values, FFT_SIZE);
      if (FFTDataCallback)
        FFTDataCallback(values, FFT_SIZE);
      RebuildLine();
    }
  } catch (...) {
    RaiseError(QStringLiteral("Error: Exception: BASS_ChannelGetData()"));
    return false;
  }
  return fresh;
}

// Runs on the render thread. The check has its own block so that the lock is free again before
// FetchSpectrum takes it. Without a ready renderer nothing is fetched. A frame is requested even
// when the spectrum is unchanged, so new zoom, scroll or colours still show.
void TSpectrum3D::Render() {
  {
    std::lock_guard lock(FRenderCriticalSection);
    if (!Renderer || !Renderer->Ready())
      return;
  }
  FetchSpectrum();
  RequestFrame();
}

// Only one request is on its way at a time: the exchange turns down others until GLPaint clears
// the flag, so a slow event loop doesn't collect a queue of updates. The call is queued because
// update() belongs to the window's thread.
void TSpectrum3D::RequestFrame() {
  if (FFramePending.exchange(true))
    return;
  QPointer<TSpectrum3DWindow> window = D3D11Device;
  if (!window)
    return;
  QMetaObject::invokeMethod(
      window.data(), [window] {
        if (window)
          window->update();
      },
      Qt::QueuedConnection);
}

void TSpectrum3D::GLPaint() {
  std::lock_guard lock(FRenderCriticalSection);
  // Cleared before the early return, or a paint without a ready renderer would block the requests
  // that follow.
  FFramePending = false;
  if (!Renderer || !Renderer->Ready())
    return;
  try {
    if (BeforeD3DRender)
      BeforeD3DRender();
    const uint32_t c = SpectrumBackColor;
    // The colour is packed as alpha, red, green, blue from the top byte down and is passed on as
    // red, green, blue, alpha. 0xFF204060 gives about 0.125, 0.25, 0.38 and 1.0.
    const float clear[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                            float((c >> 24) & 0xFF) / 255.0f};
    Renderer->Clear(clear);
    TDXColorShader *shader = Renderer->Shader();
    if (ShowGridLines && FGridBuffer) {
      if (FGridDirty) {
        Renderer->WriteVertexBuffer(FGridBuffer, FGridVertices.data(), sizeof(FGridVertices));
        FGridDirty = false;
      }
      // Zoom 1 and scroll 0 keep the grid still while the line below moves with the user's
      // settings. The 26 vertices make 13 separate lines of two each.
      const spectrum::TMatrices m = spectrum::LineMatrices(1.0, 0.0, ZoomInFactor);
      shader->SetMatrices(Renderer->Device(), m.Model, m.View, m.Projection);
      Renderer->Draw(FGridBuffer, TTopology::LineList, 26, 0);
    }
    const std::size_t bytes = FLineVertices.size() * sizeof(TVertex);
    // After a change of the FFT size the buffer no longer fits and is replaced here, where the
    // context is current. The new buffer is created with the present vertices, so the dirty flag
    // can be cleared without a write.
    if (FLineBuffer.Bytes != bytes) {
      Renderer->ReleaseVertexBuffer(FLineBuffer);
      FLineBuffer = Renderer->CreateVertexBuffer(FLineVertices.data(), bytes);
      FLineDirty = false;
    } else if (FLineDirty) {
      Renderer->WriteVertexBuffer(FLineBuffer, FLineVertices.data(), bytes);
      FLineDirty = false;
    }
    if (FLineBuffer) {
      spectrum::TMatrices m = spectrum::LineMatrices(FGFXZoom, FGFXScroll, ZoomInFactor);
      FModelMatrix = m.Model;
      shader->SetMatrices(Renderer->Device(), m.Model, m.View, m.Projection);
      const spectrum::TDrawRange range = spectrum::LineDrawRange(FFT_SIZE, FGFXZoom, FGFXScroll);
      Renderer->Draw(FLineBuffer, TTopology::LineStrip, range.Count, range.First);
    }
    // The picture is read before Present, while the finished frame is still in the back buffer. GL
    // delivers rows from the bottom up and QImage stores them from the top down, hence the
    // mirroring. Clearing the request last tells GrabFrame that the picture is there.
    if (FGrabRequested) {
      const QRect vp = Renderer->Viewport();
      QImage img(vp.size(), QImage::Format_RGBA8888);
      QOpenGLFunctions_3_3_Core *f = Renderer->Device();
      f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
      f->glReadPixels(0, 0, vp.width(), vp.height(), GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
      FGrabbed = img.mirrored();
      FGrabRequested = false;
    }
    Renderer->Present();
    FFramesDrawn.fetch_add(1);
    if (AfterD3DRender)
      AfterD3DRender();
  } catch (...) {
    if (!FRenderErrorShown) {
      FRenderErrorShown = true;
      RaiseError(QStringLiteral("Error: Exception: Rendering frame."), true);
    }
  }
}

std::vector<TVertex> TSpectrum3D::LineVertices() const {
  std::lock_guard lock(FRenderCriticalSection);
  return FLineVertices;
}

spectrum::TDrawRange TSpectrum3D::DrawRange() const {
  std::lock_guard lock(FRenderCriticalSection);
  return spectrum::LineDrawRange(FFT_SIZE, FGFXZoom, FGFXScroll);
}

// Must be called on the GUI thread, which also paints: processEvents lets GLPaint run in between,
// and so other events too. The lock is not held during that time. On a timeout the request is
// withdrawn and a null image returned; a timeout of 0 doesn't wait at all.
QImage TSpectrum3D::GrabFrame(int timeoutMs) {
  if (!D3D11Device)
    return {};
  {
    std::lock_guard lock(FRenderCriticalSection);
    FGrabRequested = true;
    FGrabbed = QImage();
  }
  D3D11Device->update();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::lock_guard lock(FRenderCriticalSection);
    if (!FGrabRequested)
      return FGrabbed;
  }
  std::lock_guard lock(FRenderCriticalSection);
  FGrabRequested = false;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Labels

void TSpectrum3D::LayoutLabels() {
  const QRect area = contentsRect();
  if (!ShowText) {
    for (QLabel *l : FCaptionLevel)
      l->hide();
    for (QLabel *l : FCaptionFreq)
      l->hide();
    PanelSpectrum->setGeometry(area);
  } else {
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("-110 dB "));
    PanelSpectrum->setGeometry(area.x() + left, area.y() + 1, std::max(1, area.width() - left - 1),
                               std::max(1, area.height() - fm.height()));
    for (QLabel *l : FCaptionLevel) {
      l->setFont(font());
      l->move(area.x() + 3, l->y());
    }
    for (QLabel *l : FCaptionFreq) {
      l->setFont(font());
      l->move(l->x(), PanelSpectrum->y() + PanelSpectrum->height() - 2);
    }
  }
  FPicture->setGeometry(PanelSpectrum->rect());
  if (!Panel3DPicture.isNull()) {
    FPicture->setPixmap(Panel3DPicture);
    FPicture->setVisible(Panel3DPictureVisible && !D3D11Device);
  }
  if (FContainer)
    FContainer->setGeometry(PanelSpectrum->rect());
}

// A custom rate wins over the channel's. Only a custom rate of 0 asks the device or channel, and
// whatever ends below 1, such as a failed query, becomes 48000, so the frequency labels always
// have a usable rate.
int TSpectrum3D::LabelSampleRate() const {
  TSpectrumLibrary &lib = SpectrumLibrary();
  int f = FCustomSampleRate;
  if (f == 0) {
    if (IsWASAPIDeviceChannel(FChannel)) {
      TWASAPIDeviceScope scope(FChannel - 1);
      BASS_WASAPI_INFO info{};
      if (scope.Selected() && lib.WASAPIGetInfo(&info))
        f = int(info.freq);
    } else if (lib.Core && FChannel != 0) {
      BASS_CHANNELINFO info{};
      if (lib.ChannelGetInfo(FChannel, &info))
        f = int(info.freq);
    }
  }
  return f < 1 ? 48000 : f;
}

void TSpectrum3D::SetCaptions() {
  if (!ShowText)
    return;
  try {
    const int f = LabelSampleRate();
    const std::array<QString, 6> freq = spectrum::FrequencyTexts(f, FGFXZoom, FGFXScroll);
    const std::array<QString, 5> levels = spectrum::LevelTexts(FGFXAmplitude, EnhancedMode);
    const QFontMetrics fm(font());
    std::array<int, 6> widths{};
    for (int i = 0; i < 6; ++i) {
      FCaptionFreq[std::size_t(i)]->setText(freq[std::size_t(i)]);
      // The label takes the size of its new text first, because LabelPositions needs the real
      // widths of all six before one of them can be placed.
      FCaptionFreq[std::size_t(i)]->adjustSize();
      widths[std::size_t(i)] = FCaptionFreq[std::size_t(i)]->width();
    }
    const spectrum::TLabelPositions pos =
        spectrum::LabelPositions(PanelSpectrum->x(), PanelSpectrum->width(), PanelSpectrum->height(), widths,
                                 fm.height(), EnhancedMode);
    const int freqTop = PanelSpectrum->y() + PanelSpectrum->height() - 2;
    for (int i = 0; i < 6; ++i) {
      FCaptionFreq[std::size_t(i)]->move(pos.FreqLeft[std::size_t(i)], freqTop);
      FCaptionFreq[std::size_t(i)]->show();
      FCaptionFreq[std::size_t(i)]->raise();
    }
    for (int k = 0; k < 5; ++k) {
      QLabel *l = FCaptionLevel[std::size_t(k)];
      l->setText(levels[std::size_t(k)]);
      l->adjustSize();
      l->move(contentsRect().x() + 3, PanelSpectrum->y() + pos.LevelTop[std::size_t(k)]);
      l->show();
    }
  } catch (...) {
    RaiseError(QStringLiteral("Error: Exception: Rendering text."));
  }
}

} // namespace velmora::visual
