// Build step and check: writes the program's options and keys, from the one table of options
// and the one of keys, as the manual page and as the README's tables.
//   optionsdoc man TEMPLATE OUT       the manual page: TEMPLATE with its @OPTIONS@ and @KEYS@
//                                     lines replaced
//   optionsdoc readme README          exits 1 when README's tables differ from the program's
//   optionsdoc readme README --write  puts the program's options and keys into README
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "hosts/options/options.h"

namespace {

// A part of the README made from a table: the lines that stand around it and the part itself.
struct ReadmePart {
  // Both marker lines belong to the part, so a rewrite puts them back along with the table between
  // them.
  std::string start;
  std::string end;
  std::string (*made)();
  std::string what;
};

// Makes text literal for roff: a backslash becomes \e and a hyphen becomes \-, so "--x" comes out
// as "\-\-x".
std::string manEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A dot or apostrophe at the start of a line would be read as a roff request. The zero-width \&
  // in front prevents that without printing anything.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Each option becomes a .TP entry, in which roff takes the next line as the tag and what follows
// as the indented text. The alias, name and value must therefore stay on one line.
std::string manOptions() {
  std::string out;
  for (const vurek::OptionGroup& group : vurek::optionGroups()) {
    if (!group.heading.empty()) out += ".SS " + manEscaped(group.heading) + "\n";
    for (const vurek::Option* option : group.options) {
      out += ".TP\n";
      if (!option->alias.empty())
        out.append("\\fB").append(manEscaped(option->alias)).append("\\fR, ");
      out.append("\\fB").append(manEscaped(option->name)).append("\\fR");
      if (!option->value.empty())
        out.append(" \\fI").append(manEscaped(option->value)).append("\\fR");
      // The full stop is added here; readmeOptions prints the same help text without one.
      out.append("\n").append(manEscaped(option->help)).append(".\n");
    }
  }
  return out;
}

std::string manKeys() {
  std::string out;
  for (const vurek::Key& key : vurek::keyTable()) {
    out.append(".TP\n").append(manEscaped(key.keys)).append("\n");
    out.append(manEscaped(vurek::keyMeaning(key))).append("\n");
  }
  return out;
}

// A bare | would end the table cell early, so "a|b" becomes "a\|b".
std::string markdownEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Flattens the groups into one table: headings are dropped, and each row instead names the front
// ends of its group.
std::string readmeOptions() {
  std::string out = "| option | front end | meaning |\n|---|---|---|\n";
  for (const vurek::OptionGroup& group : vurek::optionGroups()) {
    for (const vurek::Option* option : group.options) {
      std::string form = "`";
      // Closes one code span and opens the next, so alias -a, name --all and value N give `-a`,
      // `--all N`.
      if (!option->alias.empty()) form.append(option->alias).append("`, `");
      form.append(option->name);
      if (!option->value.empty()) form.append(" ").append(option->value);
      form += "`";
      const std::string where = group.frontEnds == vurek::kEveryFrontEnd
                                    ? "all"
                                    : vurek::frontEndsInWords(group.frontEnds);
      out.append("| ").append(form).append(" | ").append(where).append(" | ");
      out.append(markdownEscaped(option->help)).append(" |\n");
    }
  }
  return out;
}

std::string readmeKeys() {
  std::string out = "| key | what it does |\n|---|---|\n";
  for (const vurek::Key& key : vurek::keyTable()) {
    out.append("| ").append(markdownEscaped(key.keys)).append(" | ");
    out.append(markdownEscaped(vurek::keyMeaning(key))).append(" |\n");
  }
  return out;
}

// readme() searches for these markers byte for byte. Changing one here means changing it in the
// README as well, or the run ends with 2.
const ReadmePart kReadmeParts[] = {
    {"<!-- options: made from hosts/options/options.cpp by `ninja -C build readme-options` -->",
     "<!-- end of options -->", readmeOptions, "options"},
    {"<!-- keys: made from hosts/options/options.cpp by `ninja -C build readme-options` -->",
     "<!-- end of keys -->", readmeKeys, "keys"},
};

// Binary mode keeps line endings as they are, so comparisons and rewrites see the exact bytes.
// When the file cannot be opened, text is left untouched.
bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first brings out errors that buffering would hide until the destructor; a failed open
  // also ends up as false here.
  return static_cast<bool>(out.flush());
}

int makeManPage(const std::string& templatePath, const std::string& outPath) {
  std::string text;
  if (!readFile(templatePath, text)) {
    std::cerr << "optionsdoc: cannot read " << templatePath << "\n";
    return 2;
  }
  // Both marks must be present, and only the first of each is replaced. The mark includes its
  // newline because the generated text ends with its own.
  for (const auto& [mark, made] : {std::pair{std::string("@OPTIONS@\n"), manOptions()},
                                   std::pair{std::string("@KEYS@\n"), manKeys()}}) {
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) {
      std::cerr << "optionsdoc: " << templatePath << " has no " << mark.substr(0, mark.size() - 1)
                << " line\n";
      return 2;
    }
    text.replace(at, mark.size(), made);
  }
  // Runs after the tables are in, so a version mark inside them is replaced too; having none is no
  // error. Each search restarts at the top, so VUREK_VERSION must not contain the mark, or the
  // loop would never end.
  const std::string version = "@VERSION@";
  for (std::size_t v = text.find(version); v != std::string::npos; v = text.find(version)) {
    text.replace(v, version.size(), VUREK_VERSION);
  }
  if (!writeFile(outPath, text)) {
    std::cerr << "optionsdoc: cannot write " << outPath << "\n";
    return 2;
  }
  return 0;
}

// Checks each part in turn on a copy in memory. The file is written only after the loop, so
// missing markers return 2 with the README unchanged.
int readme(const std::string& path, bool write) {
  std::string text;
  if (!readFile(path, text)) {
    std::cerr << "optionsdoc: cannot read " << path << "\n";
    return 2;
  }
  bool differs = false;
  for (const ReadmePart& part : kReadmeParts) {
    const std::size_t start = text.find(part.start);
    // Searching from the start marker skips any end marker that stands before it.
    const std::size_t endMark = text.find(part.end, start == std::string::npos ? 0 : start);
    if (start == std::string::npos || endMark == std::string::npos) {
      std::cerr << "optionsdoc: " << path << " lacks the lines\n  " << part.start << "\n  "
                << part.end << "\naround its table of " << part.what << "\n";
      return 2;
    }
    std::size_t end = endMark + part.end.size();
    // Takes in the newline after the end marker, since wanted ends with one. Without this step
    // each rewrite would add a blank line.
    if (end < text.size() && text[end] == '\n') ++end;
    const std::string wanted = part.start + "\n" + part.made() + part.end + "\n";
    if (text.compare(start, end - start, wanted) == 0) continue;
    differs = true;
    if (!write) {
      std::cerr << path << ": the table of " << part.what << " differs from the program's; run\n"
                << "  ninja -C build readme-options\nThe table should read:\n"
                << wanted;
    }
    // In check mode this alters only the copy in memory, and the loop goes on so that every
    // differing table is reported in one run.
    text.replace(start, end - start, wanted);
  }
  if (!differs) return 0;
  if (!write) return 1;
  if (!writeFile(path, text)) {
    std::cerr << "optionsdoc: cannot write " << path << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "man" && argc == 4) return makeManPage(argv[2], argv[3]);
  if (what == "readme" && argc == 3) return readme(argv[2], false);
  if (what == "readme" && argc == 4 && std::string(argv[3]) == "--write") {
    return readme(argv[2], true);
  }
  std::cerr << "usage: optionsdoc man TEMPLATE OUT | optionsdoc readme README [--write]\n";
  // Bad usage shares 2 with file and marker errors, which leaves 1 to mean only that the tables
  // differ.
  return 2;
}
