/*
 * Normalises slash-separated paths purely as text, without consulting the file system. joinPath()
 * puts a slash between its parts and leaves the tidying to cleanPath().
 */
#include "support/paths.hpp"

#include <vector>

namespace support {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> elements;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == ".") continue;
    const bool backUp = element == "..";
    // "a/../../b" drops a, keeps the second ".." and gives "../b", while "/../b" gives "/b".
    if (backUp && !elements.empty() && elements.back() != "..") {
      elements.pop_back();
    } else if (!backUp || !rooted) {
      elements.push_back(element);  // a ".." that cannot back up stays, except at the root
    }
  }
  std::string cleaned = rooted ? "/" : "";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) cleaned.push_back('/');
    cleaned.append(elements[i]);
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string joinPath(std::string_view base, std::string_view name) {
  // Without this, the added slash would turn a relative name into a rooted path.
  if (base.empty()) return cleanPath(name);
  std::string joined(base);
  joined.push_back('/');
  joined.append(name);
  return cleanPath(joined);
}

}  // namespace support
