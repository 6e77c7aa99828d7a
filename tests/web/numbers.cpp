// Prints the number text of single-precision values sampled over every exponent, so that the
// native and the WebAssembly builds of it can be compared line by line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "console/numbertext.h"

namespace {

void show(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  std::printf("%08x %s\n", bits, vurek::formatNumber(value).c_str());
}

}  // namespace

int main() {
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    for (std::uint32_t low = 0; low < 32; ++low) {
      show(exponent << 23 | low);
      show(exponent << 23 | (0x7FFFFFu - low));
      show(0x80000000u | exponent << 23 | (0x400000u + low));
    }
  }
  std::mt19937 random(20261222);
  for (int i = 0; i < 200000; ++i) show(static_cast<std::uint32_t>(random()) & 0x7F7FFFFFu);
  return 0;
}
