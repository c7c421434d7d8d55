// Aims: file and folder names made from text a plugin reported or a user typed.
#include "velmora/dsp/vst/SafeFileNamePart.h"

namespace velmora {

QString SafeFileNamePart(const QString &text)
{
    QString out = ReplaceInvalidFileNameChars(text);
    out.remove(QChar(0));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("_");
    return out;
}

} // namespace velmora
