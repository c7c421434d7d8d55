// Aims: the desktop opener.
#include "velmora/qt/Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace velmora::qt {

namespace {
// Sends each request either to a replacement opener or, when none is set, to the desktop through
// QDesktopServices.
TOpener &Current()
{
    static TOpener opener;
    return opener;
}
} // namespace

void OpenDocument(const QString &addressOrPath)
{
    if (Current()) {
        Current()(addressOrPath);
        return;
    }
    // A leading slash marks a local path; QUrl::fromLocalFile() keeps characters such as # and ?
    // as part of the file name.
    const QUrl url = addressOrPath.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(addressOrPath)
                                                                  : QUrl(addressOrPath, QUrl::TolerantMode);
    QDesktopServices::openUrl(url);
}

TOpener SetOpenerForTesting(TOpener opener)
{
    TOpener old = std::move(Current());
    Current() = std::move(opener);
    return old;
}

} // namespace velmora::qt
