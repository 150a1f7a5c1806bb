#include "mirror/view/label_styles.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "support/sha256.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {}  // namespace

std::string labelClass(std::string_view name) {
  // A project has a few dozen labels and every page names some: each
  // thread digests a name once.
  thread_local std::unordered_map<std::string, std::string> classes;
  const std::string key(name);
  if (const auto known = classes.find(key); known != classes.end()) return known->second;
  support::Sha256 hash;
  hash.update(name);
  return classes.emplace(key, "l-" + hash.hexDigest().substr(0, 16)).first->second;
}

bool isColour(std::string_view text) {
  return (text.size() == 4 || text.size() == 7) && text.front() == '#' &&
         std::all_of(text.begin() + 1, text.end(), support::isHexDigit);
}

std::string labelStylesheet(const std::vector<LabelRecord>& labels) {
  std::string css;
  std::set<std::string_view> styled;
  for (const LabelRecord& label : labels) {
    if (!styled.insert(label.name).second) continue;
    if (!label.color || !label.textColor || !isColour(*label.color) ||
        !isColour(*label.textColor)) {
      continue;
    }
    css.append(".label.")
        .append(labelClass(label.name))
        .append(" { background: ")
        .append(*label.color)
        .append("; color: ")
        .append(*label.textColor)
        .append("; }\n");
  }
  return css;
}

}  // namespace mirror
