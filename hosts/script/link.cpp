/*
 * Packs a recording's text into one line of text and unpacks it again. Going out, the lines are
 * thinned by linkedLines, deflated, and spelled in base64url behind a fixed mark; coming in,
 * readLink finds the mark and undoes those steps, with a size limit before decoding and another
 * while unpacking. recordingOfArgument sits on top and decides whether a command-line argument is
 * a link, a file holding one, or neither. No state is kept between calls, and failures come back
 * as false with a reason in `why`.
 */
#include "hosts/script/link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#if __has_include(<zlib.h>)
#include <zlib.h>
// Without zlib's header both directions still link, but makeLink and readLink end in a refusal
// with `why`.
#define VUREK_LINKS 1
#endif

namespace vurek {

namespace {

constexpr std::string_view kMark = "#game=";
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// The result is a view into `text`, so it must not outlive it. The early return for all-blank
// input matters: npos as a start would make substr throw.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view firstWord(std::string_view line) {
  line = trimmed(line);
  return line.substr(0, line.find_first_of(kBlanks));
}

// Gives the six-bit value of a digit, or -1 for any other character: 'b' gives 1 + 26 = 27. It
// must stay the inverse of kDigits.
int digitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

#ifdef VUREK_LINKS
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url(const std::vector<unsigned char>& bytes) {
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (const unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    held += 8;
    // At most 4 bits are left over from the byte before, so `held` never passes 12 and the old
    // bits shifted out at the top of `bits` are already written.
    while (held >= 6) {
      held -= 6;
      text += kDigits[(bits >> held) & 63];
    }
  }
  // The 2 or 4 bits left over are filled up with zeros on the right and no padding is written. The
  // single byte 0xFF gives 63 and then 48, so "_w".
  if (held > 0) text += kDigits[(bits << (6 - held)) & 63];
  return text;
}
#endif

bool fromBase64url(std::string_view text, std::vector<unsigned char>& bytes, std::string& why) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);  // padding, if written
  // One digit beyond a multiple of four carries 6 bits, too few for a byte, so no whole encoding
  // has that length.
  if (text.size() % 4 == 1) {
    why = "the link is cut short";
    return false;
  }
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const int value = digitValue(text[at]);
    if (value < 0) {
      why = "the link has a character that is not base64url at " + std::to_string(at + 1);
      return false;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    // Bits that fill no byte at the end are dropped: "_w" holds 12 bits, giving 0xFF and 4 unused
    // ones.
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<unsigned char>((bits >> held) & 0xFF));
    }
  }
  return true;
}

#ifdef VUREK_LINKS
// Unpacks raw deflate (windowBits -15) or zlib's form (15); false with `why`.
bool inflateAs(const std::vector<unsigned char>& packed, int windowBits, std::string& out,
               std::string& why) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) {
    why = "the link cannot be unpacked (no memory)";
    return false;
  }
  stream.next_in = const_cast<unsigned char*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::vector<unsigned char> chunk(64 * 1024);
  // readLink may call this twice with the same `out`, so what a failed first try left must go.
  out.clear();
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    // Tested after every chunk, so a small link that unpacks hugely is stopped at most 64 KiB past
    // the limit.
    if (out.size() > kLongestLinkedRecording) {
      inflateEnd(&stream);
      why =
          "the link unpacks to more than " + std::to_string(kLongestLinkedRecording >> 20) + " MB";
      return false;
    }
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // the data ends before its end
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) {
    why = "the link does not unpack (its data is damaged or cut short)";
    return false;
  }
  if (stream.avail_in != 0) {
    why = "the link has data after its end";
    return false;
  }
  return true;
}
#endif

}  // namespace

// Two passes, because which check is the last is known only once all lines are seen. With check,
// key, check, result, the first check goes and the other three lines stay.
std::string linkedLines(std::string_view recording) {
  std::vector<std::string_view> lines;
  std::size_t lastCheck = std::string_view::npos;
  while (!recording.empty()) {
    const std::size_t end = recording.find('\n');
    std::string_view line = recording.substr(0, end);
    recording.remove_prefix(end == std::string_view::npos ? recording.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view word = firstWord(line);
    if (word.empty() || word.front() == '#' || word == "progress") continue;
    if (word == "check") lastCheck = lines.size();
    lines.push_back(line);
  }
  std::string kept;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (firstWord(lines[at]) == "check" && at != lastCheck) continue;
    kept += lines[at];
    kept += '\n';
  }
  return kept;
}

bool makeLink(std::string_view recording, std::string& link, std::string& why) {
#ifdef VUREK_LINKS
  const std::string lines = linkedLines(recording);
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    why = "cannot pack the link (no memory)";
    return false;
  }
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can take
  // everything; any result but Z_STREAM_END is a failure.
  std::vector<unsigned char> packed(deflateBound(&stream, lines.size()));
  stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(lines.data()));
  stream.avail_in = static_cast<uInt>(lines.size());
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&stream, Z_FINISH);
  packed.resize(packed.size() - stream.avail_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    why = "cannot pack the link";
    return false;
  }
  link = std::string(kMark) + base64url(packed);
  // The mark counts towards the limit, as it does in readLink. On this refusal `link` already
  // holds the overlong text, so use it only after true.
  if (link.size() > kLongestLink) {
    why = "the run is too long for a link (" + std::to_string(link.size()) + " bytes, at most " +
          std::to_string(kLongestLink) + ")";
    return false;
  }
  return true;
#else
  (void)recording;
  (void)link;
  why = "this build does not make links";
  return false;
#endif
}

bool looksLikeLink(std::string_view text) {
  // What stands before the mark may be an address, or the folder --replay's names are taken from.
  text = trimmed(text);
  const std::size_t mark = text.find(kMark);
  return mark != std::string_view::npos &&
         text.substr(mark).find_first_of(kBlanks) == std::string_view::npos;
}

bool readLink(std::string_view text, std::string& recording, std::string& why) {
  text = trimmed(text);
  const std::size_t mark = text.find(kMark);
  if (mark == std::string_view::npos) {
    why = "this is no link: it has no " + std::string(kMark);
    return false;
  }
  // What stands before the mark goes first, so a long address does not count towards the limit.
  text.remove_prefix(mark);
  if (text.size() > kLongestLink) {
    why = "the link is over 64 kB (" + std::to_string(text.size()) + " bytes)";
    return false;
  }
  text.remove_prefix(kMark.size());
  std::vector<unsigned char> packed;
  if (!fromBase64url(text, packed, why)) return false;
  if (packed.empty()) {
    why = "the link is empty";
    return false;
  }
#ifdef VUREK_LINKS
  // zlib's form has a two-byte head that is a multiple of 31 and names deflate; else raw deflate.
  const bool zlibForm = packed.size() >= 2 && (packed[0] & 0x0F) == 8 && (packed[0] >> 4) <= 7 &&
                        ((packed[0] << 8) | packed[1]) % 31 == 0;
  // Raw deflate can begin with two bytes that pass the test for zlib's form (0x78 0x9C does: 30876
  // = 31 * 996), hence the second try as raw. Its message goes to `why2`, so `why` keeps the first
  // one.
  std::string why2;
  if (!inflateAs(packed, zlibForm ? 15 : -15, recording, why) &&
      !(zlibForm && inflateAs(packed, -15, recording, why2))) {
    return false;
  }
  if (recording.find('\0') != std::string::npos) {
    why = "the link holds no recording: it has a zero byte";
    return false;
  }
  if (!recording.starts_with("head ")) {
    why = "the link holds no recording: it does not begin with a head";
    return false;
  }
  return true;
#else
  (void)recording;
  why = "this build does not read links";
  return false;
#endif
}

bool recordingOfArgument(const std::string& argument, bool& linked, std::string& recording,
                         std::string& why) {
  linked = false;
  if (looksLikeLink(argument)) {
    linked = true;
    return readLink(argument, recording, why);
  }
  // A file that holds a link: read a little more than the longest one, no more.
  const int file = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return true;  // the caller's reading says what is wrong with it
  struct stat status {};
  // Only a regular file is read here; a pipe's bytes would be gone for the caller that reads the
  // argument afterwards.
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    return true;
  }
  std::string text;
  char buffer[8192];
  // The extra 4096 bytes leave room for an address or blanks before the mark. A longer link is cut
  // here but still exceeds kLongestLink, so readLink refuses it.
  while (text.size() <= kLongestLink + 4096) {
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(file);
  const std::string_view start = trimmed(text).substr(0, 8);
  const bool linkFile = start.starts_with(kMark) || start.starts_with("http");
  // A script that merely mentions the mark further down, say in a comment, does not start like a
  // link and stays a script.
  if (!linkFile || text.find(kMark) == std::string::npos) return true;
  linked = true;
  if (!readLink(text, recording, why)) {
    why = argument + ": " + why;
    return false;
  }
  return true;
}

}  // namespace vurek
