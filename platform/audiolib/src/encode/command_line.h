// Splitting of command lines and option strings into words, the way a POSIX shell groups
// them: blanks separate words; '...' keeps everything literally; "..." keeps everything
// except that a backslash escapes ", \, $ and `; outside quotes a backslash escapes the next
// character. Nothing else is interpreted: no variables, no command substitution, no globbing,
// no redirection, so that a file name with quotes or '$' in it stays one literal argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace audiolib::encode {

struct Word {
    std::string text;
    bool plain = true; // no quotes or escapes were involved
};

// nullopt when a quote is not closed or the line ends in a lone backslash.
std::optional<std::vector<Word>> splitWords(const std::string &line);

// The words as an argument vector for a program. When the first word is an unquoted path that
// names no file, but it and the following unquoted words joined by single blanks name an
// executable file (a program folder with a blank in it), those words are joined into one.
std::optional<std::vector<std::string>> splitCommandLine(const std::string &line);

// Quotes a text so that splitWords gives it back as one word (for callers that compose lines).
std::string quoteWord(const std::string &text);

} // namespace audiolib::encode
