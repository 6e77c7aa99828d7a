#pragma once
// A run as a link: "#game=" and the recording's lines, packed with deflate and written in
// base64url, so that a page's address (…/#game=…) or a line of text carries a whole run. The link
// carries the head, the presses, the record file's outcomes and each game's result with its end
// state; the checks between (which only say where a run went astray) and the progress lines are
// left out. `vurek --replay` and `--verify` take the link's text, or a file that holds it; the page
// packs and unpacks the same with the browser's (de)compression streams.
#include <cstddef>
#include <string>
#include <string_view>

namespace vurek {

// The longest link read: its text, from "#game=" on.
constexpr std::size_t kLongestLink = 64 * 1024;
// The most a link may unpack to.
constexpr std::size_t kLongestLinkedRecording = 16 * 1024 * 1024;

// The lines of a recording a link carries: no comments, no blank lines, no progress lines, and of
// the checks only the last one (a run's end state where no game ended since).
std::string linkedLines(std::string_view recording);

// The link of a recording: "#game=" and the packed lines; false with `why`.
bool makeLink(std::string_view recording, std::string& link, std::string& why);

// Whether the text is meant as a link: "#game=…" with no blank in it, or an address ending so.
bool looksLikeLink(std::string_view text);

// The recording a link carries (text as looksLikeLink takes it); false with `why` for a link
// over kLongestLink, one that is not base64url, does not unpack, unpacks to more than
// kLongestLinkedRecording, or holds no recording with a head.
bool readLink(std::string_view text, std::string& recording, std::string& why);

// For --replay and --verify: when `argument` is a link, or names a file that holds one, the
// recording it carries (`linked` set; false with `why` when it does not decode); else true with
// `linked` false, and the argument is a script's file as before.
bool recordingOfArgument(const std::string& argument, bool& linked, std::string& recording,
                         std::string& why);

}  // namespace vurek
