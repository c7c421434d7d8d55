// Aims: showing message boxes with the program's fixed button sets, or handing them to a hook.
#include "velmora/panels/MessageBoxes.h"

#include <QApplication>

namespace velmora::panels {

namespace {

// Holds the one hook shared by all message boxes. As a local static it is built at the first call,
// so it can be used at any point of the start-up.
TMessageBoxHook &Hook() {
  static TMessageBoxHook hook;
  return hook;
}

QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
  case TMessageKind::Information:
    return QMessageBox::Information;
  case TMessageKind::Warning:
    return QMessageBox::Warning;
  case TMessageKind::Error:
    return QMessageBox::Critical;
  case TMessageKind::Confirmation:
    return QMessageBox::Question;
  }
  // Reached only by a value outside the enumeration, since each kind returns above.
  return QMessageBox::NoIcon;
}

QString TitleOf(TMessageKind kind) {
  switch (kind) {
  case TMessageKind::Information:
    return QStringLiteral("Information");
  case TMessageKind::Warning:
    return QStringLiteral("Warning");
  case TMessageKind::Error:
    return QStringLiteral("Error");
  case TMessageKind::Confirmation:
    return QStringLiteral("Confirm");
  }
  return {};
}

} // namespace

QMessageBox::StandardButtons MessageBoxButtons(TMessageKind kind) {
  switch (kind) {
  case TMessageKind::Information:
    return QMessageBox::Ok;
  case TMessageKind::Warning:
  case TMessageKind::Error:
    // Warnings and errors offer a single button, so Cancel is their only possible answer.
    return QMessageBox::Cancel;
  case TMessageKind::Confirmation:
    return QMessageBox::Yes | QMessageBox::Cancel;
  }
  return QMessageBox::Cancel;
}

// Returns the former hook so that a caller can put it back afterwards. Passing an empty hook
// brings the real boxes back.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
  TMessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

QMessageBox::StandardButton ShowMessageBox(QWidget *parent, TMessageKind kind, const QString &text) {
  const QMessageBox::StandardButtons buttons = MessageBoxButtons(kind);
  if (Hook()) {
    const QMessageBox::StandardButton answer = Hook()(kind, text, buttons);
    // A hook can only give an answer the box would have offered. Yes to an Information message,
    // which has just Ok, becomes Cancel, and so does no button at all.
    return (buttons & answer) ? answer : QMessageBox::Cancel;
  }
  QMessageBox box(IconOf(kind), TitleOf(kind), text, buttons, parent);
  // Information has no Cancel button, so Escape must map to Ok there. Closing the box by its frame
  // gives the same answer as Escape.
  box.setEscapeButton(kind == TMessageKind::Information ? QMessageBox::Ok : QMessageBox::Cancel);
  const int answer = box.exec();
  const auto chosen = static_cast<QMessageBox::StandardButton>(answer);
  // Whatever isn't Yes counts as a refusal, so callers can test for Yes alone.
  if (kind == TMessageKind::Confirmation && chosen != QMessageBox::Yes)
    return QMessageBox::Cancel;
  return chosen;
}

QMessageBox::StandardButton ShowMessageBox(QWidget *parent, const TRoutingMessage &message) {
  // Goes through the overload above, so an installed hook sees routing messages too. The text is
  // read as UTF-8.
  return ShowMessageBox(parent, message.Kind, QString::fromStdString(message.Text));
}

} // namespace velmora::panels
