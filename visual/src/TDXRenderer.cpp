// Aims: the renderer's set-up in its fixed order, its matrices, clearing, presenting, and the
// vertex buffers the spectrum view draws from.
#include "velmora/visual/TDXRenderer.h"

#include "velmora/visual/TDXColorShader.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLWindow>

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velmora::visual {

// Sets the diagonal alone and relies on a new TMatrix4 being all zero, as do the projection
// builders.
TMatrix4 TMatrix4::Identity() {
  TMatrix4 r;
  for (int i = 0; i < 4; ++i)
    r.m[i][i] = 1.0f;
  return r;
}

TMatrix4 TMatrix4::Scale(float x, float y, float z) {
  TMatrix4 r = Identity();
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

// Builds a left-handed view for row vectors: the camera's axes fill the columns and the last row
// moves the eye to the origin. From eye (0, 0, -3) towards the origin the axes are x, y and z
// themselves, and the last row ends in depth 3.
TMatrix4 TMatrix4::LookAtLH(const float eye[3], const float target[3], const float up[3]) {
  const auto normalise = [](float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of becoming NaN, for example when eye and target coincide.
    if (l > 0)
      for (int i = 0; i < 3; ++i)
        v[i] /= l;
  };
  const auto cross = [](const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  const auto dot = [](const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  normalise(z);
  float x[3];
  // With up first and z second, x points right in a left-handed system; swapping them would mirror
  // the picture.
  cross(up, z, x);
  normalise(x);
  float y[3];
  cross(z, x, y);
  TMatrix4 r;
  for (int i = 0; i < 3; ++i) {
    r.m[i][0] = x[i];
    r.m[i][1] = y[i];
    r.m[i][2] = z[i];
  }
  r.m[3][0] = -dot(x, eye);
  r.m[3][1] = -dot(y, eye);
  r.m[3][2] = -dot(z, eye);
  r.m[3][3] = 1.0f;
  return r;
}

TMatrix4 TMatrix4::Transposed() const {
  TMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = m[j][i];
  return r;
}

// An exact comparison without tolerance: matrices that differ in a last bit are unequal, and one
// holding a NaN is unequal even to itself.
bool TMatrix4::operator==(const TMatrix4 &o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j])
        return false;
  return true;
}

// A vertical field of view of 45 degrees gives c = 2.414; at 800 × 400 the x factor is halved to
// 1.207, so shapes keep their proportions. A height of 0 counts as aspect 1.
TMatrix4 TDXRenderer::DefaultProjection(int width, int height) {
  const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
  const float c = float(1.0 / std::tan(M_PI / 8.0));
  TMatrix4 r;
  r.m[0][0] = c / aspect;
  r.m[1][1] = c;
  r.m[2][2] = std::bit_cast<float>(0x3F814AFDu);
  // Copies view depth into w, so that the division by w gives perspective.
  r.m[2][3] = 1.0f;
  r.m[3][2] = std::bit_cast<float>(0xBF814AFDu);
  return r;
}

TMatrix4 TDXRenderer::DefaultView() {
  const float eye[3] = {0, 0, -3}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  return TMatrix4::LookAtLH(eye, target, up);
}

TDXRenderer::TDXRenderer() = default;

TDXRenderer::~TDXRenderer() {
  // GL objects can be released only with their context current; without it they are left to
  // the context, which frees them with itself.
  if (FShader && QOpenGLContext::currentContext() != FDeviceContext)
    FShader->Abandon();
  Destroy();
}

// The window's context must be current. A ready renderer is torn down first, so this also serves
// for a new size. Failure throws and leaves FReady false, so drawing calls return E_FAIL.
void TDXRenderer::Create(QOpenGLWindow *window, int width, int height, uint32_t aaLevel) {
  if (FReady)
    Destroy();
  const auto fail = [] { throw std::runtime_error("Failed to initialize Direct3D 11!"); };
  // 1. The device: the window's current context, 3.3 core or later.
  QOpenGLContext *context = QOpenGLContext::currentContext();
  if (!window || !context || context != window->context() || width <= 0 || height <= 0 || aaLevel == 0)
    fail();
  // Versions are compared as two digits: 3.3 becomes 33 and 4.6 becomes 46.
  const QSurfaceFormat format = context->format();
  // A compatibility context of 3.3 or later has every core function as well.
  if (context->isOpenGLES() || format.majorVersion() * 10 + format.minorVersion() < 33)
    fail();
  auto *device = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
  if (!device || !device->initializeOpenGLFunctions())
    fail();
  FDevice = device;
  FDeviceContext = context;
  FSwapchain = window;
  FCurrentFeatureLevel = uint32_t(format.majorVersion() * 10 + format.minorVersion());
  // Empties old error flags, so that the check after the state set-up reports errors from this
  // set-up alone.
  while (device->glGetError() != GL_NO_ERROR) {
  }
  // 2./3. The back buffer and the depth-stencil buffer are the window's framebuffer.
  // 4. Depth-stencil state.
  device->glDisable(GL_DEPTH_TEST);
  // Without depth testing or depth writes, what is drawn later covers what was drawn earlier.
  device->glDepthMask(GL_FALSE);
  device->glDepthFunc(GL_LESS);
  // The test passes all fragments, and with depth testing off the depth-fail operations do not
  // occur, so the stencil values stay unchanged.
  device->glEnable(GL_STENCIL_TEST);
  device->glStencilMask(0xFF);
  device->glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 1, 0xFF);
  device->glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 1, 0xFF);
  device->glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
  device->glStencilOpSeparate(GL_BACK, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
  // 6. Rasterizer state.
  device->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // Culling applies to polygons; the lines that Draw issues are unaffected.
  device->glEnable(GL_CULL_FACE);
  device->glCullFace(GL_BACK);
  device->glFrontFace(GL_CCW);
  device->glDisable(GL_POLYGON_OFFSET_FILL);
  device->glDisable(GL_DEPTH_CLAMP);
  device->glDisable(GL_SCISSOR_TEST);
  device->glEnable(GL_MULTISAMPLE);
  // Direct3D antialiases lines only on a target without multisampling; so here.
  if (aaLevel > 1)
    device->glDisable(GL_LINE_SMOOTH);
  else
    device->glEnable(GL_LINE_SMOOTH);
  // 7. Viewport.
  FViewport = QRect(0, 0, width, height);
  device->glViewport(0, 0, width, height);
  device->glDepthRange(0.0, 1.0);
  if (device->glGetError() != GL_NO_ERROR)
    fail();
  // 8.–10. Matrices.
  FProjMatrix = DefaultProjection(width, height);
  FViewMatrix = DefaultView();
  FModelMatrix = TMatrix4::Identity();
  // 11. The shader.
  try {
    // Held locally until it works completely: if a step throws, the shader is destroyed while the
    // context is still current, before the device pointers are cleared.
    auto shader = std::make_unique<TDXColorShader>();
    shader->Create(device);
    if (shader->SetMatrices(device, FModelMatrix, FViewMatrix, FProjMatrix) != S_OK || shader->Activate(device) != S_OK)
      fail();
    FShader = std::move(shader);
  } catch (const std::exception &) {
    FDevice = nullptr;
    FDeviceContext = nullptr;
    FSwapchain = nullptr;
    throw;
  }
  (void)FEnableVSync; // presenting never waits: the window's format asks for swap interval 0
  // Set last, because the other methods take it as proof that device and shader exist.
  FReady = true;
}

// The shader's GL objects are deleted here, so the context must be current unless the shader was
// abandoned. Vertex buffers are not tracked: release them before this call, since
// ReleaseVertexBuffer merely empties the handle once FDevice is null.
void TDXRenderer::Destroy() {
  if (!FReady)
    return;
  FShader.reset();
  FDevice = nullptr;
  FDeviceContext = nullptr;
  FSwapchain = nullptr;
  FReady = false;
}

HRESULT TDXRenderer::Clear(const float color[4]) {
  if (!FReady)
    return E_FAIL;
  // Set again for each frame, as other code sharing the context may have changed it.
  FDevice->glViewport(FViewport.x(), FViewport.y(), FViewport.width(), FViewport.height());
  FDevice->glClearColor(color[0], color[1], color[2], color[3]);
  FDevice->glClearDepth(1.0);
  FDevice->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return S_OK;
}

// Only submits the commands; QOpenGLWindow swaps the buffers itself after paintGL.
HRESULT TDXRenderer::Present() {
  if (!FReady)
    return E_FAIL;
  FDevice->glFlush();
  return S_OK;
}

// The size given here is the buffer's lasting capacity, and null data reserves it unfilled.
// Failure returns an empty handle and keeps no GL object.
TDXVertexBuffer TDXRenderer::CreateVertexBuffer(const void *data, std::size_t bytes) {
  TDXVertexBuffer b;
  if (!FReady || bytes == 0)
    return b;
  FDevice->glGenVertexArrays(1, &b.Layout);
  FDevice->glGenBuffers(1, &b.Buffer);
  if (!b.Layout || !b.Buffer) {
    ReleaseVertexBuffer(b);
    return {};
  }
  // The vertex array is bound before ApplyLayout so that it remembers the layout and the buffer;
  // Draw then needs to bind nothing else.
  FDevice->glBindVertexArray(b.Layout);
  FDevice->glBindBuffer(GL_ARRAY_BUFFER, b.Buffer);
  FDevice->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
  FShader->ApplyLayout();
  FDevice->glBindVertexArray(0);
  FDevice->glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (FDevice->glGetError() != GL_NO_ERROR) {
    ReleaseVertexBuffer(b);
    return {};
  }
  b.Bytes = bytes;
  return b;
}

// Accepts fewer bytes than the capacity, but invalidates the whole buffer. Whatever lies beyond
// the written bytes is undefined afterwards and must not be drawn.
HRESULT TDXRenderer::WriteVertexBuffer(const TDXVertexBuffer &buffer, const void *data, std::size_t bytes) {
  if (!FReady || !buffer || bytes > buffer.Bytes)
    return E_FAIL;
  FDevice->glBindBuffer(GL_ARRAY_BUFFER, buffer.Buffer);
  void *p = FDevice->glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(buffer.Bytes),
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!p) {
    FDevice->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return E_FAIL;
  }
  std::memcpy(p, data, bytes);
  FDevice->glUnmapBuffer(GL_ARRAY_BUFFER);
  FDevice->glBindBuffer(GL_ARRAY_BUFFER, 0);
  return S_OK;
}

// With another context current, the names could belong to other objects, so nothing is deleted.
// The handle is emptied either way, which makes a repeated call harmless.
void TDXRenderer::ReleaseVertexBuffer(TDXVertexBuffer &buffer) {
  if (FDevice && QOpenGLContext::currentContext() == FDeviceContext) {
    if (buffer.Buffer)
      FDevice->glDeleteBuffers(1, &buffer.Buffer);
    if (buffer.Layout)
      FDevice->glDeleteVertexArrays(1, &buffer.Layout);
  }
  buffer = {};
}

// Uses the matrices last given to the shader. Count and first are in vertices and are not checked
// against the buffer's size, so the caller must keep the range inside it; a line list of 26
// vertices gives 13 lines.
HRESULT TDXRenderer::Draw(const TDXVertexBuffer &buffer, TTopology topology, int count, int first) {
  if (!FReady || !buffer)
    return E_FAIL;
  // An empty range, which LineDrawRange can return, counts as success.
  if (count <= 0)
    return S_OK;
  FShader->Activate(FDevice);
  FDevice->glBindVertexArray(buffer.Layout);
  FDevice->glDrawArrays(topology == TTopology::LineList ? GL_LINES : GL_LINE_STRIP, first, count);
  FDevice->glBindVertexArray(0);
  return S_OK;
}

// Asks about the framebuffer bound at the moment of the call, so the context must be current. The
// result is also 0 before set-up.
int TDXRenderer::FramebufferSamples() const {
  if (!FReady)
    return 0;
  GLint samples = 0;
  FDevice->glGetIntegerv(GL_SAMPLES, &samples);
  return samples;
}

} // namespace velmora::visual
