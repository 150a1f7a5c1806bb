#pragma once
// A companion's own window, .window.json in its directory: when the last
// run that completed it began, and the items the server no longer has. A
// companion keeps its own because a run without its option moves its
// kind's window on without fetching it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/error.hpp"
#include "support/json/record.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct CompanionWindow {
  support::Timestamp lastSync;     // the start of the last run that completed it
  std::vector<std::int64_t> gone;  // answered 404: not asked again unless fetched again
  bool allFields = false;          // its files are in Form::Whole
};

constexpr auto jsonFields(support::json::Type<CompanionWindow>) {
  using support::json::field;
  return std::tuple{field("last_sync", &CompanionWindow::lastSync),
                    field("gone", &CompanionWindow::gone),
                    support::json::fieldUnlessDefault("all_fields", &CompanionWindow::allFields)};
}

// The window kept in `directory`, none where there is no file yet.
support::Result<std::optional<CompanionWindow>> loadWindow(const std::string& directory);
// Writes the window whole and durably; call once the companion's files are
// on the disk.
support::Status saveWindow(const std::string& directory, const CompanionWindow& window);

}  // namespace mirror
