#include "mirror/store/deleted_items.hpp"

#include <algorithm>

#include "mirror/store/layout.hpp"
#include "support/files.hpp"
#include "support/json/writer.hpp"

namespace mirror {

support::Result<DeletedItems> decodeDeleted(std::string_view text) {
  DeletedItems items;
  support::json::TargetFor_t<DeletedItems> target;
  target.bind(items);
  if (support::Status read = support::json::readJson(text, target); !read.ok()) {
    return read.error();
  }
  // A file edited by hand still answers by number.
  std::stable_sort(items.begin(), items.end(),
                   [](const DeletedItem& a, const DeletedItem& b) { return a.iid < b.iid; });
  items.erase(
      std::unique(items.begin(), items.end(),
                  [](const DeletedItem& a, const DeletedItem& b) { return a.iid == b.iid; }),
      items.end());
  return items;
}

std::string encodeDeleted(const DeletedItems& items) {
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, items);
  return text;
}

support::Result<DeletedItems> loadDeleted(const std::string& dest, const Kind& kind) {
  auto text = support::readFile(deletedPath(kindRoot(dest, kind)));
  if (!text.ok()) {
    if (text.error().isNotFound()) return DeletedItems();
    return text.error();
  }
  return decodeDeleted(text.value());
}

support::Status saveDeleted(const std::string& dest, const Kind& kind, const DeletedItems& items,
                            Rewrite rewrite) {
  const std::string path = deletedPath(kindRoot(dest, kind));
  if (items.empty()) {
    if (!support::pathExists(path)) return {};
    return support::removePath(path);
  }
  return writeFileUnlessSame(path, encodeDeleted(items), support::Durability::Cached, rewrite);
}

const DeletedItem* findDeleted(const DeletedItems& items, std::int64_t iid) {
  const auto found =
      std::lower_bound(items.begin(), items.end(), iid,
                       [](const DeletedItem& item, std::int64_t n) { return item.iid < n; });
  return found != items.end() && found->iid == iid ? &*found : nullptr;
}

}  // namespace mirror
