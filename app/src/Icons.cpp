// Aims: icon and picture loading through FreeImage.
#include "velmora/app/Icons.h"

#include "velmora/qt/FreeImage.h"

#include <QFile>

// The artwork is compiled into this static library; its registration has to be pulled in
// explicitly, or the linker drops it.
static void InitIconResources()
{
    // The macro declares an external function, so it must expand outside any namespace; that is
    // why this wrapper sits at global scope.
    Q_INIT_RESOURCE(icons);
}

namespace velmora {

QByteArray ResourceData(const QString &name)
{
    // The static's initializer runs once, on the first call, so the artwork is registered before
    // any ":/icons/" path is opened.
    static const bool registered = (InitIconResources(), true);
    (void)registered;
    QFile f(QStringLiteral(":/icons/%1.png").arg(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool AddResourceIcon(const QString &name, TImageList &list, int /*sourceSize*/)
{
    auto *fi = qt::FreeImageLib::Instance();
    if (!fi) return false;
    // A name without artwork arrives here as empty bytes; only the decoded result is checked.
    const QImage img = fi->DecodeRescaled(ResourceData(name), QSize(list.Width, list.Height));
    if (img.isNull()) return false;
    QPixmap pm = QPixmap::fromImage(img);
    // Width and Height count device pixels: 32 at a ratio of 2 draws as 16 logical units.
    pm.setDevicePixelRatio(list.DevicePixelRatio);
    list.Items.push_back(pm);
    return true;
}

QIcon GetResourceIconHandle(const QString &name, int sourceSize, int size, qreal devicePixelRatio)
{
    TImageList tmp;
    tmp.Width = tmp.Height = size;
    tmp.DevicePixelRatio = devicePixelRatio;
    if (!AddResourceIcon(name, tmp, sourceSize)) return {};
    // Success means exactly one pixmap was appended, so first() has an element.
    return QIcon(tmp.Items.first());
}

bool AddResourcePng(TImageList &collection, const QString &name, int width, int height)
{
    auto *fi = qt::FreeImageLib::Instance();
    if (!fi) return false;
    const QByteArray png = fi->DecodeRescaledToPng(ResourceData(name), QSize(width, height));
    QPixmap pm;
    // Returning before the append leaves the collection unchanged on failure.
    if (png.isEmpty() || !pm.loadFromData(png, "PNG")) return false;
    pm.setDevicePixelRatio(collection.DevicePixelRatio);
    collection.Items.push_back(pm);
    return true;
}

} // namespace velmora
