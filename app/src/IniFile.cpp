// Aims: parsing, lookup and atomic writing of INI files (see IniFile.h for the value forms).
#include "velmora/app/IniFile.h"
#include "velmora/app/FileProblems.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

// Keys and values are single-line text: a line break or NUL inside would split the entry or end
// the file's text early, so they become blanks.
QString SingleLine(QString s)
{
    for (QChar &c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0)) c = QLatin1Char(' ');
    return s;
}

// A key may not hold "=" (it would end the key) nor start with "[" or ";" (the line would read
// as a section header or a comment).
QString SafeKey(const QString &key)
{
    QString k = SingleLine(key).trimmed();
    k.replace(QLatin1Char('='), QLatin1Char('_'));
    if (k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('#')))
        k[0] = QLatin1Char('_');
    return k;
}

QString SafeSection(const QString &section)
{
    QString s = SingleLine(section).trimmed();
    s.replace(QLatin1Char(']'), QLatin1Char('_'));
    return s;
}

} // namespace

TIniFile::TIniFile(const QString &fileName, const QLocale &locale) : FFileName(fileName), FLocale(locale)
{
    Load();
}

TIniFile::~TIniFile()
{
    if (FModified && !UpdateFile())
        qWarning().noquote() << "Could not write" << FFileName << ":" << FError;
}

void TIniFile::Load()
{
    FSections.clear();
    FSectionsIndexed = false;
    FSections.push_back(Section{}); // lines before the first header
    FReadWhole = true;
    QFile f(FFileName);
    if (FFileName.isEmpty() || !f.open(QIODevice::ReadOnly)) return;
    const QByteArray data = f.read(MaxFileSize);
    if (data.size() == MaxFileSize && !f.atEnd()) {
        // What lies beyond was not read: writing the file back would cut it off.
        FReadWhole = false;
        ReportFileProblem(QStringLiteral("The file \"%1\" is larger than 16 MiB: Velmora read only its start and does not "
                                         "write it, so that nothing in it is lost. Changes to it are not saved.")
                              .arg(FFileName));
    }

    qsizetype pos = 0;
    bool first = true;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0) end = data.size();
        QByteArray raw = data.mid(pos, end - pos);
        pos = end + 1;
        if (raw.endsWith('\r')) raw.chop(1);
        if (first && raw.startsWith("\xEF\xBB\xBF")) raw.remove(0, 3);
        first = false;

        // Text up to a NUL byte only: a binary file yields no usable entries from such lines.
        const qsizetype nul = raw.indexOf('\0');
        const QString text = QString::fromUtf8(nul < 0 ? raw : raw.left(nul)).trimmed();

        if (text.startsWith(QLatin1Char('['))) {
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            if (close > 0 && nul < 0) {
                Section s;
                s.rawHeader = raw;
                s.name = text.mid(1, close - 1).trimmed();
                s.hasHeader = true;
                FSections.push_back(std::move(s));
                continue;
            }
        }
        Line line;
        line.raw = raw;
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (nul < 0 && eq > 0 && !text.startsWith(QLatin1Char(';')) && !text.startsWith(QLatin1Char('#'))) {
            line.key = text.left(eq).trimmed();
            line.value = text.mid(eq + 1).trimmed();
            if (line.value.size() >= 2) {
                const QChar q = line.value.front();
                if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && line.value.back() == q)
                    line.value = line.value.mid(1, line.value.size() - 2);
            }
            line.isKey = !line.key.isEmpty();
        }
        FSections.back().lines.push_back(std::move(line));
    }
}

TIniFile::Section *TIniFile::FindSection(const QString &name)
{
    if (!FSectionsIndexed) {
        // Only the first of duplicate sections counts: inserted from the back, it wins.
        FSectionIndex.clear();
        for (size_t i = FSections.size(); i-- > 0;)
            if (FSections[i].hasHeader) FSectionIndex.insert(FSections[i].name.toCaseFolded(), i);
        FSectionsIndexed = true;
    }
    const auto it = FSectionIndex.constFind(SafeSection(name).toCaseFolded());
    return it == FSectionIndex.constEnd() ? nullptr : &FSections[it.value()];
}

const TIniFile::Section *TIniFile::FindSection(const QString &name) const
{
    return const_cast<TIniFile *>(this)->FindSection(name);
}

TIniFile::Line *TIniFile::FindKey(Section &s, const QString &key)
{
    if (!s.indexed) {
        s.index.clear();
        // From the back, so that the first of duplicate keys wins.
        for (qsizetype i = qsizetype(s.lines.size()); i-- > 0;)
            if (s.lines[size_t(i)].isKey) s.index.insert(s.lines[size_t(i)].key.toCaseFolded(), i);
        s.indexed = true;
    }
    const auto it = s.index.constFind(SafeKey(key).toCaseFolded());
    return it == s.index.constEnd() ? nullptr : &s.lines[size_t(it.value())];
}

const TIniFile::Line *TIniFile::FindKey(const Section &s, const QString &key)
{
    return FindKey(const_cast<Section &>(s), key);
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = FindSection(section);
    if (!s) return def;
    const Line *l = FindKey(*s, key);
    return l ? l->value : def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int v;
    return StrToInt(ReadString(section, key, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    double v;
    return StrToFloat(ReadString(section, key, QString()), FLocale, v) ? v : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString k = SafeKey(key);
    if (k.isEmpty()) return;
    const QString v = SingleLine(value);
    Section *s = FindSection(section);
    if (!s) {
        Section ns;
        ns.name = SafeSection(section);
        ns.hasHeader = true;
        ns.dirty = true;
        FSections.push_back(std::move(ns));
        s = &FSections.back();
        FSectionsIndexed = false;
    }
    if (Line *l = FindKey(*s, k)) {
        if (l->value == v && !l->dirty) return;
        l->value = v;
        l->dirty = true;
    } else {
        // A new key goes after the section's last entry, before trailing blank lines.
        auto at = s->lines.end();
        while (at != s->lines.begin() && !(at - 1)->isKey && (at - 1)->raw.trimmed().isEmpty()) --at;
        Line nl;
        nl.key = k;
        nl.value = v;
        nl.isKey = true;
        nl.dirty = true;
        if (at == s->lines.end() && s->indexed) s->index.insert(k.toCaseFolded(), qsizetype(s->lines.size()));
        else s->indexed = false;
        s->lines.insert(at, std::move(nl));
    }
    FModified = true;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, FloatToStr(value, FLocale));
}

bool TIniFile::SectionExists(const QString &section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const Section *s = FindSection(section);
    return s && FindKey(*s, key);
}

QStringList TIniFile::ReadSections() const
{
    QStringList r;
    for (const auto &s : FSections)
        if (s.hasHeader) r << s.name;
    return r;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList r;
    if (const Section *s = FindSection(section))
        for (const auto &l : s->lines)
            if (l.isKey) r << l.key;
    return r;
}

void TIniFile::EraseSection(const QString &section)
{
    for (auto it = FSections.begin(); it != FSections.end();) {
        if (it->hasHeader && it->name.compare(SafeSection(section), Qt::CaseInsensitive) == 0) {
            it = FSections.erase(it);
            FModified = true;
            FSectionsIndexed = false;
        } else {
            ++it;
        }
    }
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = FindSection(section);
    if (!s) return;
    const QString k = SafeKey(key);
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (it->isKey && it->key.compare(k, Qt::CaseInsensitive) == 0) {
            s->lines.erase(it);
            s->indexed = false;
            FModified = true;
            return;
        }
}

bool TIniFile::UpdateFile()
{
    if (!FModified) return true;
    if (FFileName.isEmpty()) {
        FError = QStringLiteral("no file name (the data folder is missing)");
        return false;
    }
    if (!FReadWhole) {
        FError = QStringLiteral("the file was not read whole (larger than 16 MiB); it is left as it is");
        return false;
    }
    QByteArray out;
    for (const auto &s : FSections) {
        if (s.hasHeader) {
            out += s.dirty || s.rawHeader.isEmpty() ? (QLatin1Char('[') + s.name + QLatin1Char(']')).toUtf8() : s.rawHeader;
            out += '\n';
        }
        for (const auto &l : s.lines) {
            out += l.dirty ? (l.key + QLatin1Char('=') + l.value).toUtf8() : l.raw;
            out += '\n';
        }
    }
    // QSaveFile writes a temporary file in the same folder, flushes it to disk and renames it
    // over the old one; the folder is flushed after that, so the new name survives a power cut.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        FError = f.errorString();
        ReportFileProblem(QStringLiteral("The file \"%1\" could not be written: %2").arg(FFileName, FError));
        return false;
    }
    const int dir = ::open(QFile::encodeName(QFileInfo(FFileName).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    FError.clear();
    FModified = false;
    return true;
}

QString TIniFile::FloatToStr(double value, const QLocale &locale)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0) return QStringLiteral("0");

    // 15 significant digits, then the shortest of them.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char *p = buf;
    QString sign;
    if (*p == '-') { sign = QStringLiteral("-"); ++p; }
    QString digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += QLatin1Char(*p);
    const int exp = std::atoi(p + 1);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0'))) digits.chop(1);

    const QString sep = locale.decimalPoint();
    QString body;
    if (exp >= 15 || exp < -5) {
        body = digits.left(1);
        if (digits.size() > 1) body += sep + digits.mid(1);
        body += QStringLiteral("E") + QString::number(exp);
    } else if (exp < 0) {
        body = QStringLiteral("0") + sep + QString(-exp - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exp + 1) {
        body = digits + QString(exp + 1 - digits.size(), QLatin1Char('0'));
    } else {
        body = digits.left(exp + 1) + sep + digits.mid(exp + 1);
    }
    return sign + body;
}

bool TIniFile::StrToFloat(const QString &text, const QLocale &locale, double &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QString up = t.toUpper();
    if (up == QLatin1String("NAN")) { value = std::numeric_limits<double>::quiet_NaN(); return true; }
    if (up == QLatin1String("INF") || up == QLatin1String("+INF")) { value = HUGE_VAL; return true; }
    if (up == QLatin1String("-INF")) { value = -HUGE_VAL; return true; }

    // Sign, digits, one decimal separator (the locale's, or "."), optional exponent.
    const QString sep = locale.decimalPoint();
    QByteArray ascii;
    int i = 0, n = int(t.size());
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')) { if (t[i] == QLatin1Char('-')) ascii += '-'; ++i; }
    bool anyDigit = false, point = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) { ascii += char(c.unicode()); anyDigit = true; }
        else if (!point && (t.mid(i, sep.size()) == sep || c == QLatin1Char('.'))) {
            point = true; ascii += '.';
            if (c != QLatin1Char('.')) i += int(sep.size()) - 1;
        } else break;
    }
    if (!anyDigit) return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ascii += 'e'; ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) { ascii += char(t[i].unicode()); ++i; }
        bool expDigit = false;
        for (; i < n && t[i].isDigit() && t[i].unicode() < 128; ++i) { ascii += char(t[i].unicode()); expDigit = true; }
        if (!expDigit) return false;
    }
    if (i != n) return false;
    double v = 0;
    const auto r = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), v);
    if (r.ec != std::errc() || r.ptr != ascii.constData() + ascii.size()) return false;
    value = v;
    return true;
}

bool TIniFile::StrToInt(const QString &text, int &value)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) { neg = t[0] == QLatin1Char('-'); t.remove(0, 1); }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) { base = 16; t.remove(0, 1); }
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) { base = 16; t.remove(0, 2); }
    if (t.isEmpty() || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) return false;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok) return false;
    const qlonglong s = neg ? -v : v;
    // Hexadecimal text may spell a 32-bit pattern ("$FFFFFFFF" is -1), as colour values are stored.
    if (base == 16 && !neg && v <= 0xFFFFFFFFLL) { value = int(uint32_t(v)); return true; }
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max()) return false;
    value = int(s);
    return true;
}

} // namespace velmora
