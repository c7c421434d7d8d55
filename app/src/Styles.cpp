// Aims: the palettes of the built-in styles.
#include "velmora/app/Styles.h"

namespace velmora {

namespace {

// Holds the table of built-in styles and derives complete palettes, style sheets and grid colours
// from it. Each entry gives five colours and a dark flag, from which Make fills in the remaining
// fields of a definition. Palette, StyleSheet and Colors then compute their in-between shades by
// mixing or brightening those fields. Lookups by name and the list of names both read the same
// table.
TStyleDef Make(const char *name, bool dark, QRgb window, QRgb text, QRgb base, QRgb button, QRgb highlight)
{
    TStyleDef d;
    d.Name = QString::fromUtf8(name);
    d.Dark = dark;
    // QColor(QRgb) ignores the alpha bits and yields an opaque colour, which is why the table can
    // give plain 0xRRGGBB values.
    d.Window = QColor(window);
    d.WindowText = QColor(text);
    d.Base = QColor(base);
    // Shifts alternate rows slightly towards the middle: a dark base of 30 per channel rises to
    // about 34, a white one falls to about 245.
    d.AlternateBase = dark ? d.Base.lighter(115) : d.Base.darker(104);
    d.Text = QColor(text);
    d.Button = QColor(button);
    d.ButtonText = QColor(text);
    d.Highlight = QColor(highlight);
    d.HighlightedText = QColor(0xFFFFFF);
    d.Link = dark ? QColor(highlight).lighter(140) : QColor(highlight).darker(110);
    return d;
}

// Blends linearly per channel: t = 0 gives a, t = 1 gives b. Alpha is not carried over, so the
// result is opaque.
QColor Mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

} // namespace

TStyleColors TStyleDef::Colors() const
{
    // The grid colour lies 30 percent of the way from window to text. For "Windows10", 240 and 0
    // give 240 * 0.7 = 168 per channel.
    return {Window, Mix(Window, WindowText, 0.3), Base};
}

QPalette TStyleDef::Palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, Window);
    p.setColor(QPalette::WindowText, WindowText);
    p.setColor(QPalette::Base, Base);
    p.setColor(QPalette::AlternateBase, AlternateBase);
    p.setColor(QPalette::ToolTipBase, Base);
    p.setColor(QPalette::ToolTipText, Text);
    p.setColor(QPalette::PlaceholderText, Mix(Base, Text, 0.5));
    p.setColor(QPalette::Text, Text);
    p.setColor(QPalette::Button, Button);
    p.setColor(QPalette::ButtonText, ButtonText);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, Highlight);
    p.setColor(QPalette::HighlightedText, HighlightedText);
    p.setColor(QPalette::Link, Link);
    // lighter() stops at white: a button face of 225 passes 255 at both 120 and 150 percent, so
    // Light and Midlight coincide there.
    p.setColor(QPalette::Light, Button.lighter(150));
    p.setColor(QPalette::Midlight, Button.lighter(120));
    p.setColor(QPalette::Mid, Mix(Button, WindowText, 0.25));
    p.setColor(QPalette::Dark, Mix(Button, QColor(Qt::black), 0.4));
    p.setColor(QPalette::Shadow, QColor(Qt::black));
    // setColor without a group writes all colour groups, so the disabled colours have to be set
    // after the general ones or they would be overwritten.
    const QColor disabled = Mix(Window, WindowText, 0.45);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    // Disabled fields take the window colour and so blend into their surroundings.
    p.setColor(QPalette::Disabled, QPalette::Base, Window);
    return p;
}

QString TStyleDef::StyleSheet() const
{
    // Buttons with a soft vertical gradient and group frames in the grid colour; everything else
    // comes from the palette.
    const QColor top = Dark ? Button.lighter(125) : Button.lighter(108);
    const QColor bottom = Dark ? Button.darker(110) : Button.darker(106);
    const QColor frame = Colors().scGrid;
    // The markers are replaced in one pass, and %2 serves twice, as the lower gradient end and as
    // the pressed face. The last argument repeats the 0.45 mix that Palette uses for disabled
    // text; change both together.
    return QStringLiteral(
               "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);"
               " border: 1px solid %3; border-radius: 3px; padding: 3px 10px; color: %4; }"
               "QPushButton:hover { border-color: %5; }"
               "QPushButton:pressed { background: %2; }"
               "QPushButton:disabled { color: %6; }")
        .arg(top.name(), bottom.name(), frame.name(), ButtonText.name(), Highlight.name(),
             Mix(Window, WindowText, 0.45).name());
}

// Built on the first call and kept for the life of the program, so the reference stays valid.
// Nothing sorts the entries: StyleNames returns them in the order written here.
const QList<TStyleDef> &BuiltInStyles()
{
    static const QList<TStyleDef> styles = {
        Make("Aqua Light Slate", false, 0xD9DEE4, 0x1E2530, 0xF5F7FA, 0xE3E7EC, 0x3A7BD5),
        Make("Glossy", true, 0x2B2B2B, 0xE6E6E6, 0x1E1E1E, 0x3A3A3A, 0x4A90D9),
        Make("Glow", true, 0x1F2326, 0xDADADA, 0x16191B, 0x2C3135, 0x00A0E0),
        Make("Iceberg Classico", false, 0xE8EEF3, 0x1B2A38, 0xFFFFFF, 0xDCE4EB, 0x5B8DB8),
        Make("Lavender Classico", false, 0xE6E2EE, 0x2A2238, 0xFBFAFD, 0xDCD6E8, 0x8A6FB5),
        Make("Sky", false, 0xDCEBF7, 0x10263A, 0xFFFFFF, 0xCFE3F3, 0x2F8FD8),
        Make("Slate Classico", false, 0xC9CED6, 0x1A1E24, 0xEEF0F3, 0xBFC5CE, 0x5A6B82),
        Make("Tablet Dark", true, 0x262A30, 0xE8E8E8, 0x1B1E22, 0x333840, 0x2D89EF),
        Make("Tablet Light", false, 0xF4F4F4, 0x202020, 0xFFFFFF, 0xE8E8E8, 0x2D89EF),
        Make("Windows10", false, 0xF0F0F0, 0x000000, 0xFFFFFF, 0xE1E1E1, 0x0078D7),
        Make("Windows10 Blue", true, 0x1E3A5F, 0xF2F6FA, 0x162C48, 0x28507F, 0x3E8EDE),
        Make("Windows10 Dark", true, 0x202020, 0xF0F0F0, 0x191919, 0x333333, 0x0078D7),
        Make("Windows10 Green", true, 0x1E4D2B, 0xF0F5F1, 0x163A20, 0x286638, 0x3FA45B),
        Make("Windows10 Purple", true, 0x3B2350, 0xF4F0F7, 0x2D1A3D, 0x4E2F6A, 0x9B59B6),
        Make("Windows10 SlateGray", true, 0x3A4450, 0xF0F2F4, 0x2C343D, 0x4A5666, 0x6C8EBF),
    };
    return styles;
}

// Ignores case and returns a copy, so changing the result does not touch the table. An empty
// optional means that no entry has this name.
std::optional<TStyleDef> FindBuiltInStyle(const QString &name)
{
    for (const auto &s : BuiltInStyles())
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return s;
    return std::nullopt;
}

QStringList StyleNames()
{
    // The platform style comes first, so a position in this list is one higher than in
    // BuiltInStyles: "Aqua Light Slate" is at 1.
    QStringList r{PlatformStyleName};
    for (const auto &s : BuiltInStyles()) r << s.Name;
    return r;
}

} // namespace velmora
