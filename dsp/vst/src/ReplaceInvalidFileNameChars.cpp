// Aims: file names made from text a user typed or a plugin reported.
#include "velmora/dsp/vst/ReplaceInvalidFileNameChars.h"

namespace velmora {

QString ReplaceInvalidFileNameChars(const QString &text)
{
    QString out = text;
    for (QChar c : {QChar('*'), QChar('<'), QChar('>'), QChar('"'), QChar('\\'), QChar('/'), QChar(':'), QChar('|'),
                    QChar('?')})
        out.replace(c, QChar('_'));
    return out;
}

QString SafeFileNamePart(const QString &text)
{
    QString out = ReplaceInvalidFileNameChars(text);
    out.remove(QChar(0));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("_");
    return out;
}

} // namespace velmora
