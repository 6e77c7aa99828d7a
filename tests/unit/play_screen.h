#pragma once
// Reading cells of the play screen in the play tests.
#include <cstdint>

#include "console/screen.h"

namespace vurek::testing {

constexpr std::uint8_t kWallByte = 0xB2;
constexpr std::uint8_t kRabbitByte = 0x01;

inline const Cell& cellAt(const Display& shown, int row, int column) {
  return shown.cells[row - 1][column - 1];
}

// The byte a cell shows: 0 for a cell cleared or scrolled in, a blank erasure shows as ' '.
inline std::uint8_t shownByte(const Display& shown, int row, int column) {
  const Cell& cell = cellAt(shown, row, column);
  return cell.written ? cell.byte : 0;
}

inline int countOf(const Display& shown, std::uint8_t byte) {
  int count = 0;
  for (const auto& cells : shown.cells) {
    for (const Cell& cell : cells) count += cell.written && cell.byte == byte;
  }
  return count;
}

}  // namespace vurek::testing
