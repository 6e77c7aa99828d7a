// Arbitrary bytes as a settings file: every bad line is reported (at most the bound, and one line
// more that says how many were left out), what is read stays within every setting's range, the
// key settings read fit together, and the file --write-config would write of them reads back to
// the same settings with no problem.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/options/options.h"
#include "hosts/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  vurek::Options options;
  std::vector<std::string> problems;
  vurek::readSettingsText(bytes, "f.conf", options, problems);
  if (problems.size() > vurek::kMostSettingsProblems + 1) std::abort();
  for (const std::string& problem : problems) {
    if (problem.rfind("f.conf", 0) != 0) std::abort();
  }
  if (options.scale < 1 || options.scale > 16) std::abort();
  if (options.speedPercent < 1 || options.speedPercent > 100000) std::abort();
  std::string error;
  if (!vurek::keySettingsFit(options, error)) std::abort();

  vurek::Options back;
  std::vector<std::string> again;
  vurek::readSettingsText(vurek::settingsFileText(options), "w.conf", back, again);
  if (!again.empty()) std::abort();
  for (const vurek::Option& option : vurek::optionTable()) {
    if (option.setting &&
        vurek::optionValueText(option, back) != vurek::optionValueText(option, options)) {
      std::abort();
    }
  }
  return 0;
}
