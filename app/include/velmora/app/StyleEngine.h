// Aims: the style engine: applies the platform look ("Windows") or a built-in style (palette,
// Fusion style and a small style sheet) to the whole application, and tells which is active.
// User-interface thread only; Init once, after the application object exists.
#pragma once

#include "velmora/app/Styles.h"

class QWidget;

namespace velmora {

class TStyleEngine {
public:
    // Remembers the platform look so that "Windows" can restore it.
    static void Init();
    // Applies the style of that name. An unknown name keeps the current look and, with
    // showError, shows an error box.
    static bool Apply(const QString &name, bool showError, QWidget *parent = nullptr);
    static QString ActiveStyleName();
    // True when a style other than the platform look is active.
    static bool Enabled();
    static TStyleColors ActiveColors();
    // The platform look's colours (window, button face, button shadow ...).
    static QPalette PlatformPalette();
};

// Whether the window colour of the active style (or of the platform) is light.
bool IsLightWindowColor();

} // namespace velmora
