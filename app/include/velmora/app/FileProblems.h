// Aims: what Velmora could not keep: a data folder it cannot create, a settings or preset file it
// could not write, a file too large to read whole (and therefore never written back). Each
// problem is recorded where it happens and told to the user once per run: in one message box
// shortly after start (for what start-up met) and at shut-down (for what closing met).
// User-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velmora {

// Records a problem; the same text is recorded (and told) once.
void ReportFileProblem(const QString &text);
// The problems recorded and not told yet; they count as told from now on.
QStringList TakeFileProblems();
// Shows the problems not told yet in one warning box (nothing when there are none).
void ShowFileProblems(QWidget *parent);

} // namespace velmora
