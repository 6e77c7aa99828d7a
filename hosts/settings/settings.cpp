/*
 * Reads a settings file into Options, writes one out from Options, and works out the key bindings
 * that result. readSettingsFile() takes in the whole file or nothing and passes it to
 * readSettingsText(), where a bad line costs only itself and becomes a message in `problems`. The
 * command line must have been read into the Options by then, since its names in `given` decide
 * which lines are dropped. Writing goes through the same option table as reading, so both use the
 * same names.
 */
#include "hosts/settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hosts/keys/steering.h"

namespace vurek {

namespace {

// Strips spaces and tabs only; a blank text gives an empty view. The result points into the
// caller's characters.
std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

// Whether `text` is UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 are not accepted as leads, since they could only begin overlong forms; that is
      // why the range test below has no case for length 2.
      length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      // Six bits come from each continuation byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 is an overlong 0, ED A0 80 is the
    // surrogate D800, and F4 90 80 80 comes to 0x110000.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

// The slot of a key setting ("up", "pause"), or -1 for the other settings.
int keySlotOfSetting(const Option& option) {
  // The table's names begin with "--", slot names do not.
  for (int slot = 0; slot < kKeySlots; ++slot) {
    if (option.name.substr(2) == keySlotName(static_cast<KeySlot>(slot))) return slot;
  }
  return -1;
}

bool givenOnCommandLine(const Options& options, const Option& option) {
  return std::find(options.given.begin(), options.given.end(), option.name) != options.given.end();
}

std::string settingNames() {
  std::string names;
  for (const Option& option : optionTable()) {
    if (!option.setting) continue;
    if (!names.empty()) names += ", ";
    names += option.name.substr(2);
  }
  return names;
}

// The order of the fields must follow the numbering of KeySlot and agree with keyLists(). `slot`
// is not checked, so it must lie from 0 to kKeySlots - 1.
std::string& keyField(Options& options, int slot) {
  std::string* fields[] = {&options.upKeys, &options.downKeys, &options.leftKeys,
                           &options.rightKeys, &options.pauseKeys};
  return *fields[slot];
}

// The views point into the strings of `options`, so they hold only while those stay unchanged.
std::array<std::string_view, kKeySlots> keyLists(const Options& options) {
  return {options.upKeys, options.downKeys, options.leftKeys, options.rightKeys, options.pauseKeys};
}

}  // namespace

std::string usualSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable the path is
  // empty, which writeSettingsFile() refuses.
  if (config && config[0] == '/') return std::string(config) + "/vurek/vurek.conf";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config/vurek/vurek.conf";
  return {};
}

void readSettingsText(std::string_view text, const std::string& fileName, Options& options,
                      std::vector<std::string>& problems) {
  struct Line {
    int number;
    const Option* option;
    std::string value;
  };
  std::vector<std::pair<int, std::string>> bad;
  std::vector<Line> lines;  // the good lines, one a setting (the later wins)
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and a newline at the very end adds no further
    // line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before comments are skipped, so a comment that is not UTF-8 is reported too. The
    // message quotes nothing from the line.
    if (!isUtf8(line)) {
      bad.emplace_back(number, "is not UTF-8 text");
      continue;
    }
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    // The first '=' parts name from value, so a value may hold others: "up = =" gives "up" the
    // value "=".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      bad.emplace_back(number, "has no '=' (a setting is written: name = value)");
      continue;
    }
    const std::string name(trimmed(line.substr(0, equals)));
    const std::string value(trimmed(line.substr(equals + 1)));
    const Option* option = settingNamed(name);
    if (!option) {
      const auto& table = optionTable();
      const bool isOption = std::any_of(table.begin(), table.end(),
                                        [&](const Option& row) { return row.name == "--" + name; });
      bad.emplace_back(
          number, isOption ? shownValue(name) + " is no setting: it is given on the command line"
                           : "no setting is called " + shownValue(name) +
                                 " (the settings: " + settingNames() + ")");
      continue;
    }
    // Tried on a throwaway Options: a bad value must not touch the real ones, and a good one may
    // still lose to a later line or to the command line.
    Options scratch;
    std::string error;
    if (!readOptionValue(*option, value, scratch, error)) {
      bad.emplace_back(number, name + " " + error);
      continue;
    }
    if (const int slot = keySlotOfSetting(*option); slot >= 0) {
      // Bound into an empty set, so only faults within this list itself show here. Clashes with
      // other lists wait until all the lines are known.
      ChosenKeys alone;
      if (!bindKeys(alone, static_cast<KeySlot>(slot), value, error)) {
        bad.emplace_back(number, name + ": " + error);
        continue;
      }
    }
    // Reached only by good lines: a bad repeat of a setting leaves the earlier good line in force.
    std::erase_if(lines, [&](const Line& earlier) { return earlier.option == option; });
    lines.push_back({number, option, value});
  }
  // The command line wins.
  std::erase_if(lines, [&](const Line& line) { return givenOnCommandLine(options, *line.option); });

  std::string error;
  // Everything but the key lists goes in first, because options.steer, read just below, has to be
  // final before any key is bound.
  for (const Line& line : lines) {
    if (keySlotOfSetting(*line.option) < 0)
      readOptionValue(*line.option, line.value, options, error);
  }
  // The keys: the set, the command line's lists, then the file's lines in their order; a line
  // that binds a key bound elsewhere already is left out.
  ChosenKeys keys;
  addSteeringSet(options.steer, keys);
  // The fields still hold what the caller passed in, as the loop above left the key lists out.
  // They are bound ahead of the file's lines and so win a clash.
  for (int slot = 0; slot < kKeySlots; ++slot) {
    bindKeys(keys, static_cast<KeySlot>(slot), keyField(options, slot), error);
  }
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.number < b.number; });
  for (const Line& line : lines) {
    const int slot = keySlotOfSetting(*line.option);
    if (slot < 0) continue;
    if (bindKeys(keys, static_cast<KeySlot>(slot), line.value, error)) {
      // Stored only once bound, so a line that clashes leaves the field as it was.
      keyField(options, slot) = line.value;
    } else {
      bad.emplace_back(line.number, std::string(line.option->name.substr(2)) + ": " + error);
    }
  }

  std::stable_sort(bad.begin(), bad.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < bad.size() && i < kMostSettingsProblems; ++i) {
    problems.push_back(fileName + " line " + std::to_string(bad[i].first) + ": " + bad[i].second);
  }
  // Three bad lines over the limit give one closing message that counts 3.
  if (bad.size() > kMostSettingsProblems) {
    problems.push_back(fileName + ": " + std::to_string(bad.size() - kMostSettingsProblems) +
                       " more bad lines, left out too");
  }
}

// `named` tells whether a missing file is worth a message: without it, absence is normal and
// passes silently. On any other failure `options` stays untouched and one problem is added.
void readSettingsFile(const std::string& path, bool named, Options& options,
                      std::vector<std::string>& problems) {
  // Not blocking: a FIFO in the file's place must not hold the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT && !named) return;
    problems.push_back(path + ": cannot be read: " + std::strerror(errno) +
                       "; no setting read from it");
    return;
  }
  std::string text;
  std::string why;
  struct stat status {};
  // Asks about the open descriptor, not the path, so the answer is about the very file that is
  // read. A folder can be opened for reading too, hence its own case.
  if (::fstat(fd, &status) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    why = "is a folder, not a settings file";
  } else if (!S_ISREG(status.st_mode)) {
    why = "is not a regular file";
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      // Tested as the text grows, so at most one buffer beyond the limit is ever held. A file of
      // exactly kMostSettingsBytes is accepted.
      if (text.size() > kMostSettingsBytes) {
        why = "is larger than " + std::to_string(kMostSettingsBytes >> 20) + " MiB";
        break;
      }
    }
  }
  ::close(fd);
  if (why.empty()) {
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n');
      why = "is not text (a NUL byte on line " + std::to_string(line) + ")";
    }
  }
  if (!why.empty()) {
    problems.push_back(path + ": " + why + "; no setting read from it");
    return;
  }
  readSettingsText(text, path, options, problems);
}

std::string settingsFileText(const Options& options) {
  std::string text =
      "# The settings of vurek, read by the window and the terminal as they start.\n"
      "# One \"name = value\" a line; a line starting with # is a comment; a switch is yes or "
      "no.\n"
      "# An option on the command line wins over its line here (vurek --help lists them);\n"
      "# vurek --no-config reads no settings file.\n";
  for (const Option& option : optionTable()) {
    if (!option.setting) continue;
    text += "\n";
    // The help as comment lines of at most 79 columns.
    std::string comment(option.help);
    // The window and the terminal are the usual readers of this file, so only a setting with some
    // other reach gets a note.
    if (option.frontEnds != kEveryFrontEnd &&
        option.frontEnds != (only(FrontEnd::window) | only(FrontEnd::terminal))) {
      comment += "; for the " + frontEndsInWords(option.frontEnds) + " only";
    }
    std::string line = "#";
    std::string_view words = comment;
    while (!words.empty()) {
      const std::size_t space = words.find(' ');
      const std::string_view word = words.substr(0, space);
      words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
      // The 1 is the space before the word: a line of 70 columns takes a word of 8 and wraps at 9.
      // A line that is still a bare "#" takes a word of any length, so no empty comment line is
      // written.
      if (line.size() > 1 && line.size() + 1 + word.size() > 79) {
        text.append(line).append("\n");
        line.resize(1);
      }
      line += " ";
      line += word;
    }
    text.append(line).append("\n");
    // An empty value is written as "name =", with no blank at the end, and reads back as empty.
    const std::string value = optionValueText(option, options);
    text.append(option.name.substr(2)).append(value.empty() ? " =" : " = ");
    text.append(value).append("\n");
  }
  return text;
}

bool writeSettingsFile(const std::string& path, const Options& options, std::string& error) {
  if (path.empty()) {
    error = "no place for the settings file: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  // The folders, as far as they are missing (private, as a configuration folder is).
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // Each prefix in turn: "/a/b/c.conf" makes "/a", then "/a/b". The search starts at 1 to pass
    // over the root's slash, and the last part, the file itself, is never made a folder.
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  // Written whole beside it, then linked into its place, which never replaces a file there.
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  // O_EXCL makes a leftover of the same name an error instead of writing into it.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = settingsFileText(options);
  std::size_t written = 0;
  // write() may take only part of the text; the loop goes on from where it stopped.
  while (written < text.size()) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  const int writeErrno = errno;
  const bool whole = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!whole) {
    ::unlink(temporary.c_str());
    error = "cannot write " + temporary + ": " + std::strerror(writeErrno);
    return false;
  }
  // After a successful link the file has two names, so removing the temporary one below is right
  // in either case. The errno is kept first because unlink() may change it.
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  const int linkErrno = errno;
  ::unlink(temporary.c_str());
  if (!linked && linkErrno == EEXIST) {
    error = path + " is there already: not written over (edit it, or move it away first)";
    return false;
  }
  if (!linked) {
    error = "cannot write " + path + ": " + std::strerror(linkErrno);
    return false;
  }
  return true;
}

ChosenKeys chosenKeysOf(const Options& options) {
  ChosenKeys keys;
  std::string error;
  // Whatever chooseKeys() bound before it failed is thrown away, so the caller gets a full set or
  // an empty one. The reason is dropped here; keySettingsFit() gives it for the same options.
  if (!chooseKeys(options.steer, keyLists(options), keys, error)) keys = ChosenKeys{};
  return keys;
}

bool keySettingsFit(const Options& options, std::string& error) {
  ChosenKeys keys;
  return chooseKeys(options.steer, keyLists(options), keys, error);
}

}  // namespace vurek
