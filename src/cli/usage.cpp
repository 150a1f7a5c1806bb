/*
 * Builds the usage text from the option table: usageText writes the heading and introduction,
 * sorts the options and appends what entry makes of each. Defaults are read through the table's
 * pointers at the time of the call, so values set before it show up as defaults.
 */
#include "cli/usage.hpp"

#include <algorithm>

#include "cli/messages.hpp"

namespace cli {
namespace {

std::string entry(const OptionSpec& option) {
  std::string line = "  -";
  line.append(option.name);
  // The type word counts in the length test below: "  -v" has 4 characters and keeps its help on
  // the line, "  -p string" has 11 and does not.
  if (option.text != nullptr) line.append(" string");
  if (option.number != nullptr) line.append(" int");
  // A short beginning (a one-letter boolean option) keeps its help on the line.
  line.append(line.size() <= 4 ? "\t" : "\n    \t");
  line.append(option.help);
  if (option.text != nullptr && !option.text->empty()) {
    line.append(" (default ").append(quoted(*option.text)).append(")");
  } else if (option.flag != nullptr && *option.flag) {
    line.append(" (default true)");
  } else if (option.number != nullptr && *option.number != 0) {
    line.append(" (default ").append(std::to_string(*option.number)).append(")");
  }
  return line + "\n";
}

}  // namespace

std::string usageText(std::string_view program, const std::vector<OptionSpec>& options) {
  std::string text = "Usage: ";
  text.append(program).append(" [options] [destination]\n\n").append(messages::kUsageIntro);
  std::vector<const OptionSpec*> sorted;
  sorted.reserve(options.size());
  for (const OptionSpec& option : options) sorted.push_back(&option);
  // Pointers are sorted, so the caller's table keeps its order.
  std::sort(sorted.begin(), sorted.end(),
            [](const OptionSpec* a, const OptionSpec* b) { return a->name < b->name; });
  for (const OptionSpec* option : sorted) text.append(entry(*option));
  return text;
}

}  // namespace cli
