// Aims: the desktop theme icons of the program, made from its own artwork at build time:
// velmora_theme_icons <output folder> writes <folder>/hicolor/<N>x<N>/apps/velmora.png for every
// size the desktop asks for and <folder>/hicolor/scalable/apps/velmora.svg. Exits non-zero when a
// file cannot be written.
#include "MainIconArtwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

constexpr int Sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString AppsFolder(const QString &root, const QString &size)
{
    const QString folder = root + QStringLiteral("/hicolor/") + size + QStringLiteral("/apps");
    return QDir().mkpath(folder) ? folder : QString();
}

bool WritePng(const QString &root, int size)
{
    const QString folder = AppsFolder(root, QStringLiteral("%1x%1").arg(size));
    if (folder.isEmpty()) return false;
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(size) / velmora::artwork::MainIconSize, qreal(size) / velmora::artwork::MainIconSize);
    velmora::artwork::DrawMainIcon(p);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32).save(folder + QStringLiteral("/velmora.png"));
}

bool WriteSvg(const QString &root)
{
    const QString folder = AppsFolder(root, QStringLiteral("scalable"));
    if (folder.isEmpty()) return false;
    const int s = velmora::artwork::MainIconSize;
    QSvgGenerator svg;
    svg.setFileName(folder + QStringLiteral("/velmora.svg"));
    svg.setSize(QSize(s, s));
    svg.setViewBox(QRect(0, 0, s, s));
    svg.setTitle(QStringLiteral("Velmora"));
    svg.setDescription(QStringLiteral("The Velmora program icon"));
    QPainter p;
    if (!p.begin(&svg)) return false;
    velmora::artwork::DrawMainIcon(p);
    return p.end();
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing needs no display: the build may run without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_theme_icons <output folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = WriteSvg(root);
    for (int size : Sizes) ok = WritePng(root, size) && ok;
    if (!ok) std::fprintf(stderr, "velmora_theme_icons: cannot write the icons into %s\n", argv[1]);
    return ok ? 0 : 1;
}
