// Aims: parsing, lookup and atomic writing of INI files (see IniFile.h for the value forms).
#include "velmora/app/IniFile.h"
#include "velmora/app/FileProblems.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace velmora {

namespace {

// The temporaries of ReplaceFileWhole are named ".<file>.velmora-save-<pid>-<n>": a name no
// user file has, which says whose they are.
QByteArray SaveTemporaryPrefix(const QByteArray &base) { return "." + base + ".velmora-save-"; }

// Removes temporaries of `base` in `dir` left by runs that were killed while they wrote (their
// process is gone); those of live processes, this one included, are being written.
void RemoveStaleTemporaries(const QByteArray &dir, const QByteArray &base)
{
    const QByteArray prefix = SaveTemporaryPrefix(base);
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name.size() <= size_t(prefix.size()) || name.compare(0, size_t(prefix.size()), prefix.constData()) != 0)
            continue;
        const std::string_view rest = name.substr(size_t(prefix.size()));
        long pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0 || pid == long(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Replaces the file with `data` so that a crash or a power cut at any moment leaves the old file
// or the new one, whole: the data goes to a temporary in the same folder, is flushed to disk and
// renamed over the old file, and the folder is flushed so that the new name survives. A link is
// followed (its target is replaced); the old file's permissions are kept.
bool ReplaceFileWhole(const QString &fileName, const QByteArray &data, QString &error)
{
    QString target = fileName;
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QFileInfo where(target);
    const QByteArray dir = QFile::encodeName(where.absolutePath());
    const QByteArray base = QFile::encodeName(where.fileName());
    const QByteArray path = QFile::encodeName(where.absoluteFilePath());
    RemoveStaleTemporaries(dir, base);
    static std::atomic<unsigned> serial{0};
    const QByteArray temp = dir + "/" + SaveTemporaryPrefix(base) + QByteArray::number(::getpid()) + "-" +
                            QByteArray::number(serial.fetch_add(1));
    const auto failed = [&](int code, int fd) {
        error = QString::fromLocal8Bit(std::strerror(code));
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return false;
    };
    struct stat old{};
    const bool existed = ::stat(path.constData(), &old) == 0;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (existed && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failed(n < 0 ? errno : ENOSPC, fd);
        done += n;
    }
    if (::fdatasync(fd) != 0) // the data and the size that reads them back
        return failed(errno, fd);
    if (::close(fd) != 0)
        return failed(errno, -1);
    if (::rename(temp.constData(), path.constData()) != 0)
        return failed(errno, -1);
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Keys and values are single-line text: a line break or NUL inside would split the entry or end
// the file's text early, so they become blanks.
QString SingleLine(QString s)
{
    bool plain = true;
    for (const QChar c : std::as_const(s))
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0)) { plain = false; break; }
    if (plain) return s;
    for (QChar &c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0)) c = QLatin1Char(' ');
    return s;
}

// A key may not hold "=" (it would end the key) nor start with "[" or ";" (the line would read
// as a section header or a comment).
// True when the text has none of what SafeKey/SafeSection change: the common case, which then
// costs no copy.
bool PlainName(const QString &s, QChar forbidden)
{
    if (s.isEmpty()) return true;
    if (s.front().isSpace() || s.back().isSpace()) return false;
    const QChar first = s.front();
    if (first == QLatin1Char('[') || first == QLatin1Char(';') || first == QLatin1Char('#')) return false;
    // Four characters at a time: a lane equal to one of the four is a zero lane of the word
    // XOR that character in every lane.
    const char16_t f = forbidden.unicode();
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    constexpr uint64_t ones = 0x0001000100010001ull, highs = 0x8000800080008000ull;
    const auto hasZeroLane = [](uint64_t w) { return (w - ones) & ~w & highs; };
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (hasZeroLane(w) | hasZeroLane(w ^ (ones * '\n')) | hasZeroLane(w ^ (ones * '\r')) | hasZeroLane(w ^ (ones * f)))
            return false;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\r' || p[i] == 0 || p[i] == f) return false;
    return true;
}

QString SafeKey(const QString &key)
{
    if (PlainName(key, QLatin1Char('='))) return key;
    QString k = SingleLine(key).trimmed();
    k.replace(QLatin1Char('='), QLatin1Char('_'));
    if (k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('#')))
        k[0] = QLatin1Char('_');
    return k;
}

QString SafeSection(const QString &section)
{
    if (PlainName(section, QLatin1Char(']')) && !section.startsWith(QLatin1Char('['))) return section;
    QString s = SingleLine(section).trimmed();
    s.replace(QLatin1Char(']'), QLatin1Char('_'));
    return s;
}

// The value's decimal digits rounded to 15 significant ones, and the exponent of the first.
// The shortest form that reads back as the value (quick to make) gives them directly: with up
// to 15 digits it is the rounded value itself, and with more, rounding it to 15 gives what
// rounding the exact value gives unless it lies right on a halfway point, which the exact
// (slower) conversion then settles.
// Digits15 for most values, in integers: the value is m * 2^-shift exactly, so m * 10^k (in
// 128 bits for k <= 22) shifted right is the exact value's first 15 digits and the bits shifted
// out round them exactly. False outside 1e-8..1e15 and on an exact halfway point (Digits15
// settles those).
bool Digits15Exact(double value, char (&digits)[24], int &nd, int &exp, bool &negative)
{
    __extension__ typedef unsigned __int128 U128;
    static constexpr auto pow10 = [] {
        std::array<U128, 23> p{};
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
        return p;
    }();
    constexpr uint64_t low = 100'000'000'000'000ull, high = 1'000'000'000'000'000ull; // 10^14, 10^15
    const double a = std::fabs(value);
    if (!(a >= 1e-8 && a < 1e15)) return false;
    // a = m * 2^-shift from its bits (a normal number in this range).
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = int(bits >> 52);
    const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = 1075 - biased; // 3..79 in this range
    // floor(log10(2^(biased - 1023))): the value's exponent or one less (tried again below).
    int e = ((biased - 1023) * 78913) >> 18;
    for (int tries = 0; tries < 3; ++tries) {
        const int k = 14 - e;
        if (k < 0 || k > 22) return false;
        const U128 product = U128(m) * pow10[size_t(k)];
        uint64_t n = uint64_t(product >> shift);
        if (n >= high) { ++e; continue; } // log10 was a little off
        if (n < low) { --e; continue; }
        const U128 rest = product & ((U128(1) << shift) - 1), half = U128(1) << (shift - 1);
        if (rest == half) return false;
        if (rest > half && ++n == high) { n = low; ++e; }
        static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                        "8081828384858687888990919293949596979899";
        // In two halves of 32 bits, where dividing is cheaper.
        uint32_t lo = uint32_t(n % 100'000'000), hi = uint32_t(n / 100'000'000); // 8 and 7 digits
        for (int i = 13; i >= 7; i -= 2, lo /= 100) std::memcpy(digits + i, pairs + 2 * (lo % 100), 2);
        for (int i = 5; i >= 1; i -= 2, hi /= 100) std::memcpy(digits + i, pairs + 2 * (hi % 100), 2);
        digits[0] = char('0' + hi);
        nd = 15;
        exp = e;
        negative = value < 0;
        return true;
    }
    return false;
}

void Digits15(double value, char (&digits)[24], int &nd, int &exp, bool &negative)
{
    if (Digits15Exact(value, digits, nd, exp, negative)) return;
    const auto split = [&](const char *p, const char *end) {
        negative = *p == '-';
        if (negative) ++p;
        nd = 0;
        for (; p != end && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9' && nd < 20) digits[nd++] = *p;
        exp = 0;
        if (p != end) std::from_chars(p + 1 + (p[1] == '+'), end, exp);
    };
    char buf[64];
    auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    split(buf, written.ptr);
    // (Subnormal values carry fewer digits than that: the shortest form says less than 15.)
    const bool subnormal = std::fabs(value) < std::numeric_limits<double>::min();
    if (nd <= 15 && !subnormal) return;
    const bool halfway = nd > 15 && digits[15] == '5' && std::all_of(digits + 16, digits + nd, [](char c) { return c == '0'; });
    if (halfway || subnormal) {
        written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
        split(buf, written.ptr);
        return;
    }
    const bool up = digits[15] >= '5';
    nd = 15;
    if (!up) return;
    int i = 14;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
        ++digits[i];
    } else {
        digits[0] = '1';
        nd = 1;
        ++exp;
    }
}

} // namespace

namespace {

constexpr uint64_t HashSeed = 0x9E3779B97F4A7C15ull;

inline void HashMix(uint64_t &h, uint64_t w)
{
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 31;
}

inline size_t HashFinish(uint64_t h)
{
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return size_t(h);
}

// Eight ASCII bytes at a time with 'A'..'Z' folded in the word itself. A block whose size is
// not a multiple of eight must be the last.
void HashAsciiBytes(uint64_t &h, const char *p, size_t n)
{
    const auto fold = [](uint64_t w) {
        const uint64_t ge = (w + 0x3F3F3F3F3F3F3F3Full) & 0x8080808080808080ull; // >= 'A'
        const uint64_t gt = (w + 0x2525252525252525ull) & 0x8080808080808080ull; // > 'Z'
        return w + ((ge & ~gt) >> 2);
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        HashMix(h, fold(w));
    }
    if (i < n) {
        // The last bytes: from the word that ends with them when there is one (shifted down to
        // the same value as the bytes alone), else one by one.
        uint64_t w = 0;
        if (n >= 8) {
            std::memcpy(&w, p + n - 8, sizeof w);
            w >>= 8 * (8 - (n - i));
        } else {
            for (size_t k = 0; i + k < n; ++k) w |= uint64_t(uchar(p[i + k])) << (8 * k);
        }
        HashMix(h, fold(w));
    }
}

// A decimal number of at most 15 significant digits and as many decimals up to 22, without an
// exponent (what this class writes): the digits and the power of ten are exact doubles, so one
// division gives the correctly rounded value, as from_chars would. False for anything else.
bool FastDecimal(QStringView t, QStringView sep, double &value)
{
    static constexpr double pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char16_t *p = reinterpret_cast<const char16_t *>(t.data()), *end = p + t.size();
    const char16_t sepChar = sep.size() == 1 ? sep.front().unicode() : u'.';
    const bool negative = p != end && *p == u'-';
    if (p != end && (*p == u'-' || *p == u'+')) ++p;
    uint64_t digits = 0;
    int count = 0, scale = 0;
    bool point = false, anyDigit = false;
    for (; p != end; ++p) {
        const char16_t c = *p;
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            if (digits == 0 && c == u'0') { // leading zeros count for nothing but the scale
                scale -= point;
                continue;
            }
            if (++count > 15) return false;
            digits = digits * 10 + uint64_t(c - u'0');
            scale -= point;
        } else if (!point && (c == u'.' || c == sepChar)) {
            point = true;
        } else {
            return false; // an exponent, another separator or no number: the general way
        }
    }
    if (!anyDigit || scale < -22) return false;
    const double d = double(digits);
    value = scale < 0 ? d / pow10[-scale] : d;
    if (negative) value = -value;
    return true;
}

} // namespace

size_t TIniFile::HashAsciiName(const char *p, qsizetype n)
{
    uint64_t h = HashSeed ^ uint64_t(n);
    if (std::endian::native != std::endian::little) return NoCaseHash()(QString::fromLatin1(p, n));
    HashAsciiBytes(h, p, size_t(n));
    return HashFinish(h);
}

size_t TIniFile::NoCaseHash::operator()(const QString &s) const
{
    // Names equal apart from case have the same length and fold to the same units. Those whose
    // folded units are all ASCII (nearly every key) are hashed as bytes, as HashAsciiName hashes
    // the file's bytes; others four folded UTF-16 units at a time, packed into one word.
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    const auto fold = [](char16_t u) -> char16_t {
        return u < 128 ? ((u >= 'A' && u <= 'Z') ? u + 32 : u) : QChar(u).toCaseFolded().unicode();
    };
    uint64_t h = HashSeed ^ uint64_t(n);
    if (std::endian::native == std::endian::little) {
        bool ascii = true;
        char block[64];
        for (qsizetype i = 0; ascii && i < n; i += qsizetype(sizeof block)) {
            const qsizetype m = std::min<qsizetype>(qsizetype(sizeof block), n - i);
            for (qsizetype k = 0; k < m; ++k) {
                char16_t u = p[i + k];
                if (u >= 128 && (u = fold(u)) >= 128) {
                    ascii = false;
                    break;
                }
                block[k] = char(u);
            }
            if (ascii) HashAsciiBytes(h, block, size_t(m));
        }
        if (ascii) return HashFinish(h);
        h = HashSeed ^ uint64_t(n);
    }
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4)
        HashMix(h, uint64_t(fold(p[i])) | uint64_t(fold(p[i + 1])) << 16 | uint64_t(fold(p[i + 2])) << 32 |
                       uint64_t(fold(p[i + 3])) << 48);
    if (i < n) {
        uint64_t w = 0;
        for (int k = 0; i < n; ++i, ++k) w |= uint64_t(fold(p[i])) << (16 * k);
        HashMix(h, w);
    }
    return HashFinish(h);
}

TIniFile::TIniFile(const QString &fileName, const QLocale &locale) : FFileName(fileName), FLocale(locale), FDecimalPoint(locale.decimalPoint())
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
    FData.clear();
    FText.clear();
    QFile f(FFileName);
    if (FFileName.isEmpty() || !f.open(QIODevice::ReadOnly)) return;
    FData = f.read(MaxFileSize);
    const QByteArray &data = FData;
    if (data.size() == MaxFileSize && !f.atEnd()) {
        // What lies beyond was not read: writing the file back would cut it off.
        FReadWhole = false;
        ReportFileProblem(QStringLiteral("The file \"%1\" is larger than 16 MiB: Velmora read only its start and does not "
                                         "write it, so that nothing in it is lost. Changes to it are not saved.")
                              .arg(FFileName));
    }

    // The whole file is widened into FText once, a byte to a character, and ASCII keys and
    // values (nearly all) view it at their bytes' place; others are decoded into strings of
    // their own. FText is never changed while lines view it.
    FText = QString::fromLatin1(data);
    const QChar *text16 = FText.constData();
    const auto anyHigh = [](QByteArrayView bytes) {
        const char *p = bytes.data();
        const qsizetype n = bytes.size();
        uint64_t ored = 0;
        qsizetype i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            ored |= w;
        }
        for (; i < n; ++i) ored |= uchar(p[i]);
        return (ored & 0x8080808080808080ull) != 0;
    };
    const bool allAscii = !anyHigh(data);
    const bool anyNul = std::memchr(data.constData(), 0, size_t(data.size())) != nullptr;
    const auto textOf = [&](QByteArrayView bytes) -> QString {
        if (!allAscii && anyHigh(bytes)) return QString::fromUtf8(bytes);
        return QString::fromRawData(text16 + (bytes.data() - data.constData()), bytes.size());
    };
    const auto rawOf = [](QByteArrayView bytes) { return QByteArray::fromRawData(bytes.data(), bytes.size()); };
    // QByteArrayView::trimmed without leaving the line (the same blanks).
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto trim = [&blank](QByteArrayView v) {
        const char *b = v.data(), *e = b + v.size();
        while (b != e && blank(*b)) ++b;
        while (e != b && blank(e[-1])) --e;
        return QByteArrayView(b, e - b);
    };

    qsizetype pos = 0;
    bool first = true;
    while (pos < data.size()) {
        const char *nl = static_cast<const char *>(std::memchr(data.constData() + pos, '\n', size_t(data.size() - pos)));
        const qsizetype end = nl ? nl - data.constData() : data.size();
        QByteArrayView rawView(data.constData() + pos, end - pos);
        pos = end + 1;
        if (rawView.endsWith('\r')) rawView.chop(1);
        if (first && rawView.startsWith("\xEF\xBB\xBF")) rawView = rawView.sliced(3);
        first = false;

        // Text up to a NUL byte only: a binary file yields no usable entries from such lines.
        const qsizetype nul = anyNul ? rawView.indexOf('\0') : -1;
        const QByteArrayView text = trim(nul < 0 ? rawView : rawView.first(nul));

        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            if (close > 0 && nul < 0) {
                Section s;
                s.rawHeader = rawView.toByteArray();
                s.name = QString::fromUtf8(text.sliced(1, close - 1)).trimmed();
                s.hasHeader = true;
                // Sections of one file tend to be alike (one per device): room for as many lines
                // as the one before had.
                s.lines.reserve(FSections.back().lines.size());
                FSections.push_back(std::move(s));
                continue;
            }
        }
        Line &line = FSections.back().lines.emplace_back();
        const char *eqAt = text.isEmpty() ? nullptr : static_cast<const char *>(std::memchr(text.data(), '=', size_t(text.size())));
        const qsizetype eq = eqAt ? eqAt - text.data() : -1;
        bool quoted = false;
        if (nul < 0 && eq > 0 && !text.startsWith(';') && !text.startsWith('#')) {
            const QByteArrayView key = trim(text.first(eq));
            line.key = textOf(key);
            if (allAscii || !anyHigh(key)) {
                line.hash = HashAsciiName(key.data(), key.size());
                line.hashed = true;
            }
            // (An ASCII key ends at "=" and is trimmed: only these make it unsafe.)
            line.safeKey = (allAscii || !anyHigh(key)) && !key.startsWith('[') &&
                           std::memchr(key.data(), '\r', size_t(key.size())) == nullptr;
            QByteArrayView value = trim(text.sliced(eq + 1));
            if (value.size() >= 2) {
                const char q = value.front();
                if ((q == '"' || q == '\'') && value.back() == q) {
                    value = value.sliced(1, value.size() - 2);
                    quoted = true;
                }
            }
            line.value = textOf(value);
            line.isKey = !line.key.isEmpty();
        }
        // Most lines are exactly key=value: those are written back from key and value, and the
        // raw bytes are kept only for the others (comments, blanks around "=", quotes, bytes
        // that are not UTF-8), which go back unchanged.
        const auto space = [](char c) { return c == ' ' || c == '\t'; };
        line.plain = line.isKey && !quoted && text.size() == rawView.size() && !space(text[eq - 1]) &&
                     (eq + 1 == text.size() || !space(text[eq + 1])) && (allAscii || QUtf8StringView(text).isValidUtf8());
        if (!line.plain) line.raw = rawOf(rawView);
    }
}

TIniFile::Section *TIniFile::FindSection(const QString &name)
{
    if (!FSectionsIndexed) {
        // Only the first of duplicate sections counts: inserted from the back, it wins.
        FSectionIndex.clear();
        for (size_t i = FSections.size(); i-- > 0;)
            if (FSections[i].hasHeader) FSectionIndex[FSections[i].name] = i;
        FSectionsIndexed = true;
        FLastSectionAsked.clear();
    }
    // Writers pass the same string again: the same characters (of a string that owns them, so
    // that they cannot have been freed and reused) need no comparing.
    const bool same = FLastSectionAsked.data_ptr().isMutable() && name.constData() == FLastSectionAsked.constData() &&
                      name.size() == FLastSectionAsked.size();
    if (!FLastSectionAsked.isNull() && (same || name == FLastSectionAsked)) {
        if (!same) FLastSectionAsked = name; // the caller's string, asked again next
        return &FSections[FLastSection];
    }
    const auto it = FSectionIndex.find(SafeSection(name));
    if (it == FSectionIndex.end()) return nullptr;
    FLastSectionAsked = name;
    FLastSection = it->second;
    return &FSections[it->second];
}

const TIniFile::Section *TIniFile::FindSection(const QString &name) const
{
    return const_cast<TIniFile *>(this)->FindSection(name);
}

void TIniFile::IndexLine(Section &s, uint32_t pos)
{
    const Line &l = s.lines[pos];
    const size_t mask = s.keySlots.size() - 1;
    for (size_t i = l.hash & mask;; i = (i + 1) & mask) {
        const uint32_t at = s.keySlots[i];
        if (at == 0) {
            s.keySlots[i] = pos + 1;
            ++s.keyCount;
            return;
        }
        const Line &o = s.lines[at - 1];
        if (o.hash == l.hash && NoCaseEqual()(o.key, l.key)) { // the first of duplicate keys wins
            l.shadowed = true;
            return;
        }
    }
}

void TIniFile::IndexKeys(Section &s)
{
    size_t keys = 0;
    for (const Line &l : s.lines) keys += l.isKey;
    size_t size = 16;
    while (size < 2 * keys + 2) size *= 2;
    s.keySlots.assign(size, 0);
    s.keyCount = 0;
    for (size_t i = 0; i < s.lines.size(); ++i)
        if (Line &l = s.lines[i]; l.isKey) {
            if (!l.hashed) l.hash = NoCaseHash()(l.key);
            l.hashed = true;
            l.shadowed = false;
            IndexLine(s, uint32_t(i));
        }
    s.indexed = true;
}

TIniFile::Line *TIniFile::FindSafeKey(Section &s, const QString &key, size_t &hash)
{
    if (!s.indexed) IndexKeys(s);
    if (s.cursor < s.lines.size()) {
        // (A shadowed line is not its key's line: the index has the first.)
        Line &l = s.lines[s.cursor];
        if (l.isKey && !l.shadowed && NoCaseEqual()(l.key, key)) {
            hash = l.hash;
            ++s.cursor;
            return &l;
        }
    }
    hash = NoCaseHash()(key);
    const size_t mask = s.keySlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t at = s.keySlots[i];
        if (at == 0) return nullptr;
        Line &l = s.lines[at - 1];
        if (l.hash == hash && NoCaseEqual()(l.key, key)) {
            s.cursor = at;
            return &l;
        }
    }
}

TIniFile::Line *TIniFile::CursorKey(Section &s, const QString &key)
{
    if (!s.indexed) IndexKeys(s);
    if (s.cursor >= s.lines.size()) return nullptr;
    Line &l = s.lines[s.cursor];
    if (!l.isKey || !l.safeKey || l.shadowed || l.key.size() != key.size() ||
        std::memcmp(l.key.constData(), key.constData(), size_t(key.size()) * sizeof(QChar)) != 0)
        return nullptr;
    ++s.cursor;
    return &l;
}

const TIniFile::Line *TIniFile::FindKey(const Section &s, const QString &key)
{
    if (const Line *l = CursorKey(const_cast<Section &>(s), key)) return l;
    size_t hash;
    // Most keys are safe as they are: looked up without making a copy.
    if (PlainName(key, QLatin1Char('='))) return FindSafeKey(const_cast<Section &>(s), key, hash);
    return FindSafeKey(const_cast<Section &>(s), SafeKey(key), hash);
}

const QString *TIniFile::FindValue(const QString &section, const QString &key) const
{
    const Section *s = FindSection(section);
    if (!s) return nullptr;
    const Line *l = FindKey(*s, key);
    return l ? &l->value : nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    // A copy of its own: the line may view the file's text.
    const QString *v = FindValue(section, key);
    return v ? QString(v->constData(), v->size()) : def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int v;
    const QString *text = FindValue(section, key);
    return text && TextInt(*text, v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    double v;
    const QString *text = FindValue(section, key);
    return text && TextFloat(*text, FDecimalPoint, v) ? v : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    WriteValue(section, key, SingleLine(value));
}

void TIniFile::WriteValue(const QString &section, const QString &key, QStringView v)
{
    Section *s = FindSection(section);
    const auto update = [&](Line *l) {
        if (!l->dirty && l->value.size() == v.size() &&
            std::memcmp(l->value.constData(), v.data(), size_t(v.size()) * sizeof(QChar)) == 0)
            return;
        l->value = v.toString();
        l->dirty = true;
        FModified = true;
    };
    if (Line *l = s ? CursorKey(*s, key) : nullptr) {
        update(l);
        return;
    }
    const QString k = SafeKey(key);
    if (k.isEmpty()) return;
    if (!s) {
        Section ns;
        ns.name = SafeSection(section);
        ns.hasHeader = true;
        ns.dirty = true;
        FSections.push_back(std::move(ns));
        s = &FSections.back();
        FSectionsIndexed = false;
    }
    size_t hash;
    if (Line *l = FindSafeKey(*s, k, hash)) {
        update(l);
        return;
    } else {
        // A new key goes after the section's last entry, before trailing blank lines.
        auto at = s->lines.end();
        while (at != s->lines.begin() && !(at - 1)->isKey && (at - 1)->raw.trimmed().isEmpty()) --at;
        Line nl;
        nl.key = k;
        nl.value = v.toString();
        nl.hash = hash;
        nl.hashed = true;
        nl.isKey = true;
        nl.safeKey = true;
        nl.dirty = true;
        if (at == s->lines.end()) {
            s->lines.push_back(std::move(nl));
            if (2 * (s->keyCount + 1) + 2 > s->keySlots.size()) s->indexed = false; // rebuilt larger on the next lookup
            else IndexLine(*s, uint32_t(s->lines.size() - 1));
        } else {
            s->lines.insert(at, std::move(nl));
            s->indexed = false;
        }
    }
    FModified = true;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    char16_t text[16];
    std::copy(digits, end, text);
    WriteValue(section, key, QStringView(text, end - digits));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteValue(section, key, value ? u"1" : u"0");
}

void TIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    char16_t text[FloatCharsSize];
    const qsizetype n = FloatChars(value, FDecimalPoint, text);
    WriteValue(section, key, QStringView(text, n));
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
            if (l.isKey) r << QString(l.key.constData(), l.key.size()); // a copy: the line may view the file's text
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
    // Rendered straight into the file's bytes: room for the most the text can take in UTF-8
    // (three bytes a UTF-16 unit) is made once, ASCII goes a character to a byte and the rest
    // through the encoder.
    qsizetype room = 0;
    for (const auto &s : FSections) {
        room += s.rawHeader.size() + 3 * s.name.size() + 3;
        for (const auto &l : s.lines) room += (l.dirty || l.plain ? 3 * (l.key.size() + l.value.size()) + 1 : l.raw.size()) + 1;
    }
    QByteArray out(room, Qt::Uninitialized);
    char *p = out.data();
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const auto text = [&p, &utf8](QStringView t) {
        const char16_t *u = reinterpret_cast<const char16_t *>(t.data());
        const qsizetype n = t.size();
        qsizetype i = 0;
        for (; i < n && u[i] < 0x80; ++i) p[i] = char(u[i]);
        p += i;
        if (i < n) p = utf8.appendToBuffer(p, t.sliced(i));
    };
    const auto bytes = [&p](const QByteArray &b) {
        std::memcpy(p, b.constData(), size_t(b.size()));
        p += b.size();
    };
    for (const auto &s : FSections) {
        if (s.hasHeader) {
            if (s.dirty || s.rawHeader.isEmpty()) {
                *p++ = '[';
                text(s.name);
                *p++ = ']';
            } else {
                bytes(s.rawHeader);
            }
            *p++ = '\n';
        }
        for (const auto &l : s.lines) {
            if (l.dirty || l.plain) {
                text(l.key);
                *p++ = '=';
                text(l.value);
            } else {
                bytes(l.raw);
            }
            *p++ = '\n';
        }
    }
    out.truncate(p - out.constData());
    QString error;
    if (!ReplaceFileWhole(FFileName, out, error)) {
        FError = error;
        ReportFileProblem(QStringLiteral("The file \"%1\" could not be written: %2").arg(FFileName, FError));
        return false;
    }
    FError.clear();
    FModified = false;
    return true;
}

QString TIniFile::FloatToStr(double value, const QLocale &locale)
{
    char16_t text[FloatCharsSize];
    const qsizetype n = FloatChars(value, locale.decimalPoint(), text);
    return QString(reinterpret_cast<const QChar *>(text), n);
}

bool TIniFile::StrToFloat(const QString &text, const QLocale &locale, double &value)
{
    return TextFloat(text, locale.decimalPoint(), value);
}

bool TIniFile::StrToInt(const QString &text, int &value) { return TextInt(text, value); }

qsizetype TIniFile::FloatChars(double value, QStringView sep, char16_t (&out)[FloatCharsSize])
{
    const auto put = [&out](std::string_view s) {
        std::copy(s.begin(), s.end(), out);
        return qsizetype(s.size());
    };
    if (std::isnan(value)) return put("NAN");
    if (std::isinf(value)) return put(value > 0 ? "INF" : "-INF");
    if (value == 0) return put("0");
    // (A separator longer than a few characters is no separator: "." then.)
    if (sep.size() > 8) sep = u".";

    // 15 significant digits, then the shortest of them.
    char digits[24];
    int nd = 0, exp = 0;
    bool negative = false;
    Digits15(value, digits, nd, exp, negative);
    while (nd > 1 && digits[nd - 1] == '0') --nd;

    qsizetype n = 0;
    const char16_t *sepChars = reinterpret_cast<const char16_t *>(sep.data());
    const qsizetype sepSize = sep.size();
    const auto point = [&] {
        if (sepSize == 1) out[n++] = sepChars[0];
        else for (qsizetype i = 0; i < sepSize; ++i) out[n++] = sepChars[i];
    };
    if (negative) out[n++] = '-';
    if (exp >= 15 || exp < -5) {
        out[n++] = char16_t(digits[0]);
        if (nd > 1) {
            point();
            for (int i = 1; i < nd; ++i) out[n++] = char16_t(digits[i]);
        }
        out[n++] = 'E';
        char e[8];
        const auto end = std::to_chars(e, e + sizeof e, exp).ptr;
        for (const char *c = e; c != end; ++c) out[n++] = char16_t(*c);
    } else if (exp < 0) {
        out[n++] = '0';
        point();
        for (int i = 0; i < -exp - 1; ++i) out[n++] = '0';
        for (int i = 0; i < nd; ++i) out[n++] = char16_t(digits[i]);
    } else if (nd <= exp + 1) {
        for (int i = 0; i < nd; ++i) out[n++] = char16_t(digits[i]);
        for (int i = nd; i < exp + 1; ++i) out[n++] = '0';
    } else {
        for (int i = 0; i < nd; ++i) {
            if (i == exp + 1) point();
            out[n++] = char16_t(digits[i]);
        }
    }
    return n;
}

bool TIniFile::TextFloat(QStringView text, QStringView sep, double &value)
{
    const bool padded = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    const QStringView t = padded ? text.trimmed() : text;
    if (t.isEmpty()) return false;
    if (const char16_t c = t.front().unicode(); (c >= '0' && c <= '9') || c == '.') {
        // A number (the common case): none of the words below, and most often a plain decimal.
        if (FastDecimal(t, sep, value)) return true;
    } else if (t.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0) { value = std::numeric_limits<double>::quiet_NaN(); return true; }
    else if (t.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("+INF"), Qt::CaseInsensitive) == 0) { value = HUGE_VAL; return true; }
    else if (t.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0) { value = -HUGE_VAL; return true; }

    // Sign, digits, one decimal separator (the locale's, or "."), optional exponent.
    // At most the text's length in ASCII; longer numbers than 512 characters are no numbers here.
    if (t.size() > 512) return false;
    struct {
        char data[520];
        int size = 0;
        void operator+=(char c) { data[size++] = c; }
        const char *constData() const { return data; }
    } ascii;
    int i = 0, n = int(t.size());
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')) { if (t[i] == QLatin1Char('-')) ascii += '-'; ++i; }
    bool anyDigit = false, point = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) { ascii += char(c.unicode()); anyDigit = true; }
        else if (!point && (c == QLatin1Char('.') || (!sep.isEmpty() && t.mid(i, sep.size()) == sep))) {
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
    const auto r = std::from_chars(ascii.constData(), ascii.constData() + ascii.size, v);
    if (r.ec != std::errc() || r.ptr != ascii.constData() + ascii.size) return false;
    value = v;
    return true;
}

bool TIniFile::TextInt(QStringView text, int &value)
{
    QStringView t = text.trimmed();
    if (t.isEmpty()) return false;
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) { neg = t[0] == QLatin1Char('-'); t = t.sliced(1); }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) { base = 16; t = t.sliced(1); }
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) { base = 16; t = t.sliced(2); }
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
