#pragma once
// What every step of a restore works with: the target's client and one
// connection to it, the journal of what is done, and the counts of the
// last lines.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "gitlab/gitlab_client.hpp"
#include "mirror/restore/journal.hpp"
#include "support/error.hpp"
#include "support/json/fast_reader.hpp"
#include "support/json/record.hpp"

namespace mirror {

// An answer of the server read into `T` (a record, or a list of them).
template <typename T>
support::Result<T> decodeAnswer(const std::string& text) {
  support::json::FastReader reader;
  return support::json::decodeQuickly<T>(reader, text);
}

// The look of a write that may be sent again as it is: a PUT sets the same
// values a second time, and an upload whose answer was lost leaves an
// unused copy.
inline support::Result<std::optional<std::string>> sendAgain() {
  return std::optional<std::string>();
}

struct RestoreCounts {
  std::size_t issues = 0;
  std::size_t comments = 0;
  std::size_t links = 0;
  std::size_t systemNotes = 0;
  std::size_t events = 0;
  std::size_t writes = 0;  // done by this run, sent or found made
};

struct RestoreContext {
  const gitlab::GitLabClient& client;
  gitlab::Connection& connection;
  const gitlab::FetchObserver& observer;
  RestoreJournal& journal;
  std::string dest;
  std::int64_t targetId = 0;
  bool dryRun = false;  // only GET requests: what would be written is counted
  RestoreCounts counts;
  std::set<std::string> files;                               // uploads restored, under DEST
  std::map<std::string, std::int64_t> milestones;            // title -> id on the target
  std::map<std::string, std::optional<std::int64_t>> users;  // username -> id, none if not found
  // The mirror's name -> the target's (which may differ in case), none where
  // the target refused it: the issues go without it.
  std::map<std::string, std::optional<std::string>> labels;

  // Sends `request` for `step` unless this is a dry run (then an empty
  // answer). `look` is asked where the write may have happened without its
  // answer: in this run (see GitLabClient::write), or in an earlier one
  // that sent it and was stopped before it saw the answer. Each write done,
  // or found done, counts in `counts.writes`. A write to an issue whose
  // update time is set moves it: it is set again after.
  support::Result<std::string> write(const RestoreStep& step, const gitlab::WriteRequest& request,
                                     const gitlab::WriteLook& look) {
    if (dryRun) {
      ++counts.writes;
      return std::string();
    }
    if (step.iid != 0 && step.step != "updated") {
      if (support::Status moved = journal.reopen({.step = "updated", .iid = step.iid});
          !moved.ok()) {
        return moved.error();
      }
    }
    if (journal.lookFirst(step)) {
      auto found = look();
      if (!found.ok()) return found.error();
      if (found.value()) {
        ++counts.writes;
        return *found.value();
      }
    }
    if (support::Status begun = journal.begin(step); !begun.ok()) return begun.error();
    auto sent = client.write(connection, request, look, observer);
    if (sent.ok()) ++counts.writes;
    return sent;
  }
  // The body of `GET <projectURL><path>`.
  support::Result<std::string> read(const std::string& path, const std::string& what) const {
    return client.fetchText(connection, path, true, what, observer);
  }
};

}  // namespace mirror
