// Aims: compiling the two built-in shaders, the vertex layout and the matrix block.
#include "velmora/visual/TDXColorShader.h"

#include <QOpenGLFunctions_3_3_Core>

#include <cstring>
#include <stdexcept>

namespace velmora::visual {

namespace {

// Vertex shader: position (w = 1) × model × view × projection, row vectors as the matrices are
// built; the matrices arrive transposed, which GLSL's column-major mat4 reads back as the
// program's matrices. Direct3D's clip space runs z from 0 to w, GL's from −w to w: z is moved so
// that the same geometry is clipped at the same planes.
const char *const VERTEXSHADERS3D = R"(#version 330 core
layout(std140) uniform MatrixBuffer {
  mat4 ProjMatrix;
  mat4 ViewMatrix;
  mat4 ModelMatrix;
};
layout(location = 0) in vec3 POSITION;
layout(location = 1) in vec4 COLOR;
out vec4 vColor;
void main() {
  vec4 p = vec4(POSITION, 1.0) * ModelMatrix;
  p = p * ViewMatrix;
  p = p * ProjMatrix;
  p.z = 2.0 * p.z - p.w;
  gl_Position = p;
  vColor = COLOR;
}
)";

// Pixel shader: the interpolated colour.
const char *const PIXELSHADERS3D = R"(#version 330 core
in vec4 vColor;
out vec4 FragColor;
void main() { FragColor = vColor; }
)";

// Returns the shader's name, which the caller must delete, or 0 on failure with nothing left
// behind. The compile log is not read.
uint32_t Compile(QOpenGLFunctions_3_3_Core *f, GLenum type, const char *source) {
  const GLuint s = f->glCreateShader(type);
  if (!s)
    return 0;
  f->glShaderSource(s, 1, &source, nullptr);
  f->glCompileShader(s);
  GLint ok = 0;
  f->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    f->glDeleteShader(s);
    return 0;
  }
  return s;
}

} // namespace

// Releasing here would be too late: the derived part is already gone, so the virtual
// ReleaseResources could not reach it. The derived destructor calls Release instead.
TDXAbstractShader::~TDXAbstractShader() = default;

// The order matters: both stages and the layout must exist before linking, and CreateResources
// queries the linked program. A failure after the device is stored releases what was built and
// then throws, so no half-made shader remains.
void TDXAbstractShader::Create(QOpenGLFunctions_3_3_Core *device) {
  const auto failed = [this] {
    Release();
    throw std::runtime_error("Failed to initialize shader(s).");
  };
  if (!device)
    throw std::runtime_error("Failed to initialize shader(s).");
  // Stored before the first GL object is made, because Release does nothing without a device.
  FDevice = device;
  FVS = Compile(device, GL_VERTEX_SHADER, VertexSource());
  if (!FVS)
    failed();
  FPS = Compile(device, GL_FRAGMENT_SHADER, PixelSource());
  if (!FPS)
    failed();
  if (DefineLayout() != S_OK)
    failed();
  FInputLayout = device->glCreateProgram();
  if (!FInputLayout)
    failed();
  device->glAttachShader(FInputLayout, FVS);
  device->glAttachShader(FInputLayout, FPS);
  // Attribute locations take effect at the next link, so they are bound before glLinkProgram. They
  // agree with the locations written in the vertex shader, 0 for position and 1 for colour.
  for (int i = 0; i < FLayoutCount; ++i)
    device->glBindAttribLocation(FInputLayout, GLuint(i), FLayoutArray[std::size_t(i)].SemanticName);
  device->glLinkProgram(FInputLayout);
  GLint ok = 0;
  device->glGetProgramiv(FInputLayout, GL_LINK_STATUS, &ok);
  if (!ok)
    failed();
  if (CreateResources() != S_OK)
    failed();
}

// Needs the device's context current. Clearing FDevice at the end makes a second call harmless.
void TDXAbstractShader::Release() {
  if (!FDevice)
    return;
  ReleaseResources();
  if (FInputLayout)
    FDevice->glDeleteProgram(FInputLayout);
  if (FVS)
    FDevice->glDeleteShader(FVS);
  if (FPS)
    FDevice->glDeleteShader(FPS);
  FInputLayout = FVS = FPS = 0;
  FDevice = nullptr;
}

HRESULT TDXAbstractShader::Activate(QOpenGLFunctions_3_3_Core *context) {
  if (!context || !FInputLayout)
    return E_FAIL;
  context->glUseProgram(FInputLayout);
  return S_OK;
}

// Describes the buffer bound to GL_ARRAY_BUFFER and records it in the bound vertex array, so both
// must be bound first, as CreateVertexBuffer does.
void TDXAbstractShader::ApplyLayout() {
  if (!FDevice)
    return;
  GLsizei stride = 0;
  // The stride is the furthest end of an element: position ends at 12 bytes and colour at 12 + 4 ·
  // 4 = 28, so a vertex takes 28 bytes without padding at its end.
  for (const TInputElement &e : FLayoutArray)
    stride = std::max<GLsizei>(stride, GLsizei(e.AlignedByteOffset + uint32_t(e.Components) * 4));
  for (int i = 0; i < FLayoutCount; ++i) {
    const TInputElement &e = FLayoutArray[std::size_t(i)];
    FDevice->glEnableVertexAttribArray(GLuint(i));
    FDevice->glVertexAttribPointer(GLuint(i), e.Components, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<const void *>(std::uintptr_t(e.AlignedByteOffset)));
  }
}

// Must run while this class's ReleaseResources can still be called, or the matrix buffer would not
// be deleted.
TDXColorShader::~TDXColorShader() { Release(); }

HRESULT TDXColorShader::DefineLayout() {
  FLayoutArray = {{"POSITION", 0, 3, 0}, {"COLOR", 0, 4, 12}};
  FLayoutCount = int(FLayoutArray.size());
  return S_OK;
}

// On failure the buffer may already exist; Create then calls Release, which frees it.
HRESULT TDXColorShader::CreateResources() {
  FDevice->glGenBuffers(1, &FConstantBuffer);
  if (!FConstantBuffer)
    return E_FAIL;
  FDevice->glBindBuffer(GL_UNIFORM_BUFFER, FConstantBuffer);
  FDevice->glBufferData(GL_UNIFORM_BUFFER, MatrixBufferBytes, nullptr, GL_DYNAMIC_DRAW);
  FDevice->glBindBuffer(GL_UNIFORM_BUFFER, 0);
  const GLuint block = FDevice->glGetUniformBlockIndex(FInputLayout, "MatrixBuffer");
  if (block == GL_INVALID_INDEX)
    return E_FAIL;
  GLint size = 0;
  FDevice->glGetActiveUniformBlockiv(FInputLayout, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  // Three std140 mat4 take 3 · 64 = 192 bytes. A different size would mean that SetMatrices writes
  // to the wrong offsets.
  if (size != MatrixBufferBytes)
    return E_FAIL;
  // Binding point 0 must match the one SetMatrices binds the buffer to.
  FDevice->glUniformBlockBinding(FInputLayout, block, 0);
  return FDevice->glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT TDXColorShader::ReleaseResources() {
  if (FDevice && FConstantBuffer)
    FDevice->glDeleteBuffers(1, &FConstantBuffer);
  FConstantBuffer = 0;
  return S_OK;
}

const char *TDXColorShader::VertexSource() const { return VERTEXSHADERS3D; }
const char *TDXColorShader::PixelSource() const { return PIXELSHADERS3D; }

// Takes effect for later draws until the next call. Without a created buffer, or when mapping
// fails, the old matrices stay and E_FAIL is returned.
HRESULT TDXColorShader::SetMatrices(QOpenGLFunctions_3_3_Core *context, const TMatrix4 &model, const TMatrix4 &view,
                                    const TMatrix4 &projection) {
  if (!context || !FConstantBuffer)
    return E_FAIL;
  context->glBindBuffer(GL_UNIFORM_BUFFER, FConstantBuffer);
  // The whole block is rewritten, so its old contents can be discarded, which lets the driver
  // avoid waiting for draws still using them.
  void *p = context->glMapBufferRange(GL_UNIFORM_BUFFER, 0, MatrixBufferBytes,
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!p) {
    context->glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return E_FAIL;
  }
  auto *bytes = static_cast<unsigned char *>(p);
  // The order follows the uniform block: projection at byte 0, view at 64, model at 128.
  const TMatrix4 mats[3] = {projection.Transposed(), view.Transposed(), model.Transposed()};
  for (int i = 0; i < 3; ++i)
    std::memcpy(bytes + 64 * i, mats[i].m, 64);
  context->glUnmapBuffer(GL_UNIFORM_BUFFER);
  context->glBindBufferBase(GL_UNIFORM_BUFFER, 0, FConstantBuffer);
  return S_OK;
}

} // namespace velmora::visual
