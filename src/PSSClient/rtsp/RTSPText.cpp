// The sink's message cutting and lookups; plain functions over bytes so a
// peer's text never needs a socket to be tested.
#include "PSSClient/rtsp/RTSPText.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

namespace rtsptext {

namespace {

constexpr std::string_view kMarker = "RTSP/1.0";

bool containsAnyCase(std::string_view line, std::string_view key)
{
    if (key.empty() || key.size() > line.size())
        return key.empty();
    for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
        std::size_t i = 0;
        while (i < key.size()
               && std::tolower(static_cast<unsigned char>(line[at + i])) == std::tolower(static_cast<unsigned char>(key[i])))
            ++i;
        if (i == key.size())
            return true;
    }
    return false;
}

// Non-empty lines split at CR and LF, at most MaxLines of them.
std::vector<std::string_view> splitLines(std::string_view message)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= message.size() && int(lines.size()) < MaxLines; ++i) {
        if (i == message.size() || message[i] == '\r' || message[i] == '\n') {
            if (i > start)
                lines.push_back(message.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

struct TableEntry {
    int firstBit;
    int lastBit;
    Resolution size;
};

constexpr std::array kCEA{
    TableEntry{0, 0, {640, 480}},    TableEntry{1, 2, {720, 480}},    TableEntry{3, 4, {720, 576}},
    TableEntry{5, 6, {1280, 720}},   TableEntry{7, 9, {1920, 1080}},  TableEntry{10, 11, {1280, 720}},
    TableEntry{12, 14, {1920, 1080}}, TableEntry{15, 15, {1280, 720}}, TableEntry{16, 16, {1920, 1080}},
};
constexpr std::array kVESA{
    TableEntry{0, 1, {800, 600}},    TableEntry{2, 3, {1024, 768}},   TableEntry{4, 5, {1152, 864}},
    TableEntry{6, 7, {1280, 768}},   TableEntry{8, 9, {1280, 800}},   TableEntry{10, 11, {1360, 768}},
    TableEntry{12, 13, {1366, 768}}, TableEntry{14, 15, {1280, 1024}}, TableEntry{16, 17, {1400, 1050}},
    TableEntry{18, 19, {1440, 900}}, TableEntry{20, 21, {1600, 900}}, TableEntry{22, 23, {1600, 1200}},
    TableEntry{24, 25, {1680, 1024}}, TableEntry{26, 27, {1680, 1050}}, TableEntry{28, 29, {1920, 1200}},
};
constexpr std::array kHH{
    TableEntry{0, 1, {800, 480}}, TableEntry{2, 3, {854, 480}}, TableEntry{4, 5, {864, 480}},
    TableEntry{6, 7, {640, 360}}, TableEntry{8, 9, {960, 540}}, TableEntry{10, 11, {848, 480}},
};

template <std::size_t N> std::optional<Resolution> lowestKnownBit(std::uint64_t bits, const std::array<TableEntry, N>& table)
{
    for (int bit = 0; bit < 64; ++bit) {
        if (!(bits & (std::uint64_t(1) << bit)))
            continue;
        for (const TableEntry& e : table) {
            if (bit >= e.firstBit && bit <= e.lastBit)
                return e.size;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> get_rtsp_packet(std::string_view& rest)
{
    const std::size_t first = rest.find(kMarker);
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t next = rest.find(kMarker, first + kMarker.size());
    if (next == std::string_view::npos) {
        const std::string_view message = rest;
        rest = {};
        return message;
    }
    // The next message starts at the line holding its marker.
    std::size_t cut = rest.rfind("\r\n", next);
    cut = (cut == std::string_view::npos || cut < first) ? next : cut + 2;
    const std::string_view message = rest.substr(0, cut);
    rest.remove_prefix(cut);
    return message;
}

bool is_whole_message(std::string_view message)
{
    const std::size_t headerEnd = message.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        return false;
    constexpr std::string_view key = "content-length:";
    std::size_t body = 0;
    for (std::size_t at = 0; at < headerEnd;) {
        const std::size_t end = message.find("\r\n", at);
        const std::string_view line = message.substr(at, end - at);
        at = end + 2;
        if (line.size() < key.size() || !containsAnyCase(line.substr(0, key.size()), key))
            continue;
        std::string_view value = line.substr(key.size());
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        std::size_t length = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc())
            body = length;
        break;
    }
    return message.size() - (headerEnd + 4) >= body;
}

std::optional<std::string> get_value_linepos_wordpos(std::string_view message, int line, int word)
{
    std::size_t at = 0;
    for (int l = 0; l < line; ++l) {
        const std::size_t end = message.find("\r\n", at);
        if (end == std::string_view::npos)
            return std::nullopt;
        at = end + 2;
    }
    for (int w = 0; w < word; ++w) {
        while (at < message.size() && message[at] != ' ' && message[at] != '\r' && message[at] != '\n')
            ++at;
        if (at >= message.size() || message[at] != ' ')
            return std::nullopt;
        ++at;
    }
    std::size_t end = at;
    while (end < message.size() && message[end] != ' ' && message[end] != '\t' && message[end] != '\r'
           && message[end] != '\n')
        ++end;
    return std::string(message.substr(at, end - at));
}

Lookup get_value_sword(std::string_view message, std::string_view key, std::string& line)
{
    for (std::string_view candidate : splitLines(message)) {
        if (!containsAnyCase(candidate, key))
            continue;
        if (candidate.size() > MaxLineLength)
            return Lookup::TooLong;
        line.assign(candidate);
        return Lookup::Found;
    }
    return Lookup::NotFound;
}

Lookup get_value_sword_wordpos(std::string_view message, std::string_view key, int index, std::string& word)
{
    std::string line;
    const Lookup found = get_value_sword(message, key, line);
    if (found != Lookup::Found)
        return found;
    std::size_t start = 0;
    for (int w = 0; start <= line.size(); ++w) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        if (w == index) {
            word = line.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    return Lookup::Found;
}

std::optional<Resolution> get_resolution(std::string_view bitmapHex, ResolutionTable table)
{
    std::uint64_t bits = 0;
    const auto [ptr, ec] = std::from_chars(bitmapHex.data(), bitmapHex.data() + bitmapHex.size(), bits, 16);
    if (ec != std::errc())
        return std::nullopt;
    switch (table) {
    case ResolutionTable::CEA:
        return lowestKnownBit(bits, kCEA);
    case ResolutionTable::VESA:
        return lowestKnownBit(bits, kVESA);
    case ResolutionTable::HH:
        return lowestKnownBit(bits, kHH);
    }
    return std::nullopt;
}

} // namespace rtsptext
