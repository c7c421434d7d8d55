// Aims: the user-interface styles built into the program: fifteen named palettes (with the
// colours other parts read: scGenericBackground, scGrid, scWindow) and the platform's own look,
// "Windows". The style engine (StyleEngine.h) applies them to the application.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// The engine's name of the platform look; the settings dialog shows it as "Windows (default)".
inline const QString PlatformStyleName = QStringLiteral("Windows");

struct TStyleColors {
    QColor scGenericBackground; // panel and window background
    QColor scGrid;              // lines of grids and frames
    QColor scWindow;            // background of edits and lists
};

struct TStyleDef {
    QString Name;
    bool Dark = false;
    QColor Window, WindowText, Base, AlternateBase, Text, Button, ButtonText, Highlight, HighlightedText;
    QColor Link;
    TStyleColors Colors() const;
    QPalette Palette() const;
    QString StyleSheet() const;
};

// The built-in styles, in no particular order ("Windows" is not among them).
const QList<TStyleDef> &BuiltInStyles();
// The built-in style of that name (letter case ignored), if any.
std::optional<TStyleDef> FindBuiltInStyle(const QString &name);
// Every name the engine knows: the built-in styles and "Windows".
QStringList StyleNames();

} // namespace velmora
