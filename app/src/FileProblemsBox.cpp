// Aims: the message box that tells the file problems (see FileProblems.h).
#include "velmora/app/FileProblems.h"
#include "velmora/app/MessageBoxes.h"

namespace velmora {

void ShowFileProblems(QWidget *parent)
{
    const QStringList problems = TakeFileProblems();
    if (problems.isEmpty()) return;
    MessageDlg(parent, TMsgDlgType::Warning, problems.join(QStringLiteral("\n\n")));
}

} // namespace velmora
