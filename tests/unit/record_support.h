#pragma once
// Helpers for the record file's tests: a fresh working folder per test, files written and read
// byte for byte, and key presses fed to the name entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/keyboard.h"

namespace vurek::testing {

// Makes a fresh folder the current directory for the test's lifetime.
class RecordFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vurek-record-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

  static void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  static std::string readBytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // The names in the folder, to see that nothing was left behind.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// A key of the PC keyboard as the name entry receives it.
struct TypedKey {
  std::uint8_t scanCode;
  int character;
};

// The keys that type one printable ASCII character (the scan code does not matter to the entry).
inline TypedKey keyFor(char c) {
  return {0x1E, static_cast<unsigned char>(c)};
}
inline constexpr TypedKey kEnter{0x1C, 0x0D};
inline constexpr TypedKey kBackspace{0x0E, 0x08};
inline constexpr TypedKey kEsc{0x01, 0x1B};

// Keys handed to the keyboard whenever the name entry waits with an empty buffer, at most a
// buffer's worth at a time.
inline std::vector<TypedKey> pendingKeys;
inline std::size_t pendingAt = 0;

inline void feedKeys() {
  for (int i = 0; i < kKeyBufferSize - 1 && pendingAt < pendingKeys.size(); ++i, ++pendingAt) {
    keyboardPress(pendingKeys[pendingAt].scanCode, pendingKeys[pendingAt].character);
  }
}

inline void setPendingKeys(std::vector<TypedKey> keys) {
  pendingKeys = std::move(keys);
  pendingAt = 0;
}

inline std::vector<TypedKey> keysTyping(const std::string& text) {
  std::vector<TypedKey> keys;
  for (const char c : text) keys.push_back(keyFor(c));
  return keys;
}

}  // namespace vurek::testing
