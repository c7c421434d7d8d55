// Aims: the small renderer the spectrum view draws with: for one window it sets up every fixed
// pipeline state, holds the projection, camera and model matrices, owns the colour shader, and
// clears and presents frames. It runs on OpenGL 3.3 core through Qt: the window is a
// QOpenGLWindow (placed in a widget with QWidget::createWindowContainer, so that only this
// window is drawn through GL) and every call is made while that window's context is current.
//
// The renderer's steps follow the Direct3D 11 set-up it was designed against; each step's GL
// counterpart:
//
// | Direct3D 11 step                                       | OpenGL 3.3 core here                                    |
// |--------------------------------------------------------|---------------------------------------------------------|
// | D3D11CreateDeviceAndSwapChain, feature level 11_0      | the window's QOpenGLContext, 3.3 core profile or later  |
// | swap chain: window size, RGBA8, SampleDesc.Count = AA  | window surface format: RGBA8, samples = AA (> 1 only)   |
// | back buffer + render-target view                       | the window's default framebuffer                        |
// | depth-stencil texture D24_UNORM_S8_UINT, AA samples    | depth 24 / stencil 8 in the window's surface format     |
// | depth test off, depth write mask 0, depth func less    | glDisable(GL_DEPTH_TEST), glDepthMask(GL_FALSE),        |
// |                                                        | glDepthFunc(GL_LESS)                                    |
// | stencil on, masks 0xFF, ref 1; front: keep/incr/keep,  | glEnable(GL_STENCIL_TEST), glStencilFuncSeparate(ALWAYS,|
// | always; back: keep/decr/keep, always                   | 1, 0xFF), glStencilOpSeparate(KEEP, INCR_WRAP/DECR_WRAP,|
// |                                                        | KEEP), glStencilMask(0xFF)                              |
// | depth-stencil view 2D (AA 1) or 2D multisampled        | the surface's own (multisampled when AA > 1)            |
// | rasterizer: solid, cull back, front clockwise          | glPolygonMode(FILL), glEnable(GL_CULL_FACE),            |
// |                                                        | glCullFace(GL_BACK), glFrontFace(GL_CCW): GL's window   |
// |                                                        | y axis points up, Direct3D's render-target y points     |
// |                                                        | down, so a clockwise triangle there is counter-clockwise|
// |                                                        | here                                                    |
// | no depth bias, depth clip on, scissor off              | glDisable(GL_POLYGON_OFFSET_FILL), depth clamp off,     |
// |                                                        | glDisable(GL_SCISSOR_TEST)                              |
// | multisampling on, antialiased lines on (Direct3D uses  | glEnable(GL_MULTISAMPLE); glEnable(GL_LINE_SMOOTH) only |
// | them only on a target without multisampling)           | for AA 1, as Direct3D ignores it on a multisampled one  |
// | viewport 0, 0, width, height, depth 0..1               | glViewport(0, 0, w, h), glDepthRange(0, 1)              |
// | clip space z in 0..w                                   | the vertex shader writes z' = 2z - w, so the near and   |
// |                                                        | far planes clip exactly where Direct3D clips             |
// | projection, view, model (row-major, row vectors)       | the same matrices, built here unchanged                 |
// | constant buffer MatrixBuffer, 192 bytes, dynamic,      | uniform block MatrixBuffer (std140), 192 bytes,         |
// | CPU write, VS slot 0; mapped write-discard, matrices   | GL_DYNAMIC_DRAW, binding point 0; glMapBufferRange with |
// | written transposed at 0, 64, 128                       | INVALIDATE_BUFFER, matrices written transposed (column- |
// |                                                        | major, GLSL's default) at 0, 64, 128                    |
// | input layout POSITION float3 @0, COLOR float4 @12      | vertex array object: attribute 0 vec3 @0, attribute 1   |
// |                                                        | vec4 @12, stride 28                                     |
// | vertex and pixel shader bytecode resources             | GLSL 330 sources built into the program, compiled and   |
// |                                                        | linked when the shader is created                        |
// | IASetPrimitiveTopology(LINELIST / LINESTRIP), Draw     | glDrawArrays(GL_LINES / GL_LINE_STRIP, first, count)    |
// | dynamic vertex buffer, Map WRITE_DISCARD               | GL_DYNAMIC_DRAW buffer, glMapBufferRange INVALIDATE     |
// | ClearRenderTargetView + ClearDepthStencilView(1.0)     | glClearColor + glClearDepth(1) + glClear(COLOR | DEPTH) |
// | Present(0, 0): no vertical sync                        | swap interval 0 in the surface format; the window swaps |
// |                                                        | after its paint, Present flushes the commands           |
//
// Every operation returns E_FAIL while the renderer is not ready (before a complete Create, or
// after Destroy).
#pragma once

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>

class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;
class QOpenGLWindow;

namespace velmora::visual {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// 4 × 4 matrix of 32-bit floats, row-major, used with row vectors (v' = v × M).
struct TMatrix4 {
  float m[4][4] = {};
  static TMatrix4 Identity();
  static TMatrix4 Scale(float x, float y, float z);
  // Left-handed look-at (eye, target, up): the axes fill the upper 3 × 3 block column-wise,
  // the last row is (−x·eye, −y·eye, −z·eye, 1).
  static TMatrix4 LookAtLH(const float eye[3], const float target[3], const float up[3]);
  TMatrix4 Transposed() const;
  bool operator==(const TMatrix4 &o) const;
};

// One vertex: position x, y, z and colour r, g, b, a (28 bytes).
struct TVertex {
  float x, y, z;
  float r, g, b, a;
};
static_assert(sizeof(TVertex) == 28);

enum class TTopology { LineList, LineStrip };

// A vertex buffer with its attribute layout (the GL vertex array object).
struct TDXVertexBuffer {
  uint32_t Buffer = 0;
  uint32_t Layout = 0;
  std::size_t Bytes = 0;
  explicit operator bool() const { return Buffer != 0; }
};

class TDXColorShader;

class TDXRenderer {
public:
  TDXRenderer();
  ~TDXRenderer();
  TDXRenderer(const TDXRenderer &) = delete;
  TDXRenderer &operator=(const TDXRenderer &) = delete;

  // Sets up everything for the window, whose context must be current, at the given size with
  // aaLevel samples per pixel (the window's surface format must ask for them). Releases a
  // previous set-up first. Raises "Failed to initialize Direct3D 11!" when a step fails.
  void Create(QOpenGLWindow *window, int width, int height, uint32_t aaLevel);
  // Releases everything (only when ready); the window's context must be current.
  void Destroy();

  HRESULT Clear(const float color[4]);
  HRESULT Present();

  // Vertex buffers in the shader's layout, created with the given data (dynamic, rewritten in
  // place by Write). A failed creation returns an empty buffer.
  TDXVertexBuffer CreateVertexBuffer(const void *data, std::size_t bytes);
  HRESULT WriteVertexBuffer(const TDXVertexBuffer &buffer, const void *data, std::size_t bytes);
  void ReleaseVertexBuffer(TDXVertexBuffer &buffer);
  HRESULT Draw(const TDXVertexBuffer &buffer, TTopology topology, int count, int first);

  bool Ready() const { return FReady; }
  QOpenGLFunctions_3_3_Core *Device() const { return FDevice; }
  QOpenGLContext *DeviceContext() const { return FDeviceContext; }
  TDXColorShader *Shader() const { return FShader.get(); }
  const TMatrix4 &ProjMatrix() const { return FProjMatrix; }
  const TMatrix4 &ViewMatrix() const { return FViewMatrix; }
  const TMatrix4 &ModelMatrix() const { return FModelMatrix; }
  QRect Viewport() const { return FViewport; }
  // Samples per pixel of the window's framebuffer as GL reports them (0 or 1: single-sampled).
  int FramebufferSamples() const;

  // The renderer's projection for a window of the given size: vertical field of view π/4,
  // near 1, far 100, the two 100/99 entries as 0x3F814AFD and 0xBF814AFD.
  static TMatrix4 DefaultProjection(int width, int height);
  // The renderer's camera: eye (0, 0, −3) looking at the origin, up (0, 1, 0).
  static TMatrix4 DefaultView();

private:
  QOpenGLFunctions_3_3_Core *FDevice = nullptr;
  QOpenGLContext *FDeviceContext = nullptr;
  uint32_t FCurrentFeatureLevel = 0; // GL major × 10 + minor
  QOpenGLWindow *FSwapchain = nullptr;
  QRect FViewport;
  TMatrix4 FProjMatrix, FViewMatrix, FModelMatrix;
  bool FReady = false;
  bool FEnableVSync = false;
  std::unique_ptr<TDXColorShader> FShader;
};

} // namespace velmora::visual
