// Aims: the INI file of the settings, the device state and the presets. Sections and keys keep
// their file order, lookups ignore letter case, keys and sections that a run does not write stay
// as they were, and writing replaces the file atomically so that a crash or a full disk never
// leaves a half-written file. Lines the parser does not understand (and bytes that are not text)
// are kept as they are and written back unchanged.
//
// Value forms: strings as they are; integers in decimal (reading also takes "0x"/"$" hex);
// Booleans written "1"/"0" and read true for any integer other than 0; floating-point values in
// general format with up to 15 significant digits and the locale's decimal separator. A value
// that is missing or does not parse reads as the default.
//
// One thread at a time; the program uses it on the user-interface thread.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace velmora {

class TIniFile {
public:
    // Loads the file when it exists (a missing or unreadable file is an empty INI). Files larger
    // than MaxFileSize are read up to that size only, reported once (FileProblems.h) and never
    // written back.
    explicit TIniFile(const QString &fileName, const QLocale &locale = QLocale::system());
    // Writes pending changes (UpdateFile); a failure is only logged here.
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    double ReadFloat(const QString &section, const QString &key, double def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteFloat(const QString &section, const QString &key, double value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const; // key names in file order
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // Writes the file when something changed since loading (or the last write): to a temporary
    // file in the same folder, then renamed over the old one. Returns false and keeps the old
    // file when that fails, when the file was not read whole, or when there is no file name;
    // ErrorString() then says why. A failed write is reported once (FileProblems.h).
    bool UpdateFile();
    bool Modified() const { return FModified; }
    // False when the file was larger than MaxFileSize: only its start was read.
    bool ReadWhole() const { return FReadWhole; }
    QString ErrorString() const { return FError; }

    // The text forms used for values, exposed for the formats that share them.
    static QString FloatToStr(double value, const QLocale &locale);
    static bool StrToFloat(const QString &text, const QLocale &locale, double &value);
    static bool StrToInt(const QString &text, int &value);

private:
    // Hash and equality of names that ignore letter case, without making folded copies. (The
    // hash may throw as far as the table knows, so the table keeps each node's hash.)
    struct NoCaseHash {
        size_t operator()(const QString &s) const;
    };
    struct NoCaseEqual {
        bool operator()(const QString &a, const QString &b) const noexcept
        {
            if (a.size() != b.size()) return false;
            return std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0 ||
                   a.compare(b, Qt::CaseInsensitive) == 0;
        }
    };
    // NoCaseHash of an ASCII name given as bytes.
    static size_t HashAsciiName(const char *p, qsizetype n);
    template <typename T> using NoCaseIndex = std::unordered_map<QString, T, NoCaseHash, NoCaseEqual>;

    // Lines read from the file hold no strings of their own: `raw` views the file's bytes and
    // `key` and `value` view its text (FText), so that reading a file of tens of thousands of
    // keys allocates next to nothing. What the class hands out is always a copy of its own.
    struct Line {
        QByteArray raw;   // the line as read (without its end); empty for lines made here
        QString key;      // empty unless this is a key line
        QString value;
        mutable size_t hash = 0; // NoCaseHash of key, set when read or when the section's index is built
        mutable bool hashed = false;
        bool isKey = false;
        bool dirty = false; // made or changed in this run: written from key and value
        bool plain = false; // read as exactly key "=" value (raw not kept): written from them
        mutable bool shadowed = false; // a later duplicate of an earlier key (set with the index)
        bool safeKey = false;          // key is in its safe form (SafeKey leaves it as it is)
    };
    struct Section {
        QByteArray rawHeader; // the "[name]" line as read, or empty for the lines before any header
        QString name;
        bool hasHeader = false;
        bool dirty = false;
        std::vector<Line> lines;
        // Key -> position of its first line in `lines` (letter case ignored), built on the first
        // lookup so that files with many keys (plugin parameters) read and write in linear time.
        // An open-addressing table (a power of two in size, at most half full) of line
        // positions + 1, 0 for a free slot: no allocation per key.
        mutable std::vector<uint32_t> keySlots;
        mutable size_t keyCount = 0;
        mutable bool indexed = false;
        // The line after the one found last: readers and writers mostly go through a section in
        // its order, and the key asked then is that line's, found without hashing.
        mutable size_t cursor = 0;
    };

    void Load();
    // The value of a key, or null.
    const QString *FindValue(const QString &section, const QString &key) const;
    // WriteString with a single-line value: a value equal to the stored one costs no copy.
    void WriteValue(const QString &section, const QString &key, QStringView value);
    // FloatToStr into a buffer (the decimal separator given), its length returned.
    static constexpr int FloatCharsSize = 96;
    static qsizetype FloatChars(double value, QStringView sep, char16_t (&out)[FloatCharsSize]);
    static bool TextFloat(QStringView text, QStringView sep, double &value);
    static bool TextInt(QStringView text, int &value);
    Section *FindSection(const QString &name);
    const Section *FindSection(const QString &name) const;
    static const Line *FindKey(const Section &s, const QString &key);
    // The line at the section's cursor when it holds exactly this key, or null: the common case
    // of going through a section in order, found without any work on the key.
    static Line *CursorKey(Section &s, const QString &key);
    // The key must already be in its safe form (SafeKey); `hash` receives its NoCaseHash.
    static Line *FindSafeKey(Section &s, const QString &key, size_t &hash);
    static void IndexKeys(Section &s);
    static void IndexLine(Section &s, uint32_t pos);

    QString FFileName;
    QByteArray FData; // the file's bytes, viewed by the raw lines read
    QString FText;    // the same, a byte to a character: viewed by the ASCII keys and values read
    QLocale FLocale;
    QString FDecimalPoint; // FLocale's, asked once: the locale makes a new string each time
    std::vector<Section> FSections;
    // Section name -> position of its first section in FSections (built lazily).
    mutable NoCaseIndex<size_t> FSectionIndex;
    mutable bool FSectionsIndexed = false;
    // The last section looked up, by the name as asked: writers ask for one section many times.
    mutable QString FLastSectionAsked;
    mutable size_t FLastSection = 0;
    bool FModified = false;
    bool FReadWhole = true;
    QString FError;
};

} // namespace velmora
