// Aims: the run-time binding of FreeImage: memory stream → detected format → bitmap → Lanczos-3
// rescale → 32 bits → QImage or PNG bytes. Only plain C entry points are used; every bitmap a
// call returns is unloaded here.
#include "velmora/qt/FreeImage.h"

#include <dlfcn.h>
#include <cstring>
#include <memory>

namespace velmora::qt {

namespace {
// The library's types and constants used here.
using FIBITMAP = void;
using FIMEMORY = void;
using FIF = int;
// Loads the image library on first use and decodes pictures through a table of its C functions.
// Instance() fills the table completely or gives no object at all, so the decoding methods call
// through it without checking pointers. Both public decoders get a 32-bit bitmap from
// DecodeBitmap(), copy its content into a Qt type and unload it. The library object, the flag for
// a load already tried and the file name are function-local statics that ReloadForTesting() resets
// together.
constexpr FIF FIF_UNKNOWN = -1;
constexpr FIF FIF_PNG = 13;
constexpr int FILTER_LANCZOS3 = 5;
constexpr int PNG_Z_NO_COMPRESSION = 0x0800;
} // namespace

// Bind() casts the looked-up addresses to these pointer types without any check, so each signature
// must match the library's C declaration.
struct FreeImageLib::Api {
    FIMEMORY *(*OpenMemory)(unsigned char *, unsigned) = nullptr;
    void (*CloseMemory)(FIMEMORY *) = nullptr;
    FIF (*GetFileTypeFromMemory)(FIMEMORY *, int) = nullptr;
    FIBITMAP *(*LoadFromMemory)(FIF, FIMEMORY *, int) = nullptr;
    void (*Unload)(FIBITMAP *) = nullptr;
    unsigned (*GetWidth)(FIBITMAP *) = nullptr;
    unsigned (*GetHeight)(FIBITMAP *) = nullptr;
    unsigned (*GetBPP)(FIBITMAP *) = nullptr;
    unsigned (*GetPitch)(FIBITMAP *) = nullptr;
    unsigned char *(*GetBits)(FIBITMAP *) = nullptr;
    FIBITMAP *(*Rescale)(FIBITMAP *, int, int, int) = nullptr;
    FIBITMAP *(*ConvertTo32Bits)(FIBITMAP *) = nullptr;
    int (*SaveToMemory)(FIF, FIBITMAP *, FIMEMORY *, int) = nullptr;
    int (*AcquireMemory)(FIMEMORY *, unsigned char **, unsigned *) = nullptr;
};

namespace {
std::unique_ptr<FreeImageLib> &Slot()
{
    static std::unique_ptr<FreeImageLib> lib;
    return lib;
}
// Tells "not tried yet" from "tried and failed": after a failure Instance() keeps returning null
// without calling dlopen() again.
bool &Tried()
{
    static bool tried = false;
    return tried;
}
const char *&SoName()
{
    static const char *name = "libfreeimage.so.3";
    return name;
}

template <typename T> bool Bind(void *h, T &fn, const char *name)
{
    fn = reinterpret_cast<T>(dlsym(h, name));
    return fn != nullptr;
}
} // namespace

// Frees only the function table; FHandle is not closed.
FreeImageLib::~FreeImageLib() { delete FApi; }

FreeImageLib *FreeImageLib::Instance()
{
    if (Tried()) return Slot().get();
    Tried() = true;
    if (!SoName() || !*SoName()) return nullptr;
    // RTLD_NOW makes unresolved symbols fail here, where it can be handled, and not at a later
    // call.
    void *h = dlopen(SoName(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    auto *api = new Api;
    // The chain stops at the first missing function; the half-filled table is then discarded.
    const bool ok = Bind(h, api->OpenMemory, "FreeImage_OpenMemory") && Bind(h, api->CloseMemory, "FreeImage_CloseMemory") &&
                    Bind(h, api->GetFileTypeFromMemory, "FreeImage_GetFileTypeFromMemory") &&
                    Bind(h, api->LoadFromMemory, "FreeImage_LoadFromMemory") && Bind(h, api->Unload, "FreeImage_Unload") &&
                    Bind(h, api->GetWidth, "FreeImage_GetWidth") && Bind(h, api->GetHeight, "FreeImage_GetHeight") &&
                    Bind(h, api->GetBPP, "FreeImage_GetBPP") && Bind(h, api->GetPitch, "FreeImage_GetPitch") &&
                    Bind(h, api->GetBits, "FreeImage_GetBits") && Bind(h, api->Rescale, "FreeImage_Rescale") &&
                    Bind(h, api->ConvertTo32Bits, "FreeImage_ConvertTo32Bits") &&
                    Bind(h, api->SaveToMemory, "FreeImage_SaveToMemory") && Bind(h, api->AcquireMemory, "FreeImage_AcquireMemory");
    if (!ok) {
        delete api;
        dlclose(h);
        return nullptr;
    }
    Slot().reset(new FreeImageLib);
    Slot()->FHandle = h;
    Slot()->FApi = api;
    return Slot().get();
}

// Pointers obtained from Instance() earlier are invalid after this. The name is kept as a pointer,
// not copied, so it must outlive the next Instance() call; null or an empty name makes that call
// return null.
void FreeImageLib::ReloadForTesting(const char *soname)
{
    Slot().reset(); // the library itself stays mapped; it is harmless and may be in use
    Tried() = false;
    SoName() = soname;
}

// Returns a bitmap that the caller must unload, or null. The memory stream reads fileData in
// place, so the data must stay alive until CloseMemory().
void *FreeImageLib::DecodeBitmap(const QByteArray &fileData, QSize size) const
{
    if (fileData.isEmpty()) return nullptr;
    const Api &a = *FApi;
    FIMEMORY *mem = a.OpenMemory(reinterpret_cast<unsigned char *>(const_cast<char *>(fileData.constData())), unsigned(fileData.size()));
    if (!mem) return nullptr;
    FIBITMAP *result = nullptr;
    const FIF fif = a.GetFileTypeFromMemory(mem, 0);
    if (fif != FIF_UNKNOWN) {
        if (FIBITMAP *bmp = a.LoadFromMemory(fif, mem, 0)) {
            // bits32 may be the same bitmap as bmp, which is why the unloads below compare the two
            // pointers.
            FIBITMAP *bits32 = a.GetBPP(bmp) == 32 ? bmp : a.ConvertTo32Bits(bmp);
            // Rescaling is skipped for an invalid or empty size and when the bitmap already has
            // the wanted size.
            if (bits32 && size.isValid() && size.width() > 0 && size.height() > 0 &&
                (int(a.GetWidth(bits32)) != size.width() || int(a.GetHeight(bits32)) != size.height())) {
                FIBITMAP *scaled = a.Rescale(bits32, size.width(), size.height(), FILTER_LANCZOS3);
                if (bits32 != bmp) a.Unload(bits32);
                bits32 = scaled;
            }
            // For a 24-bit picture that is rescaled, the converted copy was unloaded above and the
            // original goes here, leaving the scaled bitmap. If converting or rescaling failed,
            // bits32 is null, so the original is still unloaded and the result is null.
            if (bits32 != bmp) a.Unload(bmp);
            result = bits32;
        }
    }
    a.CloseMemory(mem);
    return result;
}

QImage FreeImageLib::DecodeRescaled(const QByteArray &fileData, QSize size) const
{
    FIBITMAP *bmp = DecodeBitmap(fileData, size);
    if (!bmp) return {};
    const Api &a = *FApi;
    const int w = int(a.GetWidth(bmp)), h = int(a.GetHeight(bmp));
    // Bytes from one source row to the next, which can exceed the w * 4 bytes copied per row. With
    // h = 3, image row 0 comes from offset 2 * pitch.
    const unsigned pitch = a.GetPitch(bmp);
    const unsigned char *bits = a.GetBits(bmp);
    QImage img(w, h, QImage::Format_ARGB32);
    if (bits && !img.isNull() && a.GetBPP(bmp) == 32) {
        // FreeImage rows run bottom-up in BGRA order, which is ARGB32 on a little-endian machine.
        for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), bits + size_t(h - 1 - y) * pitch, size_t(w) * 4);
    } else {
        img = QImage();
    }
    a.Unload(bmp);
    return img;
}

QByteArray FreeImageLib::DecodeRescaledToPng(const QByteArray &fileData, QSize size) const
{
    FIBITMAP *bmp = DecodeBitmap(fileData, size);
    if (!bmp) return {};
    const Api &a = *FApi;
    QByteArray out;
    // Without a buffer the library creates a stream of its own that grows as it is written.
    if (FIMEMORY *mem = a.OpenMemory(nullptr, 0)) {
        if (a.SaveToMemory(FIF_PNG, bmp, mem, PNG_Z_NO_COMPRESSION)) {
            unsigned char *data = nullptr;
            unsigned len = 0;
            // The acquired pointer refers to the stream's own buffer, so the bytes are copied
            // before CloseMemory() frees it.
            if (a.AcquireMemory(mem, &data, &len) && data) out = QByteArray(reinterpret_cast<const char *>(data), int(len));
        }
        a.CloseMemory(mem);
    }
    a.Unload(bmp);
    return out;
}

} // namespace velmora::qt
