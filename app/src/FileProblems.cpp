// Aims: the record of file problems (see FileProblems.h).
#include "velmora/app/FileProblems.h"

#include <QDebug>
#include <QSet>

namespace velmora {

namespace {
// Keeps problem texts for the whole run: a repeated text is dropped even after it was taken, while
// taking hands over the waiting texts in the order reported and empties that list.
struct Record {
    QSet<QString> known;
    QStringList untold;
};
Record &TheRecord()
{
    static Record r;
    return r;
}
} // namespace

void ReportFileProblem(const QString &text)
{
    Record &r = TheRecord();
    if (r.known.contains(text)) return;
    r.known.insert(text);
    r.untold << text;
    qWarning().noquote() << text;
}

QStringList TakeFileProblems()
{
    QStringList untold;
    untold.swap(TheRecord().untold);
    return untold;
}

} // namespace velmora
