// Aims: the message boxes.
#include "velmora/app/MessageBoxes.h"

#include <cstdio>

namespace velmora {

namespace {
// Shows a modal message box of one of four kinds and returns the button chosen. MessageDlg fills
// in default buttons first, then passes the call to a replacement handler if one is set, and
// otherwise builds and runs a QMessageBox. The handler lives in a function-local static, which the
// setter and MessageDlg share.
TMessageDlgHandler &Handler()
{
    static TMessageDlgHandler h;
    return h;
}
} // namespace

// Returns the handler that was in place, so a test can put it back afterwards; passing an empty
// one brings the real boxes back.
TMessageDlgHandler SetMessageDlgHandlerForTesting(TMessageDlgHandler handler)
{
    TMessageDlgHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

QMessageBox::StandardButton MessageDlg(QWidget *parent, TMsgDlgType type, const QString &text, QMessageBox::StandardButtons buttons)
{
    // Runs before the handler is consulted, so a handler sees the filled-in set, for example Yes
    // and Cancel for a Confirmation.
    if (buttons == QMessageBox::NoButton) {
        switch (type) {
        case TMsgDlgType::Information: buttons = QMessageBox::Ok; break;
        case TMsgDlgType::Warning:
        case TMsgDlgType::Error: buttons = QMessageBox::Cancel; break;
        case TMsgDlgType::Confirmation: buttons = QMessageBox::Yes | QMessageBox::Cancel; break;
        }
    }
    if (Handler()) return Handler()(type, text, buttons);

    QMessageBox::Icon icon = QMessageBox::Information;
    QString title = QStringLiteral("Information");
    switch (type) {
    case TMsgDlgType::Information: break;
    case TMsgDlgType::Warning: icon = QMessageBox::Warning; title = QStringLiteral("Warning"); break;
    case TMsgDlgType::Error: icon = QMessageBox::Critical; title = QStringLiteral("Error"); break;
    case TMsgDlgType::Confirmation: icon = QMessageBox::Question; title = QStringLiteral("Confirm"); break;
    }
    // For scripts and tests that run the program (see main.cpp): each box is announced on one line.
    if (qEnvironmentVariableIntValue("VELMORA_ANNOUNCE_SHOWN") == 1) {
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::printf("velmora: message box: %s: %s\n", qPrintable(title), line.toUtf8().constData());
        // exec() below blocks until the box closes; without the flush, a script reading through a
        // pipe could wait that long for the line.
        std::fflush(stdout);
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (buttons & QMessageBox::Cancel) box.setEscapeButton(QMessageBox::Cancel);
    const int r = box.exec();
    // Closing the box without a button counts as Cancel where there is one.
    if (box.clickedButton() == nullptr && (buttons & QMessageBox::Cancel)) return QMessageBox::Cancel;
    return QMessageBox::StandardButton(r);
}

} // namespace velmora
