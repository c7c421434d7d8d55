// Aims: the spectrum view's shaders. TDXAbstractShader compiles the program's two built-in
// shaders (vertex: position through the model, view and projection matrices, colour passed on;
// fragment: the interpolated colour), declares the vertex layout and applies it to vertex arrays;
// TDXColorShader adds the 192-byte matrix block and uploads the three matrices. A current GL
// context is needed for every call.
#pragma once

#include "velmora/visual/TDXRenderer.h"

#include <vector>

namespace velmora::visual {

// One vertex attribute: semantic name and index, float count, byte offset in the vertex.
struct TInputElement {
  const char *SemanticName;
  uint32_t SemanticIndex;
  int Components;
  uint32_t AlignedByteOffset;
};

class TDXAbstractShader {
public:
  virtual ~TDXAbstractShader();
  // Compiles and links the shaders, defines the layout and creates the resources. Raises
  // "Failed to initialize shader(s)." on failure.
  void Create(QOpenGLFunctions_3_3_Core *device);
  // Makes the shader program current.
  HRESULT Activate(QOpenGLFunctions_3_3_Core *context);
  // Applies the layout to the vertex array and buffer bound now.
  void ApplyLayout();
  const std::vector<TInputElement> &LayoutArray() const { return FLayoutArray; }
  int LayoutCount() const { return FLayoutCount; }
  uint32_t Program() const { return FInputLayout; }
  // Forgets the GL objects without releasing them (their context is gone or not current).
  void Abandon() { FDevice = nullptr; }

protected:
  virtual HRESULT DefineLayout() { return E_NOTIMPL; }
  virtual HRESULT CreateResources() { return S_OK; }
  virtual HRESULT ReleaseResources() { return S_OK; }
  virtual const char *VertexSource() const = 0;
  virtual const char *PixelSource() const = 0;
  void Release();

  QOpenGLFunctions_3_3_Core *FDevice = nullptr;
  uint32_t FInputLayout = 0; // the linked program, which carries the attribute bindings
  uint32_t FVS = 0;
  uint32_t FPS = 0;
  std::vector<TInputElement> FLayoutArray;
  int FLayoutCount = 0;
};

class TDXColorShader : public TDXAbstractShader {
public:
  ~TDXColorShader() override;
  // Uploads the matrices (transposed) into the matrix block at 0 (projection), 64 (view) and
  // 128 (model) and binds it to binding point 0.
  HRESULT SetMatrices(QOpenGLFunctions_3_3_Core *context, const TMatrix4 &model, const TMatrix4 &view,
                      const TMatrix4 &projection);
  uint32_t ConstantBuffer() const { return FConstantBuffer; }
  static constexpr int MatrixBufferBytes = 192;

protected:
  HRESULT DefineLayout() override;
  HRESULT CreateResources() override;
  HRESULT ReleaseResources() override;
  const char *VertexSource() const override;
  const char *PixelSource() const override;

private:
  uint32_t FConstantBuffer = 0;
};

} // namespace velmora::visual
