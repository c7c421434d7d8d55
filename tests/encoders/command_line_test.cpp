// Command lines are split like a shell groups words and nothing else is interpreted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "encode/command_line.h"
#include "support.h"

using namespace audiolib::encode;

namespace {

// Runs splitCommandLine over a table of lines with their expected words, then over unclosed
// quotes, quoteWord round trips and an unquoted program path with a blank in it. The result is
// tested as a boolean before the table and round-trip checks dereference it, because a refused
// line has no vector to compare. Whole vectors are compared, so an empty word and a missing word
// count as different results.
struct SplitCase {
    std::string line;
    std::vector<std::string> argv;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GroupsWordsLiterally)
{
    auto argv = splitCommandLine(GetParam().line);
    ASSERT_TRUE(argv) << GetParam().line;
    EXPECT_EQ(*argv, GetParam().argv);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLine,
    testing::Values(
        SplitCase{"faac -b 320 - -o \"/music/a b.mp4\"", {"faac", "-b", "320", "-", "-o", "/music/a b.mp4"}},
        SplitCase{"  spaced\t\tout  ", {"spaced", "out"}},
        SplitCase{"x \"$(touch /tmp/pwned) `id` $HOME\"", {"x", "$(touch /tmp/pwned) `id` $HOME"}},
        SplitCase{"x '\"quoted\" $x'", {"x", "\"quoted\" $x"}},
        SplitCase{"x \"say \\\"hi\\\" \\\\ \\$ \\n\"", {"x", "say \"hi\" \\ $ \\n"}},
        SplitCase{"x a\\ b", {"x", "a b"}},
        SplitCase{"x \"\"", {"x", ""}},
        SplitCase{"x ; rm -rf / | cat > y", {"x", ";", "rm", "-rf", "/", "|", "cat", ">", "y"}},
        SplitCase{"x pre\"mid dle\"post", {"x", "premid dlepost"}}));

TEST(SplitCommandLine, UnclosedQuotesAreRefused)
{
    EXPECT_FALSE(splitCommandLine("x \"open"));
    EXPECT_FALSE(splitCommandLine("x 'open"));
    EXPECT_FALSE(splitCommandLine("x trailing\\"));
}

TEST(SplitCommandLine, QuoteWordGivesBackAnyText)
{
    // The empty text matters as much as the quotes: it must still come back as a second word. If
    // quoteWord gave nothing for it, "x " would split into one word and the size check would fail.
    for (std::string text : {"plain", "a b", "q\"uo'te", "$(x) `y` \\z", ""}) {
        auto argv = splitCommandLine("x " + quoteWord(text));
        ASSERT_TRUE(argv);
        ASSERT_EQ(argv->size(), 2u);
        EXPECT_EQ((*argv)[1], text);
    }
}

TEST(SplitCommandLine, UnquotedProgramInAFolderWithBlanksIsFound)
{
    enctest::TempDir tmp;
    const std::string folder = tmp.path("Velmora Program/Encoders");
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/faac";
    std::ofstream(program) << "#!/bin/sh\n";
    // The file has to be on disk before the split, since only its existence tells a blank inside
    // the path from a blank between words.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    auto argv = splitCommandLine(program + " -b 320 - -o \"/x y.mp4\"");
    ASSERT_TRUE(argv);
    EXPECT_EQ(*argv, (std::vector<std::string>{program, "-b", "320", "-", "-o", "/x y.mp4"}));
    // A program that exists under its first word is taken as it stands.
    auto plain = splitCommandLine("/bin/sh -c x");
    EXPECT_EQ(*plain, (std::vector<std::string>{"/bin/sh", "-c", "x"}));
}

} // namespace
