// Aims: the program's message boxes. Information boxes have one OK button, warnings and errors a
// single Cancel button, confirmations Yes and Cancel (closing one counts as Cancel). A hook can
// answer the boxes instead of showing them, so that tests drive handlers that ask questions.
//
// Threads: user-interface thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

#include "velmora/engine/Routing.h"

namespace velmora::panels {

// The buttons a box of that kind offers.
QMessageBox::StandardButtons MessageBoxButtons(TMessageKind kind);

// Answers a box instead of showing it; gets the kind, the text and the buttons offered.
using TMessageBoxHook =
    std::function<QMessageBox::StandardButton(TMessageKind, const QString &, QMessageBox::StandardButtons)>;

// Installs the hook (an empty function shows real boxes again); returns the previous one.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// Shows a box (or asks the hook) and returns the button chosen; a closed box gives Cancel.
QMessageBox::StandardButton ShowMessageBox(QWidget *parent, TMessageKind kind, const QString &text);
QMessageBox::StandardButton ShowMessageBox(QWidget *parent, const TRoutingMessage &message);

} // namespace velmora::panels
