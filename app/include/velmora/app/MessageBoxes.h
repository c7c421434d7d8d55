// Aims: the program's message boxes with the house rules: information boxes have one OK button,
// warnings and errors a single Cancel button, confirmations Yes and Cancel; a box that is closed
// counts as Cancel. Tests replace the box with an answer of their own.
// User-interface thread only.
#pragma once

#include <QMessageBox>
#include <functional>

namespace velmora {

enum class TMsgDlgType { Information, Warning, Error, Confirmation };

// Shows the box; `buttons` overrides the type's usual buttons when not NoButton.
QMessageBox::StandardButton MessageDlg(QWidget *parent, TMsgDlgType type, const QString &text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::NoButton);

using TMessageDlgHandler = std::function<QMessageBox::StandardButton(TMsgDlgType, const QString &, QMessageBox::StandardButtons)>;
// Replaces the box (an empty handler restores it); returns the previous handler.
TMessageDlgHandler SetMessageDlgHandlerForTesting(TMessageDlgHandler handler);

} // namespace velmora
