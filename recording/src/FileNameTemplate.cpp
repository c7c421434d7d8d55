// Aims: date and time variables in file-name templates, extensions, and preset selection.
#include "velmora/recording/FileNameTemplate.h"

namespace velmora::recording {

namespace {

// Pads with zeros on the left and never truncates: 7 with width 3 gives "007".
QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

// Replaces the variables one after another in a copy. The inserted values come from the single
// moment `now`, so date and time parts agree, and they contain no braces, so a later replacement
// cannot match inside them. Unknown variables stay as written.
QString ExpandFileNameTemplate(const QString &fileNameTemplate, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    QString result = fileNameTemplate;
    result.replace(QStringLiteral("{YEAR}"), padded(date.year(), 4));
    result.replace(QStringLiteral("{MONTH}"), padded(date.month(), 2));
    result.replace(QStringLiteral("{DAY}"), padded(date.day(), 2));
    result.replace(QStringLiteral("{HOUR}"), padded(time.hour(), 2));
    result.replace(QStringLiteral("{MIN}"), padded(time.minute(), 2));
    result.replace(QStringLiteral("{SEC}"), padded(time.second(), 2));
    result.replace(QStringLiteral("{MSEC}"), padded(time.msec(), 3));
    return result;
}

namespace {

// Index of the extension's dot in the last path element, or -1.
qsizetype extensionDot(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: in "/a.b/take" the slash at 4 lies behind the dot at
    // 2, giving -1.
    return dot > slash ? dot : -1;
}

} // namespace

// The extension must bring its own dot. A name without one gets it appended.
QString ChangeFileExt(const QString &fileName, const QString &extension)
{
    const qsizetype dot = extensionDot(fileName);
    return (dot < 0 ? fileName : fileName.left(dot)) + extension;
}

QString ExtractFileExt(const QString &fileName)
{
    const qsizetype dot = extensionDot(fileName);
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString ExtractFilePath(const QString &fileName)
{
    // Without a slash, lastIndexOf gives -1, so left(0) returns an empty path.
    return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString PresetMenuCaption(const QString &preset)
{
    QString caption = preset;
    // Menus take a single ampersand as a shortcut mark; doubling shows it literally, and
    // PresetFromMenuCaption undoes it.
    caption.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return caption;
}

QString PresetFromMenuCaption(const QString &caption)
{
    QString preset = caption;
    preset.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return preset;
}

QString ApplyFileNamePreset(const QString &currentFileName, const QString &preset)
{
    // A preset with a slash replaces the whole name; otherwise only the part after the last slash
    // changes: "/rec/old.wav" with "{DAY}.wav" gives "/rec/{DAY}.wav".
    if (preset.contains(QLatin1Char('/')))
        return preset;
    return ExtractFilePath(currentFileName) + preset;
}

} // namespace velmora::recording
