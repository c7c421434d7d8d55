// Aims: ASIO channel names made from JACK port names: short names kept, long ones shortened in
// the middle keeping the port's own name, every name of a driver distinct, UTF-8 kept whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asio_jack/port_names.h"

using audiolib::asio::shortPortName;

namespace {

// Reads the sequence length from the lead byte, then requires the top bits 10 in each byte that
// follows. A character cut off at the end of the string fails, which is how a cut in the middle of
// a character would show.
bool validUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // For 0xE2 the shift by 4 gives 14, so three bytes are expected. A stray continuation byte
        // such as 0x80 matches no pattern and gives 0; returning there also keeps the loop from
        // standing still.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Names a driver's channels in order, as the driver does when it lists them.
std::vector<std::string> nameAll(const std::vector<std::string> &ports)
{
    // Each call gets the names already given, so a result depends on the ports before it and the
    // order of the list matters.
    std::vector<std::string> names;
    for (const auto &p : ports)
        names.push_back(shortPortName(p, names));
    return names;
}

struct Case {
    const char *what;
    std::vector<std::string> ports;
};

class PortNames : public ::testing::TestWithParam<Case> {};

TEST_P(PortNames, FitDistinctAndKeepThePortsOwnName)
{
    const auto names = nameAll(GetParam().ports);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &full = GetParam().ports[i];
        const std::string &n = names[i];
        // The limit counts bytes, not characters, so names with umlauts or Japanese text reach it
        // sooner.
        EXPECT_LE(n.size(), 31u) << n;
        EXPECT_TRUE(validUtf8(n)) << n;
        if (full.size() <= 31) {
            EXPECT_EQ(n, full);
        } else {
            EXPECT_NE(n.find("\xE2\x80\xA6"), std::string::npos) << n;
            // The port's own name is taken with its colon. Each port longer than 31 bytes in the
            // cases needs a colon, as substr throws when rfind finds none.
            const std::string own = full.substr(full.rfind(':'));
            // The ellipsis takes 3 of the 31 bytes, which leaves 28. An own name below that fits
            // whole with at least one byte of the client name; a longer one is shortened itself,
            // so its ending is not compared.
            if (own.size() < 28) {
                EXPECT_EQ(n.substr(n.size() - own.size()), own) << n;
            }
        }
        for (size_t k = 0; k < i; ++k)
            EXPECT_NE(n, names[k]) << "channels " << k << " and " << i;
    }
}

// The last argument turns the label of a case into part of its test name, so labels must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortNames,
    ::testing::Values(
        Case{"jackd", {"system:capture_1", "system:capture_2", "loopback:capture_1"}},
        Case{"pipewire_stereo",
             {"Built-in Audio Analog Stereo:playback_FL", "Built-in Audio Analog Stereo:playback_FR"}},
        Case{"pipewire_two_cards_same_start",
             {"Built-in Audio Analog Stereo:playback_FL", "Built-in Audio Analog Stereo:playback_FR",
              "Built-in Audio Analog Surround 5.1:playback_FL", "Built-in Audio Analog Surround 5.1:playback_FR",
              "Built-in Audio Digital Stereo (HDMI):playback_FL", "Built-in Audio Digital Stereo (HDMI 2):playback_FL"}},
        Case{"same_start_and_end", {"A very long client name that is the same 1:out", "A very long client name that is the same 2:out",
                                    "A very long client name xx that is the same 1:out"}},
        Case{"long_port_name", {"c:an extremely long port name that alone is over the limit",
                                "c:an extremely long port name that alone is over the limit 2"}},
        Case{"utf8", {"Gerät für Aufnahme und Wiedergabe äöü:capture_FL", "Gerät für Aufnahme und Wiedergabe äöü:capture_FR",
                      "日本語のオーディオインターフェース:capture_1"}},
        Case{"exactly_31", {"abcdefghijklmnopqrstuvwxyz:1234", "abcdefghijklmnopqrstuvwxyz:12345"}}),
    [](const auto &info) { return std::string(info.param.what); });

// The expected names have 14 + 3 + 12 = 29 bytes: the client name ends at a whole word although
// two more bytes would fit.
TEST(PortNames, PipeWireStereoReadsAsTheIssueExpects)
{
    const auto names = nameAll({"Built-in Audio Analog Stereo:playback_FL", "Built-in Audio Analog Stereo:playback_FR"});
    EXPECT_EQ(names[0], "Built-in Audio\xE2\x80\xA6:playback_FL");
    EXPECT_EQ(names[1], "Built-in Audio\xE2\x80\xA6:playback_FR");
}

} // namespace
