#pragma once
// The browser's names of the physical keys (KeyboardEvent.code) as USB usages, which
// pcKeyPress (hosts/keys/pckeypress.h) turns into PC key presses.
#include <span>
#include <string_view>

namespace vurek {

struct DomCode {
  std::string_view code;
  int usage;
};

// The keys the page knows, each once.
std::span<const DomCode> domCodes();
// The USB usage of the key named `code`, or -1 for a key the page does not know.
int usageOfDomCode(std::string_view code);

}  // namespace vurek
