#include "cli/search_command.hpp"

#include <string>
#include <variant>

#include "cli/messages.hpp"
#include "cli/option_parser.hpp"
#include "mirror/database/database.hpp"
#include "mirror/database/messages.hpp"
#include "mirror/database/search.hpp"
#include "mirror/run/dest_lock.hpp"
#include "mirror/store/sync_state.hpp"
#include "support/console.hpp"
#include "support/files.hpp"

namespace cli {
namespace {

constexpr int kMatched = 0;
constexpr int kNoMatch = 1;
constexpr int kFailed = 2;

int fail(const std::string& message) {
  support::printErr(std::string(messages::kErrorPrefix) + message + "\n");
  return kFailed;
}

// The database made again from the files where a run left it out of step
// with them (killed, or run without -database); a mirror with no sync state
// has nothing to compare, and is searched as it is.
support::Status settle(const std::string& dest) {
  auto state = mirror::loadState(dest);
  if (!state.ok() || mirror::database::isInStep(dest, state.value().lastSync)) return {};
  const auto lock = mirror::lockDest(dest);
  if (!lock.ok()) return lock.error();
  return mirror::database::bringUpToDate(dest, {state.value().project, state.value().lastSync});
}

}  // namespace

int runSearchCommand(const mirror::Config& config) {
  namespace database = mirror::database;
  auto parsed = database::parseQuery(config.search);
  if (const auto* unread = std::get_if<database::QueryError>(&parsed)) {
    return fail(database::messages::unreadableQuery(quoted(unread->part)) + ": " + unread->reason);
  }
  if (!support::pathExists(database::databasePath(config.dest))) {
    return fail(database::messages::noDatabase(config.dest));
  }
  if (support::Status settled = settle(config.dest); !settled.ok()) {
    return fail(settled.error().message());
  }
  auto hits =
      database::search(config.dest, std::get<database::SearchQuery>(parsed), config.searchLimit);
  if (!hits.ok()) return fail(hits.error().message());
  const bool terminal = support::outIsTerminal();
  std::string out;
  for (const database::SearchHit& hit : hits.value()) out += database::hitLines(hit, terminal);
  support::printOut(out);
  return hits.value().empty() ? kNoMatch : kMatched;
}

}  // namespace cli
