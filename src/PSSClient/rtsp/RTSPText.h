// Text lookups over one RTSP message of the Wi-Fi Display sink: messages are
// cut at their "RTSP/1.0" markers, headers found by key in any case and
// values taken as words split at single spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rtsptext {

// Lines longer than this, or past the first MaxLines, are beyond what the
// sink keeps of a message.
constexpr std::size_t MaxLineLength = 127;
constexpr int MaxLines = 20;

// Takes the next message off the front of rest: it runs from the start to the
// line before the line holding the next "RTSP/1.0" marker (at least 8
// characters after the first), or to the end. Without any marker nothing is
// answered and rest is left as is.
std::optional<std::string_view> get_rtsp_packet(std::string_view& rest);

// Whether a message's header block has ended with its empty line and the
// body its Content-Length announces has come; a length that is no number
// announces none.
bool is_whole_message(std::string_view message);

// The word at the line and word index (lines end with CR LF, every space
// starts a new word), cut at the next space, tab, CR or LF.
std::optional<std::string> get_value_linepos_wordpos(std::string_view message, int line, int word);

enum class Lookup { Found, NotFound, TooLong };

// The first of the first MaxLines non-empty lines holding key anywhere,
// compared in any case. TooLong when that line is over MaxLineLength.
Lookup get_value_sword(std::string_view message, std::string_view key, std::string& line);

// The same line's word at the index (0 the first); a line with fewer words
// leaves word unchanged and still answers Found.
Lookup get_value_sword_wordpos(std::string_view message, std::string_view key, int index, std::string& word);

// Which resolution table a video-format bitmap belongs to.
enum class ResolutionTable { CEA = 0, VESA = 1, HH = 2 };

struct Resolution {
    int width = 0;
    int height = 0;
};

// The size of the lowest set bit of the hexadecimal bitmap that the table
// knows; nothing when no known bit is set.
std::optional<Resolution> get_resolution(std::string_view bitmapHex, ResolutionTable table);

} // namespace rtsptext
