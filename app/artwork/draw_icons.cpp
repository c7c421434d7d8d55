// Aims: draws the program's icon artwork (simple flat shapes) into 256 × 256 PNG files. Run by
// hand when the artwork changes: velmora_draw_icons <output folder>; the PNGs are kept in
// app/resources/icons/ and compiled into the program as Qt resources.
#include "MainIconArtwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// Pairs each output file name with a drawing function in one table, then runs every entry on a
// fresh transparent square and saves it as a PNG named after the entry. The shape helpers take
// colours or a state flag, so one outline serves several icons. Each drawing sets the pen or brush
// it needs, because every entry starts with a new painter and inherits nothing from the one
// before.
constexpr int S = 256;

QImage Canvas()
{
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the area around a shape would
    // hold garbage.
    img.fill(Qt::transparent);
    return img;
}

void Speaker(QPainter &p, QColor body, QColor waves, bool slash)
{
    QPainterPath path;
    path.moveTo(40, 100);
    path.lineTo(88, 100);
    path.lineTo(140, 52);
    path.lineTo(140, 204);
    path.lineTo(88, 156);
    path.lineTo(40, 156);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(waves, 14, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: starting
    // at -50° and spanning 100° gives a curve that bulges right, from -50° to +50°.
    p.drawArc(QRectF(120, 88, 64, 80), -50 * 16, 100 * 16);
    p.drawArc(QRectF(110, 60, 110, 136), -50 * 16, 100 * 16);
    if (slash) {
        // Drawn last, so that the bar lies over the finished shape.
        p.setPen(QPen(QColor(200, 40, 40), 18, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(40, 216, 216, 40);
    }
}

void Microphone(QPainter &p, QColor body, QColor stand, bool slash)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    // The radius 36 is half the width 72, which turns both ends into semicircles.
    p.drawRoundedRect(QRectF(92, 28, 72, 128), 36, 36);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(stand, 14, Qt::SolidLine, Qt::RoundCap));
    // From 180° another 180° anticlockwise is the lower half of the ellipse; its lowest point, 72
    // + 120 = 192, is where the stem begins.
    p.drawArc(QRectF(64, 72, 128, 120), 180 * 16, 180 * 16);
    p.drawLine(128, 192, 128, 224);
    p.drawLine(92, 226, 164, 226);
    if (slash) {
        p.setPen(QPen(QColor(200, 40, 40), 18, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(40, 216, 216, 40);
    }
}

void Arrow(QPainter &p, bool up)
{
    QPainterPath path;
    if (up) {
        path.moveTo(128, 36); path.lineTo(216, 132); path.lineTo(160, 132); path.lineTo(160, 220);
        path.lineTo(96, 220); path.lineTo(96, 132); path.lineTo(40, 132);
    } else {
        // The up arrow mirrored by y → 256 - y: the tip moves from 36 to 220 and the shoulders
        // from 132 to 124.
        path.moveTo(128, 220); path.lineTo(216, 124); path.lineTo(160, 124); path.lineTo(160, 36);
        path.lineTo(96, 36); path.lineTo(96, 124); path.lineTo(40, 124);
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 120, 200));
    p.drawPath(path);
}

void Switch(QPainter &p, bool on)
{
    // A pill-shaped two-state switch, drawn across the middle band of the square.
    const QRectF track(16, 80, 224, 96);
    p.setPen(QPen(QColor(0, 0, 0, 60), 4));
    p.setBrush(on ? QColor(46, 170, 90) : QColor(150, 150, 150));
    p.drawRoundedRect(track, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Centres the 80-wide knob on the track's rounded end: on gives x = 152 (centre 192), off
    // gives 24 (centre 64), leaving a margin of 8 either way.
    const qreal x = on ? 240 - 48 - 40 : 16 + 48 - 40;
    p.drawEllipse(QRectF(x, 88, 80, 80));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    const QColor grey(110, 116, 124), green(46, 170, 90), dark(60, 64, 70);
    // Some entries capture the colours above by reference, so the table must not outlive them.
    const std::vector<std::pair<const char *, std::function<void(QPainter &)>>> icons = {
        {"00MAINICON", [](QPainter &p) { velmora::artwork::DrawMainIcon(p); }},
        {"RECORD", [](QPainter &p) {
             p.setPen(Qt::NoPen);
             // The centre sits up and left of the disc's own (128, 128), which places the
             // highlight there; past the radius of 120 the end colour continues.
             QRadialGradient g(108, 100, 120);
             g.setColorAt(0, QColor(255, 110, 110));
             g.setColorAt(1, QColor(200, 20, 30));
             p.setBrush(g);
             p.drawEllipse(QRectF(28, 28, 200, 200));
         }},
        {"STOP", [&](QPainter &p) { p.setPen(Qt::NoPen); p.setBrush(dark); p.drawRoundedRect(QRectF(44, 44, 168, 168), 20, 20); }},
        {"PAUSE", [&](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(dark);
             p.drawRoundedRect(QRectF(56, 40, 52, 176), 12, 12);
             p.drawRoundedRect(QRectF(148, 40, 52, 176), 12, 12);
         }},
        {"SOUND", [&](QPainter &p) { Speaker(p, QColor(52, 120, 200), QColor(52, 120, 200), false); }},
        {"OUTPUT", [&](QPainter &p) { Speaker(p, grey, grey, false); }},
        {"INPUT", [&](QPainter &p) { Microphone(p, grey, grey, false); }},
        {"INPUTACTIVE", [&](QPainter &p) { Microphone(p, green, green.darker(130), false); }},
        {"OUTPUTACTIVE", [&](QPainter &p) { Speaker(p, green, green.darker(130), false); }},
        {"INPUTOFF", [&](QPainter &p) { Microphone(p, QColor(170, 174, 180), QColor(170, 174, 180), true); }},
        {"OUTPUTOFF", [&](QPainter &p) { Speaker(p, QColor(170, 174, 180), QColor(170, 174, 180), true); }},
        {"FLAG", [](QPainter &p) {
             p.setPen(QPen(QColor(80, 80, 80), 14, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(60, 32, 60, 228);
             QPainterPath path;
             path.moveTo(66, 40);
             // The lower edge is this same curve moved down by 96 and run backwards, so the cloth
             // keeps an even height.
             path.cubicTo(110, 20, 150, 70, 212, 44);
             path.lineTo(212, 140);
             path.cubicTo(150, 166, 110, 116, 66, 136);
             path.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(240, 160, 30));
             p.drawPath(path);
         }},
        {"OFF", [](QPainter &p) { Switch(p, false); }},
        {"ON", [](QPainter &p) { Switch(p, true); }},
        {"01ADD", [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(46, 170, 90));
             p.drawRoundedRect(QRectF(104, 32, 48, 192), 10, 10);
             p.drawRoundedRect(QRectF(32, 104, 192, 48), 10, 10);
         }},
        {"02REMOVE", [](QPainter &p) { p.setPen(Qt::NoPen); p.setBrush(QColor(210, 50, 50)); p.drawRoundedRect(QRectF(32, 104, 192, 48), 10, 10); }},
        {"03CLEAR", [](QPainter &p) {
             p.setPen(QPen(QColor(210, 50, 50), 40, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(60, 60, 196, 196);
             p.drawLine(196, 60, 60, 196);
         }},
        {"04UP", [](QPainter &p) { Arrow(p, true); }},
        {"05DOWN", [](QPainter &p) { Arrow(p, false); }},
    };
    for (const auto &[name, draw] : icons) {
        QImage img = Canvas();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        // The painter must let go of the image before it is converted and saved.
        p.end();
        // PNG stores straight alpha, hence the change from the premultiplied format used for
        // painting.
        img.convertToFormat(QImage::Format_ARGB32).save(out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    return 0;
}
