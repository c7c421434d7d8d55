// Aims: a JACK port's full name ("client:port") as an ASIO channel name, which holds 31 bytes.
// Names that fit stay as they are. Longer ones lose the middle of the client's name, marked
// with "…", so that the port's own name at the end is kept ("Built-in Audio Analog Stereo:
// playback_FL" becomes "Built-in Audio…:playback_FL"); a name that would read like one
// already given keeps the end of the client's name as well, and as a last resort a number.
// Cuts never split a UTF-8 character.
//
// Thread contract: plain functions on their arguments.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace audiolib::asio {

inline constexpr size_t kChannelNameBytes = 31;

namespace detail {

inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first `bytes` bytes of s, shortened to a character boundary.
inline std::string head(const std::string &s, size_t bytes)
{
    if (bytes >= s.size())
        return s;
    while (bytes > 0 && continuation(static_cast<unsigned char>(s[bytes])))
        --bytes;
    return s.substr(0, bytes);
}

// The last `bytes` bytes of s, shortened to a character boundary.
inline std::string tail(const std::string &s, size_t bytes)
{
    if (bytes >= s.size())
        return s;
    size_t start = s.size() - bytes;
    while (start < s.size() && continuation(static_cast<unsigned char>(s[start])))
        ++start;
    return s.substr(start);
}

// The first `bytes` bytes of a name, ending at a word's end when one lies close before the cut.
inline std::string headAtWord(const std::string &s, size_t bytes)
{
    std::string h = head(s, bytes);
    if (h.size() < s.size() && s[h.size()] != ' ') {
        const size_t space = h.rfind(' ');
        if (space != std::string::npos && space > 0 && h.size() - space <= 6)
            h.resize(space);
    }
    return h;
}

inline std::string trimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '-' || s.back() == '_'))
        s.pop_back();
    return s;
}

} // namespace detail

// The channel name for `full`, distinct from every name in `taken`.
inline std::string shortPortName(const std::string &full, const std::vector<std::string> &taken)
{
    using namespace detail;
    const auto free = [&](const std::string &n) { return std::find(taken.begin(), taken.end(), n) == taken.end(); };
    if (full.size() <= kChannelNameBytes && free(full))
        return full;
    static const std::string ellipsis = "\xE2\x80\xA6"; // "…"
    const size_t colon = full.rfind(':');
    const std::string client = colon == std::string::npos ? std::string() : full.substr(0, colon);
    const std::string port = colon == std::string::npos ? full : full.substr(colon); // with its ':'
    std::vector<std::string> candidates;
    if (port.size() + ellipsis.size() >= kChannelNameBytes) {
        // Even the port's own name is too long: keep its end.
        candidates.push_back(ellipsis + tail(port, kChannelNameBytes - ellipsis.size()));
    } else {
        const size_t room = kChannelNameBytes - port.size() - ellipsis.size();
        // The start of the client's name.
        candidates.push_back(trimRight(headAtWord(client, room)) + ellipsis + port);
        // Its start and its end.
        const size_t front = (room + 1) / 2;
        candidates.push_back(trimRight(head(client, front)) + ellipsis + tail(client, room - front) + port);
    }
    for (const std::string &c : candidates)
        if (c.size() <= kChannelNameBytes && free(c))
            return c;
    // A number in the middle tells the rest apart.
    for (int n = 2;; ++n) {
        const std::string mark = ellipsis + std::to_string(n);
        const std::string end = tail(port, std::min(port.size(), kChannelNameBytes - mark.size() - 1));
        const size_t room = kChannelNameBytes - mark.size() - end.size();
        const std::string c = head(client.empty() ? full : client, room) + mark + end;
        if (free(c))
            return c;
    }
}

} // namespace audiolib::asio
