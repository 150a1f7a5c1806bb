#include "mirror/restore/restore_run.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "gitlab/issues_query.hpp"
#include "gitlab/retry_warnings.hpp"
#include "gitlab/target_objects.hpp"
#include "mirror/restore/context.hpp"
#include "mirror/restore/issue_restore.hpp"
#include "mirror/restore/journal.hpp"
#include "mirror/restore/messages.hpp"
#include "mirror/restore/texts.hpp"
#include "mirror/restore/vocabulary_restore.hpp"
#include "mirror/store/catalogue.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "mirror/store/reader.hpp"
#include "mirror/store/sync_state.hpp"
#include "mirror/store/vocabulary.hpp"
#include "support/console.hpp"
#include "support/json/record.hpp"
#include "support/url.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;
using support::Status;

constexpr std::chrono::milliseconds kProgressInterval{100};

// Every issue file of the mirror by number, open/ before closed/.
std::map<std::int64_t, std::string> storedIssues(const std::string& dest) {
  std::map<std::int64_t, std::string> paths;
  const IssueDirectories directories = issueDirectories(dest);
  for (const std::string& directory : {directories.open, directories.closed}) {
    for (const std::int64_t iid : numbersWithFiles(directory)) {
      // emplace keeps the first path for a number, so an issue found in both directories, say 7,
      // is taken from open/ and its file under closed/ is left out. The map's order also makes the
      // later passes go by ascending number.
      paths.emplace(iid, directory + "/" + issueFileName(iid));
    }
  }
  return paths;
}

// The target, refused where it is the mirror's own project or the token
// may not keep numbers and dates there.
Result<gitlab::TargetProject> checkTarget(RestoreContext& context, const RestoreConfig& config,
                                          const SyncState& state) {
  // The empty path reads the project itself. Its answer gives the id and the path as the server
  // knows them, which the checks, the journal and the messages then use instead of the configured
  // name.
  auto text = context.read("", std::string(messages::kLookingUpTarget));
  if (!text.ok()) return text.error().wrap(messages::kLookingUpTarget);
  auto target = decodeAnswer<gitlab::TargetProject>(text.value());
  if (!target.ok()) return target.error().wrap(messages::kLookingUpTarget);
  const std::string url = support::withoutUserInfo(config.gitLabURL);
  if (mirrorsSameProject(state, target.value().pathWithNamespace, config.gitLabURL)) {
    return Error(messages::sameProject(target.value().pathWithNamespace, url));
  }
  // An owner passes without a second request. Otherwise the token's user is fetched, since an
  // administrator is let through as well.
  if (target.value().ownedByUser()) return target;
  auto user =
      context.client.fetchText(context.connection, "/user", false, "user", context.observer);
  if (!user.ok()) return user.error().wrap(messages::kLookingUpTarget);
  auto decoded = decodeAnswer<gitlab::CurrentUser>(user.value());
  if (!decoded.ok()) return decoded.error().wrap(messages::kLookingUpTarget);
  if (!decoded.value().isAdmin)
    return Error(messages::needsOwner(target.value().pathWithNamespace));
  return target;
}

// The target's issues this restore made without recording them (a run
// killed after a creation); fails where it holds any other. Its creation
// was begun, or announced by a torn last line: then it is the first issue
// not done, as issues are made in ascending number. An issue another
// restore made from the same mirror looks the same but was not begun here.
Result<std::set<std::int64_t>> madeEarlier(const RestoreContext& context,
                                           const std::map<std::int64_t, std::string>& stored,
                                           const std::string& project) {
  std::set<std::int64_t> ours;
  std::size_t foreign = 0;
  const auto next = std::find_if(stored.begin(), stored.end(), [&](const auto& entry) {
    return !context.journal.issues().contains(entry.first);
  });
  const auto sentHere = [&](std::int64_t iid) {
    return context.journal.begun({.step = "issue", .iid = iid}) ||
           (context.journal.tornLine() && next != stored.end() && next->first == iid);
  };
  auto issues = context.client.fetchProjectList<gitlab::TargetIssue>(
      context.connection, "issues", {{"scope", "all"}, {"state", "all"}}, context.observer);
  if (!issues.ok()) return issues.error().wrap(messages::kLookingUpTarget);
  for (const gitlab::TargetIssue& held : issues.value()) {
    if (context.journal.issues().contains(held.iid)) continue;
    const auto mirrored = stored.find(held.iid);
    auto issue = mirrored == stored.end() ? Result<gitlab::Issue>(Error("none"))
                                          : readIssue(mirrored->second);
    const bool restored = sentHere(held.iid) && issue.ok() && issue.value().title == held.title &&
                          held.description.starts_with(kAuthorLineStart);
    if (restored) {
      ours.insert(held.iid);
    } else {
      ++foreign;
    }
  }
  if (foreign > 0) return Error(messages::holdsIssues(project, foreign));
  return ours;
}

// What the steps after the issues need of one, kept from the one reading
// of its files: its links to issues of the mirror, and its update time.
struct IssueFacts {
  std::vector<LinkRecord> links;
  support::Timestamp updatedAt;
};

// What a mirror's files name and hold that a restore cannot put back, and
// what the last steps need of each issue.
struct MirrorContents {
  NamedVocabulary named;
  messages::LeftOut leftOut;
  std::map<std::int64_t, IssueFacts> issues;
};

// The links of `issue` a restore makes: to issues of the same project that
// are in the mirror.
std::vector<LinkRecord> linksToRestore(const gitlab::Issue& issue,
                                       const std::vector<LinkRecord>& links,
                                       const std::map<std::int64_t, std::string>& stored) {
  std::vector<LinkRecord> kept;
  const std::string_view project = projectAddressOf(issue.webURL);
  for (const LinkRecord& link : links) {
    if (!project.empty() && projectAddressOf(link.webURL) == project && stored.contains(link.iid)) {
      kept.push_back(link);
    }
  }
  return kept;
}

// Counts, once each, the links of issue `issue` whose other end is not
// restored with it.
void countLinksLeftOut(const gitlab::Issue& issue, const std::vector<LinkRecord>& links,
                       const std::map<std::int64_t, std::string>& stored,
                       std::set<std::int64_t>& counted, messages::LeftOut& leftOut) {
  const std::string_view project = projectAddressOf(issue.webURL);
  for (const LinkRecord& link : links) {
    const bool elsewhere = projectAddressOf(link.webURL) != project;
    if ((!elsewhere && stored.contains(link.iid)) || !counted.insert(link.issueLinkId).second) {
      continue;
    }
    ++(elsewhere ? leftOut.linksToOtherProjects : leftOut.linksOutOfMirror);
  }
}

// The mirror's merge requests: numbered by the server alone, they cannot
// keep theirs.
std::size_t storedMergeRequests(const std::string& dest) {
  std::set<std::int64_t> numbers;
  for (const std::string& directory : kindDirectories(dest, kMergeRequestKind)) {
    const std::set<std::int64_t> filed = numbersWithFiles(directory);
    numbers.insert(filed.begin(), filed.end());
  }
  return numbers.size();
}

// Reads every file of the mirror once, so that one that does not read
// fails before anything is written; gathers what the issues name and what
// cannot be restored.
Result<MirrorContents> readMirror(const std::string& dest,
                                  const std::map<std::int64_t, std::string>& stored) {
  MirrorContents contents;
  NamedVocabulary& named = contents.named;
  std::set<std::int64_t> linksCounted;
  std::set<std::string> unavailable;
  for (const auto& [iid, path] : stored) {
    auto item = Catalogue::of(kIssueKind).readItemAt(dest, iid, path);
    if (!item.ok()) return item.error();
    const gitlab::Issue& issue = item.value().record;
    for (const AttachmentRecord& file :
         item.value().attachments.value_or(std::vector<AttachmentRecord>{})) {
      if (file.status != kStoredStatus || !file.file) unavailable.insert(file.url);
    }
    const std::vector<LinkRecord> links = item.value().links.value_or(std::vector<LinkRecord>{});
    countLinksLeftOut(issue, links, stored, linksCounted, contents.leftOut);
    contents.issues[iid] = {linksToRestore(issue, links, stored), issue.updatedAt};
    for (const std::string& label : issue.labels.value_or(std::vector<std::string>{})) {
      named.labels.insert(label);
    }
    if (issue.milestone) named.milestones.insert(issue.milestone->title);
    for (const auto& user : issue.assignees.value_or(std::vector<gitlab::UserRef>{})) {
      named.usernames.insert(user.username);
    }
  }
  contents.leftOut.unavailableFiles = unavailable.size();
  contents.leftOut.mergeRequests = storedMergeRequests(dest);
  return contents;
}

Result<std::vector<LinkRecord>> readLinksOnTarget(const RestoreContext& context, std::int64_t iid) {
  auto text = context.read("/issues/" + std::to_string(iid) + "/links",
                           std::string(messages::kRestoringLinks));
  if (!text.ok()) return text.error();
  return decodeAnswer<std::vector<LinkRecord>>(text.value());
}

// `link.iid` is used unchanged because restored issues keep their numbers; only the project
// differs, hence `targetId`. Both numbers are written as JSON strings.
std::string linkBody(std::int64_t targetId, const LinkRecord& link) {
  std::string body;
  support::JsonWriter writer(body);
  writer.beginObject();
  writer.key("target_project_id");
  writer.string(std::to_string(targetId));
  writer.key("target_issue_iid");
  writer.string(std::to_string(link.iid));
  writer.key("link_type");
  writer.string(link.linkType);
  writer.endObject();
  return body;
}

// Each link between two of the mirror's issues, once (it shows on both).
Status restoreLinks(RestoreContext& context, const std::map<std::int64_t, IssueFacts>& issues) {
  std::set<std::int64_t> counted;
  for (const auto& [number, facts] : issues) {
    // Copied for the look: clang 14 cannot capture a structured binding.
    const std::int64_t iid = number;
    for (const LinkRecord& link : facts.links) {
      const RestoreStep step{.step = "link", .number = link.issueLinkId};
      if (context.journal.done(step)) {
        if (counted.insert(link.issueLinkId).second) ++context.counts.links;
        continue;
      }
      // A link moves both its issues: their update times are set after.
      for (const std::int64_t end : {iid, link.iid}) {
        if (Status moved = context.journal.reopen({.step = "updated", .iid = end}); !moved.ok()) {
          return moved;
        }
      }
      const auto look = [&]() -> Result<std::optional<std::string>> {
        auto now = readLinksOnTarget(context, iid);
        if (!now.ok()) return now.error();
        for (const LinkRecord& held : now.value()) {
          if (held.iid == link.iid) return std::optional<std::string>("{}");
        }
        return std::optional<std::string>();
      };
      auto made =
          context.write(step,
                        {"POST", "/issues/" + std::to_string(iid) + "/links", "application/json",
                         linkBody(context.targetId, link), std::string(messages::kRestoringLinks)},
                        look);
      if (!made.ok()) return made.error().wrap(messages::kRestoringLinks);
      if (Status kept = context.journal.record(step); !kept.ok()) return kept;
      counted.insert(link.issueLinkId);
      ++context.counts.links;
    }
  }
  return {};
}

// Notes, closing and links moved every issue's update time: the mirror's
// is set last.
Status restoreUpdateTimes(RestoreContext& context,
                          const std::map<std::int64_t, IssueFacts>& issues) {
  for (const auto& [iid, facts] : issues) {
    const RestoreStep step{.step = "updated", .iid = iid};
    if (context.journal.done(step)) continue;
    const std::string body =
        "{\"updated_at\": \"" + support::formatTimestamp(facts.updatedAt) + "\"}";
    auto made = context.write(step,
                              {"PUT", "/issues/" + std::to_string(iid), "application/json", body,
                               messages::restoringIssue(iid)},
                              sendAgain);
    if (!made.ok()) return made.error().wrap(messages::restoringIssue(iid));
    if (Status kept = context.journal.record(step); !kept.ok()) return kept;
  }
  return {};
}

// Every issue in ascending number, with a progress line at most ten times a
// second and once at the end.
Status restoreIssues(RestoreContext& context, const std::map<std::int64_t, std::string>& stored,
                     const std::set<std::int64_t>& onTarget, std::string_view verb) {
  // Starting the clock here holds back the first update for 100 ms. A count reached inside the
  // interval is not shown, which is why the line after the loop prints the last one in any case.
  auto shown = std::chrono::steady_clock::now();
  std::size_t done = 0;
  support::printOut(messages::restoredOf(verb, 0, stored.size()));
  for (const auto& [iid, path] : stored) {
    if (Status restored = restoreIssue(context, iid, path, onTarget); !restored.ok()) {
      return restored;
    }
    ++done;
    if (const auto now = std::chrono::steady_clock::now(); now - shown >= kProgressInterval) {
      shown = now;
      support::printOut(messages::restoredOf(verb, done, stored.size()));
    }
  }
  support::printOut(messages::restoredOf(verb, done, stored.size()));
  support::printOut(messages::kFetchDone);
  return {};
}

// The last lines: what was restored, or that nothing was left to, and what
// cannot be.
void printSummary(const RestoreContext& context, std::size_t stored, messages::LeftOut leftOut,
                  std::string_view verb, const std::string& project) {
  const RestoreCounts& counts = context.counts;
  if (counts.writes == 0 && stored > 0) {
    support::printOut(messages::nothingToRestore(stored, project));
  } else {
    support::printOut(messages::restoredInto(verb, counts.issues, counts.comments,
                                             context.files.size(), counts.links, project));
  }
  leftOut.systemNotes = counts.systemNotes;
  leftOut.events = counts.events;
  leftOut.refusedLabels = refusedLabels(context);
  support::printOut(messages::notRestored(leftOut));
}

Status run(const RestoreConfig& config, const SyncState& state) {
  const gitlab::GitLabClient client(config.gitLabURL, config.token, config.project, config.retries,
                                    config.pacer);
  auto connection = client.connect();
  if (!connection.ok()) return connection.error();
  const gitlab::FetchObserver observer{.onRetry = gitlab::messages::warnOfRetry};
  // Opened once the target is known; until then it is empty.
  RestoreJournal journal;
  RestoreContext context{client, connection.value(), observer, journal, config.dest};
  context.dryRun = config.dryRun;
  auto target = checkTarget(context, config, state);
  if (!target.ok()) return target.error();
  context.targetId = target.value().id;
  auto opened = RestoreJournal::open(config.dest,
                                     {support::withoutUserInfo(config.gitLabURL),
                                      target.value().pathWithNamespace, target.value().id},
                                     config.dryRun);
  if (!opened.ok()) return opened.error();
  journal = std::move(opened).value();

  const std::map<std::int64_t, std::string> stored = storedIssues(config.dest);
  auto onTarget = madeEarlier(context, stored, target.value().pathWithNamespace);
  if (!onTarget.ok()) return onTarget.error();
  auto mirror = readMirror(config.dest, stored);
  if (!mirror.ok()) return mirror.error();
  const NamedVocabulary& named = mirror.value().named;
  auto vocabulary = readVocabulary(config.dest);
  if (!vocabulary.ok()) return vocabulary.error();

  if (Status made = restoreVocabulary(context, named, vocabulary.value()); !made.ok()) return made;
  const std::string_view verb = config.dryRun ? messages::kWouldRestore : messages::kRestored;
  if (Status issues = restoreIssues(context, stored, onTarget.value(), verb); !issues.ok()) {
    return issues;
  }
  if (Status closed = closeMilestones(context, named, vocabulary.value()); !closed.ok()) {
    return closed;
  }
  if (Status links = restoreLinks(context, mirror.value().issues); !links.ok()) return links;
  if (Status times = restoreUpdateTimes(context, mirror.value().issues); !times.ok()) return times;
  printSummary(context, stored.size(), mirror.value().leftOut, verb,
               target.value().pathWithNamespace);
  return {};
}

}  // namespace

Status restore(const RestoreConfig& config) {
  auto state = loadState(config.dest);
  if (!state.ok() && state.error().isNotFound()) return Error(messages::holdsNoMirror(config.dest));
  if (!state.ok()) return state.error().wrap(messages::kLoadingState);
  return run(config, state.value());
}

}  // namespace mirror
