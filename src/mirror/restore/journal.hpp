#pragma once
// The restore's own state, DEST/.restore-state: the target it writes into
// and every write it knows to be done, one line each, appended as soon as
// its answer came, each on the disk before the next write is sent. A run
// killed, or a machine that crashed, at any instant leaves every line whole
// but perhaps the last; what a write did without its line is found on the
// server before it is sent again. It holds no secret.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "support/error.hpp"
#include "support/file_descriptor.hpp"
#include "support/json/record.hpp"

namespace mirror {

// The target a restore state is for.
struct RestoreTarget {
  std::string gitLabURL;  // without a "user:password@" part
  std::string project;    // its path as the server names it
  std::int64_t projectId = 0;
};

// One write known to be done. `step` says which: "issue", "thread" (a
// thread's first note, or a single comment; `number` its place among the
// issue's threads, `id` its thread on the target), "reply" (`note` its
// place in the thread), "upload" (`file` under DEST, `url` its new
// address), "closed", "locked", "link" (`number` the link's), "updated",
// "label" and "milestone" (`name` theirs; "closed" with a `name` is that
// milestone's closing). `kind` is the singular of the item's kind (kind.hpp)
// where it is not an issue: a line without one, as every journal before
// merge requests wrote, is an issue's.
struct RestoreStep {
  std::string step;
  std::string kind;
  std::int64_t iid = 0;
  std::int64_t number = 0;
  std::int64_t note = 0;
  std::string id;
  std::string file;
  std::string url;
  std::string name;
  // Sent, its answer not yet seen: a later run looks on the server first.
  // After the step's own done line: to be done again (see reopen).
  bool begun = false;
};

constexpr auto jsonFields(support::json::Type<RestoreTarget>) {
  using support::json::field;
  return std::tuple{field("gitlab_url", &RestoreTarget::gitLabURL),
                    field("project", &RestoreTarget::project),
                    field("project_id", &RestoreTarget::projectId)};
}
constexpr auto jsonFields(support::json::Type<RestoreStep>) {
  using support::json::fieldUnlessDefault;
  return std::tuple{support::json::field("step", &RestoreStep::step),
                    fieldUnlessDefault("kind", &RestoreStep::kind),
                    fieldUnlessDefault("iid", &RestoreStep::iid),
                    fieldUnlessDefault("number", &RestoreStep::number),
                    fieldUnlessDefault("note", &RestoreStep::note),
                    fieldUnlessDefault("id", &RestoreStep::id),
                    fieldUnlessDefault("file", &RestoreStep::file),
                    fieldUnlessDefault("url", &RestoreStep::url),
                    fieldUnlessDefault("name", &RestoreStep::name),
                    fieldUnlessDefault("begun", &RestoreStep::begun)};
}

class RestoreJournal {
 public:
  // The journal in `dest` for `target`; the file is made with the first
  // step recorded. One for
  // another target fails with "%s holds the restore of another project
  // (%s at %s); remove it to restore into %s". With `readOnly` nothing is
  // written, ever.
  static support::Result<RestoreJournal> open(const std::string& dest, const RestoreTarget& target,
                                              bool readOnly);

  // Whether `step` is recorded; `found` gets the recorded one.
  bool done(const RestoreStep& step, RestoreStep* found = nullptr) const;
  // Records `step`, in the file before it returns.
  support::Status record(const RestoreStep& step);
  // Records that `step` is about to be sent, on the disk before it returns.
  support::Status begin(const RestoreStep& step);
  // Whether an earlier run recorded that it sent `step` and did not see
  // its answer.
  bool begun(const RestoreStep& step) const { return begun_.contains(keyOf(step, true)); }
  // Whether the last line was cut off (by a crash of the machine) and no
  // write was begun since: the next write may be the one it announced.
  bool tornLine() const { return tornLine_; }
  // Whether an earlier run may have sent `step` without seeing its answer:
  // begun, or the first write since a torn last line.
  bool lookFirst(const RestoreStep& step) const { return tornLine_ || begun(step); }
  // Makes `step`, where it is done, a step to do again (begun: a later run
  // does it too): a write about to change what it set.
  support::Status reopen(const RestoreStep& step);
  // The issues (not items of another kind) it records as created.
  const std::set<std::int64_t>& issues() const { return issues_; }

 private:
  // A step as one short text, its kind first, so that no step of one kind
  // is taken for the same of another. The replies of a thread are posted in order,
  // so without `withNote` all of a thread's have one key, and the journal
  // keeps the last one done: a few entries per issue in memory, not one per
  // write.
  static std::string keyOf(const RestoreStep& step, bool withNote = false);
  void keep(const RestoreStep& step);

  std::string path_;
  bool readOnly_ = false;
  RestoreTarget target_;  // as the header names it
  std::size_t kept_ = 0;  // the bytes of its whole lines
  bool hasHeader_ = false;
  bool tornLine_ = false;  // its last line was cut off; no write since
  support::FileDescriptor fd_;
  support::Status openForAppending();
  support::Status append(const RestoreStep& step);
  support::Status appendBegun(const RestoreStep& step);

  // Each step done, with what it gave: a thread's id, an upload's new
  // address, a thread's last reply done.
  std::map<std::string, std::string> done_;
  std::set<std::string> begun_;  // sent, not yet seen done
  std::set<std::int64_t> issues_;
};

}  // namespace mirror
