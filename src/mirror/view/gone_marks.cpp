#include "mirror/view/gone_marks.hpp"

#include <vector>

#include "mirror/store/layout.hpp"
#include "mirror/store/unchanged_files.hpp"
#include "support/files.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace mirror {

std::set<std::int64_t> loadMarkedPages(const std::string& pagesDirectory) {
  auto text = support::readFile(markedPagesPath(pagesDirectory));
  if (!text.ok()) return {};
  std::vector<std::int64_t> numbers;
  support::json::TargetFor_t<std::vector<std::int64_t>> target;
  target.bind(numbers);
  if (!support::json::readJson(text.value(), target).ok()) return {};
  return {numbers.begin(), numbers.end()};
}

support::Status saveMarkedPages(const std::string& pagesDirectory, const DeletedItems& deleted) {
  const std::string path = markedPagesPath(pagesDirectory);
  if (deleted.empty()) {
    return support::pathExists(path) ? support::removePath(path) : support::Status();
  }
  std::vector<std::int64_t> numbers;
  numbers.reserve(deleted.size());
  for (const DeletedItem& item : deleted) numbers.push_back(item.iid);
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, numbers);
  return writeFileUnlessSame(path, text, support::Durability::Cached, Rewrite::WhenChanged);
}

}  // namespace mirror
