// Aims: the image decoder of the program's icons and pictures, FreeImage, loaded at run time
// (dlopen of "libfreeimage.so.3"). Without the library every call fails and the caller skips
// the picture; nothing else changes.
//
// User-interface thread only (loaded once, on first use, and kept until the process ends).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace velmora::qt {

class FreeImageLib {
public:
    // The library, loaded on first call; nullptr when it is missing or lacks a function.
    static FreeImageLib *Instance();
    ~FreeImageLib();

    // Decodes an image file held in memory (format detected from its content) into a 32-bit
    // image with alpha, resampled to exactly `size` (when valid) with the Lanczos-3 filter,
    // without keeping the aspect ratio. A null image when anything fails.
    QImage DecodeRescaled(const QByteArray &fileData, QSize size) const;
    // The same, then encoded again as PNG without compression.
    QByteArray DecodeRescaledToPng(const QByteArray &fileData, QSize size) const;

    // For tests: load from another file name (an empty name forgets the current library).
    static void ReloadForTesting(const char *soname);

private:
    FreeImageLib() = default;
    void *FHandle = nullptr;
    struct Api;
    Api *FApi = nullptr;
    void *DecodeBitmap(const QByteArray &fileData, QSize size) const;
};

} // namespace velmora::qt
