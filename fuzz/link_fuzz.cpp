// Arbitrary bytes as a link's text, and as a recording to make a link of: a link is read or
// refused with a reason, never past its bounds; what one carries is a recording with a head; and
// the link made of any text reads back to the lines it carries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hosts/script/link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string recording;
  std::string why;
  const std::string text = bytes.rfind("#game=", 0) == 0 ? bytes : "#game=" + bytes;
  if (vurek::readLink(text, recording, why)) {
    if (recording.size() > vurek::kLongestLinkedRecording || !recording.starts_with("head ")) {
      std::abort();
    }
  } else if (why.empty()) {
    std::abort();
  }

  std::string link;
  if (vurek::makeLink(bytes, link, why)) {
    std::string back;
    const bool read = vurek::readLink(link, back, why);
    const std::string lines = vurek::linkedLines(bytes);
    // A link of text that does not begin with a head is refused when read, and only then.
    const bool headed = lines.starts_with("head ") && lines.find('\0') == std::string::npos;
    if (read != headed || (read && back != lines)) std::abort();
  }
  return 0;
}
