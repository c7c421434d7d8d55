// Shell-like word splitting without any expansion.
#include "encode/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

namespace audiolib::encode {

// Splits a line into words in one pass and builds program arguments from them. Each word remembers
// whether quotes or escapes took part, and splitCommandLine uses that to repair an unquoted
// program path with blanks in it. quoteWord is the inverse for a single word.
std::optional<std::vector<Word>> splitWords(const std::string &line)
{
    std::vector<Word> words;
    Word cur;
    bool inWord = false;
    const size_t n = line.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) {
                words.push_back(std::move(cur));
                // A fresh Word also resets plain, which quotes may have cleared.
                cur = Word{};
                inWord = false;
            }
            continue;
        }
        // Set before any text is added, so that a bare "" still yields an empty word.
        inWord = true;
        if (c == '\'') {
            cur.plain = false;
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return std::nullopt;
            cur.text.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            cur.plain = false;
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= n)
                    return std::nullopt;
                const char d = line[j];
                if (d == '"')
                    break;
                // Before any other character the backslash stays in the text: "a\b" keeps all
                // three characters.
                if (d == '\\' && j + 1 < n &&
                    (line[j + 1] == '"' || line[j + 1] == '\\' || line[j + 1] == '$' || line[j + 1] == '`')) {
                    cur.text += line[++j];
                    continue;
                }
                cur.text += d;
            }
            i = j;
        } else if (c == '\\') {
            cur.plain = false;
            if (i + 1 >= n)
                return std::nullopt;
            cur.text += line[++i];
        } else {
            cur.text += c;
        }
    }
    if (inWord)
        words.push_back(std::move(cur));
    return words;
}

namespace {

bool isExecutableFile(const std::string &path)
{
    // Directories can carry the execute bit too, hence the check for a regular file.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::optional<std::vector<std::string>> splitCommandLine(const std::string &line)
{
    auto words = splitWords(line);
    if (!words)
        return std::nullopt;
    std::vector<std::string> argv;
    size_t first = 0;
    // For /opt/My Tools/enc -b 128, /opt/My does not exist, but adding the second word names an
    // executable. It becomes argv[0], first is 2, and -b and 128 follow. The shortest match wins;
    // without one, first stays 0 and the words are passed on as split.
    if (!words->empty() && (*words)[0].plain && (*words)[0].text.find('/') != std::string::npos &&
        !exists((*words)[0].text)) {
        std::string joined = (*words)[0].text;
        for (size_t k = 1; k < words->size() && (*words)[k].plain; ++k) {
            joined += ' ';
            joined += (*words)[k].text;
            if (isExecutableFile(joined)) {
                argv.push_back(joined);
                first = k + 1;
                break;
            }
        }
    }
    for (size_t k = first; k < words->size(); ++k)
        argv.push_back((*words)[k].text);
    return argv;
}

std::string quoteWord(const std::string &text)
{
    // Even an empty text gets its quotes, or splitWords would find no word.
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

} // namespace audiolib::encode
