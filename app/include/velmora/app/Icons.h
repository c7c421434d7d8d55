// Aims: the program's icons and pictures: our own artwork in Qt resources (":/icons/<NAME>.png",
// 256 × 256), decoded and resampled with FreeImage's Lanczos-3 filter. Without FreeImage every
// picture is skipped silently and the lists stay empty.
//
// Sizes in an image list are device pixels (size × DisplayScalingDPI ÷ 96); the pixmaps carry
// the matching device pixel ratio so that they show at their design size.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

namespace velmora {

struct TImageList {
    int Width = 16, Height = 16;   // device pixels
    qreal DevicePixelRatio = 1.0;
    QList<QPixmap> Items;
    void Clear() { Items.clear(); }
    int Count() const { return int(Items.size()); }
};

// The artwork file of a resource name (e.g. "RECORD"), empty when there is none.
QByteArray ResourceData(const QString &name);
// One icon into the list, resampled to the list's size. False (and nothing added) on failure;
// the source size is the frame asked for, which our single-frame artwork serves from its one frame.
bool AddResourceIcon(const QString &name, TImageList &list, int sourceSize);
// An icon of the given square size (device pixels); a null icon on failure.
QIcon GetResourceIconHandle(const QString &name, int sourceSize, int size, qreal devicePixelRatio = 1.0);
// A picture at exactly width × height, decoded and encoded again as uncompressed PNG, added
// to the collection; true when it was added.
bool AddResourcePng(TImageList &collection, const QString &name, int width, int height);

} // namespace velmora
