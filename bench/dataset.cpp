/*
 * Builds JSON text for issues, discussions and events from seeded random draws, so the same
 * arguments give the same text again. IssueMaker holds one generator and one output buffer, and
 * its helpers append to that buffer while they draw, so an issue depends on its number and on the
 * draws made before it. realisticIssues and projectActivity therefore walk the numbers in the same
 * descending order, which lets the second reproduce the issues of the first. Discussions seed a
 * generator of their own from the issue number, and events use no random numbers, so both can be
 * made for one issue in any order.
 */
#include "dataset.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>

#include "support/json/writer.hpp"

namespace bench {
namespace {

constexpr std::int64_t kFirstCreated = 1420070400;  // 2015-01-01
constexpr std::int64_t kLastUpdated = 1735603200;   // 2024-12-31

// Words a description is made of: mostly plain, some needing escapes or
// several bytes per character.
constexpr std::array<std::string_view, 40> kWords = {
    "the",    "server",    "returns", "an",     "error",      "when",
    "saving", "a",         "project", "with",   "more",       "than",
    "one",    "branch",    "steps",   "to",     "reproduce",  "expected",
    "actual", "result",    "log",     "output", "version",    "build",
    "café",   "naïve",     "Größe",   "日本語", "テスト",     "修正",
    "😀",      "🚀",         "<div>",   "a&b",    "\"quoted\"", "C:\\path\\file",
    "line\n", "tab\there", "é—è",     "✓"};

constexpr std::array<std::string_view, 12> kLabels = {
    "bug",      "feature", "backend",        "frontend",      "documentation", "performance",
    "security", "ux",      "priority::high", "priority::low", "needs-review",  "regression"};

// These names are put into JSON strings and URLs without escaping, so they must stay plain
// letters.
constexpr std::array<std::string_view, 8> kPeople = {"ada", "grace",   "linus",  "margaret",
                                                     "ken", "barbara", "dennis", "frances"};

// `millis` must lie in 0 to 999: it is padded to three digits, so 7 becomes ".007Z". gmtime_r
// breaks the time down in UTC, which the closing "Z" promises.
std::string timestamp(std::int64_t seconds, int millis) {
  const std::time_t time = seconds;
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", millis);
  return std::string(text) + fraction;
}

// How an issue changed after the dataset was made.
struct Change {
  // Inverts the drawn state instead of setting one, so the result depends on the draw.
  bool flipState = false;
  std::optional<std::int64_t> updatedAt;
};

// The generator is part of the object, so a copy goes on with the same draws as its source without
// advancing it. projectActivity relies on this.
class IssueMaker {
 public:
  IssueMaker(int count, std::uint64_t seed) : count_(count), random_(seed) {}

  std::string make(int iid, const Change& change = {}) {
    out_.clear();
    // Numbers 1 to count spread evenly over the first half of the period, so issue `count` falls
    // at the start of 2020. With a count of 1000, neighbours lie about 157,766 seconds apart, so
    // the added 0 to 59 seconds cannot put them out of order.
    const std::int64_t created =
        kFirstCreated + (kLastUpdated - kFirstCreated) / 2 * iid / count_ + pick(0, 59);
    // At most a quarter of the time left until kLastUpdated is added, so for numbers up to count
    // the update never precedes the creation or passes that limit. The largest quarter, about 79
    // million seconds, fits an int.
    std::int64_t updated = created + pick(0, static_cast<int>((kLastUpdated - created) / 4));
    bool closed = pick(0, 9) < 6;
    // Both overrides come after the draws they replace, so those draws are still taken. Flipping
    // does alter the draws that follow, because only a closed issue draws a user for closed_by.
    if (change.flipState) closed = !closed;
    if (change.updatedAt) updated = *change.updatedAt;
    out_ += R"({"id":)" + std::to_string(5000000 + iid) + R"(,"iid":)" + std::to_string(iid) +
            R"(,"project_id":278964,"title":)";
    support::appendJsonString(out_, text(pick(20, 100)));
    out_ += R"(,"description":)";
    // One description in twenty is null.
    const int kind = pick(0, 19);
    if (kind == 0) {
      out_ += "null";
    } else {
      support::appendJsonString(out_, kind == 1 ? "" : text(pick(512, 8192)));
    }
    out_ += R"(,"state":)";
    out_ += closed ? R"("closed")" : R"("opened")";
    member("created_at", timestamp(created, pick(0, 999)));
    // Drawn in a statement of its own, because a draw inside the conditional below would be
    // skipped when updatedAt is set and would shift the ones after it.
    const int updatedMillis = pick(0, 999);
    member("updated_at", timestamp(updated, change.updatedAt ? 0 : updatedMillis));
    if (closed) {
      // Uses the second of the update with no milliseconds, so closed_at is never later than
      // updated_at.
      member("closed_at", timestamp(updated, 0));
      out_ += R"(,"closed_by":)";
      user();
    } else {
      out_ += R"(,"closed_at":null,"closed_by":null)";
    }
    labels();
    milestone();
    assignees();
    out_ += R"(,"author":)";
    user();
    out_ += R"(,"type":"ISSUE","user_notes_count":)" + std::to_string(pick(0, 40)) +
            R"(,"merge_requests_count":0,"upvotes":)" + std::to_string(pick(0, 25)) +
            R"(,"downvotes":0,"due_date":null,"confidential":false,"discussion_locked":null,)"
            R"("issue_type":"issue")";
    const std::string webURL =
        "https://gitlab.example.com/group/project/-/issues/" + std::to_string(iid);
    member("web_url", webURL);
    out_ += R"(,"time_stats":{"time_estimate":0,"total_time_spent":0,)"
            R"("human_time_estimate":null,"human_total_time_spent":null},)"
            R"("task_completion_status":{"count":0,"completed_count":0},"weight":null,)"
            R"("blocking_issues_count":0,"has_tasks":false,"_links":{"self":)";
    support::appendJsonString(
        out_, "https://gitlab.example.com/api/v4/projects/278964/issues/" + std::to_string(iid));
    out_ += R"(},"references":{"short":"#)" + std::to_string(iid) + R"(","relative":"#)" +
            std::to_string(iid) + R"(","full":"group/project#)" + std::to_string(iid) +
            R"("},"severity":"UNKNOWN","moved_to_id":null,"service_desk_reply_to":null})";
    return out_;
  }

 private:
  // Both ends are included, and low must not exceed high. Another standard library may draw other
  // numbers from the same seed, as the distribution's algorithm is not fixed by the standard.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // About `bytes` bytes of words, cut at a word boundary.
  std::string text(int bytes) {
    std::string words;
    // Stops at the first whole word that reaches the target, so no multibyte character is split.
    // The longest word has 12 bytes, so a target of 100 gives 100 to 112 bytes before escaping.
    while (static_cast<int>(words.size()) < bytes) {
      if (!words.empty()) words.push_back(' ');
      words += kWords[static_cast<std::size_t>(pick(0, kWords.size() - 1))];
    }
    return words;
  }

  // Writes the comma first, so another member must already stand in the object. The key is not
  // escaped, the value is.
  void member(std::string_view key, const std::string& value) {
    out_ += ",\"";
    out_ += key;
    out_ += "\":";
    support::appendJsonString(out_, value);
  }

  void user() {
    // The index also makes the ID, so a name keeps the same one wherever it is drawn: index 1 has
    // 101.
    const int person = pick(0, kPeople.size() - 1);
    const std::string name(kPeople[static_cast<std::size_t>(person)]);
    out_ += R"({"id":)" + std::to_string(100 + person) + R"(,"username":")" + name +
            R"(","name":"Dev )" + name +
            R"(","state":"active","locked":false,)"
            R"("avatar_url":"https://gitlab.example.com/uploads/)" +
            name + R"(.png","web_url":"https://gitlab.example.com/)" + name + R"("})";
  }

  void labels() {
    out_ += R"(,"labels":)";
    if (pick(0, 49) == 0) {
      out_ += "null";
      return;
    }
    out_ += "[";
    const int count = pick(0, 5);
    for (int i = 0; i < count; ++i) {
      if (i > 0) out_ += ",";
      // The upper bound 11 is the last index of kLabels and must change with that array. Each draw
      // is independent, so a label can occur twice in one issue.
      support::appendJsonString(out_, kLabels[static_cast<std::size_t>(pick(0, 11))]);
    }
    out_ += "]";
  }

  void milestone() {
    out_ += R"(,"milestone":)";
    if (pick(0, 2) == 0) {
      out_ += "null";
      return;
    }
    // The number determines ID, title and address together, so issues that draw 12 share milestone
    // 912, "Release 1.12".
    const int number = pick(1, 40);
    out_ += R"({"id":)" + std::to_string(900 + number) + R"(,"iid":)" + std::to_string(number) +
            R"(,"project_id":278964,"title":"Release 1.)" + std::to_string(number) +
            R"(","description":"","state":"active","created_at":"2015-01-01T00:00:00.000Z",)"
            R"("updated_at":"2015-01-01T00:00:00.000Z","due_date":null,"start_date":null,)"
            R"("expired":false,"web_url":"https://gitlab.example.com/group/project/-/milestones/)" +
            std::to_string(number) + "\"}";
  }

  void assignees() {
    const int count = pick(0, 3);
    out_ += R"(,"assignees":[)";
    for (int i = 0; i < count; ++i) {
      if (i > 0) out_ += ",";
      user();
    }
    out_ += R"(],"assignee":null)";
  }

  // Divides the creation period in make(), so it must not be zero when an issue is made.
  int count_;
  std::mt19937_64 random_;
  std::string out_;
};

}  // namespace

std::vector<std::string> realisticIssues(int count, std::uint64_t seed) {
  IssueMaker maker(count, seed);
  std::vector<std::string> issues;
  issues.reserve(static_cast<std::size_t>(count));
  // The order of the calls decides the content as well as the position: counting upwards would
  // give every number other draws.
  for (int iid = count; iid >= 1; --iid) issues.push_back(maker.make(iid));
  return issues;
}

std::string realisticDiscussions(int iid, std::uint64_t seed) {
  // The factor keeps seed and number from running into each other: seed 1 with issue 7 gives
  // 1000010, seed 2 with issue 7 gives 2000013.
  std::mt19937_64 random(seed * 1000003 + static_cast<std::uint64_t>(iid));
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Raised before each use, so the five notes of issue 7 get 71 to 75. A page must stay below ten
  // notes, or its IDs would run into those of the next issue.
  std::int64_t noteId = static_cast<std::int64_t>(iid) * 10;
  const auto note = [&](bool system, bool resolvable) {
    std::string words;
    const int bytes = system ? 20 : pick(100, 1000);
    while (static_cast<int>(words.size()) < bytes) {
      words += std::string(kWords[static_cast<std::size_t>(pick(0, kWords.size() - 1))]) + " ";
    }
    const std::string person(kPeople[static_cast<std::size_t>(pick(0, kPeople.size() - 1))]);
    std::string out = R"({"id":)" + std::to_string(++noteId) + R"(,"type":)" +
                      (resolvable ? R"("DiscussionNote")" : "null") + R"(,"body":)";
    support::appendJsonString(out, words);
    out +=
        R"(,"attachment":null,"author":{"id":101,"username":")" + person + R"(","name":"Dev )" +
        person +
        R"(","state":"active","locked":false,"avatar_url":null,"web_url":"https://gitlab.example.com/)" +
        person + R"("},"created_at":)";
    // The note ID serves as an offset in seconds, so each note is one second later than the one
    // before it.
    support::appendJsonString(out, timestamp(kLastUpdated - 86400 + noteId, 0));
    out += R"(,"updated_at":)";
    support::appendJsonString(out, timestamp(kLastUpdated - 86400 + noteId, 0));
    out +=
        std::string(R"(,"system":)") + (system ? "true" : "false") + R"(,"noteable_id":)" +
        std::to_string(5000000 + iid) +
        R"(,"noteable_type":"Issue","project_id":278964,"noteable_iid":)" + std::to_string(iid) +
        R"(,"resolvable":)" + (resolvable ? "true" : "false") +
        (resolvable
             ? R"(,"resolved":true,"resolved_by":{"id":101,"username":"ada","name":"Dev ada"},"resolved_at":"2024-12-30T00:00:00.000Z")"
             : "") +
        R"(,"confidential":false,"internal":false,"imported":false,"imported_from":"none","commands_changes":{}})";
    return out;
  };
  // The notes are made before this runs, so noteId is that of the last note inside. For issue 7
  // the thread becomes "7-72" and the next discussion "7-73".
  const auto discussion = [&](bool individual, const std::string& notes) {
    return R"({"id":")" + std::to_string(iid) + "-" + std::to_string(noteId) +
           R"(","individual_note":)" + (individual ? "true" : "false") + R"(,"notes":[)" + notes +
           "]}";
  };
  // Separate statements fix the order in which the two notes take their ID and draws; operands of
  // one + could be evaluated in either order.
  std::string thread = note(false, true);
  thread.push_back(',');
  thread.append(note(false, true));
  std::string page = "[";
  page.append(discussion(false, thread)).push_back(',');
  page.append(discussion(true, note(false, false))).push_back(',');
  page.append(discussion(true, note(true, false))).push_back(',');
  page.append(discussion(true, note(false, false))).push_back(']');
  return page;
}

Activity projectActivity(int count, std::uint64_t seed, int changed, int added, std::int64_t now) {
  Activity activity;
  // A generator of their own keeps the new issues from taking draws that belong to the dataset.
  // They come first in both lists because their numbers are the highest.
  IssueMaker newcomers(count, seed + 1);
  for (int iid = count + added; iid > count; --iid) {
    activity.updated.push_back(newcomers.make(iid, {.updatedAt = now}));
  }
  activity.all = activity.updated;
  IssueMaker maker(count, seed);
  // The distance between changed numbers. With count 10 and changed 4 it is 2, so 10, 8, 6 and 4
  // change, and the quotient test below stops before 2. With changed at 0 it exceeds every number,
  // so none matches; the minimum of 1 avoids a remainder by zero.
  const int every = changed > 0 ? std::max(1, count / changed) : count + 1;
  for (int iid = count; iid >= 1; --iid) {
    // The changed issue is made from the draws the original takes, and the
    // original is made too, so that the issues after it stay the same.
    const bool changes = iid % every == 0 && (count - iid) / every < changed;
    std::string changedIssue =
        changes ? IssueMaker(maker).make(iid, {.flipState = true, .updatedAt = now}) : "";
    std::string original = maker.make(iid);
    // Must come before the move on the next line, which takes the text out of changedIssue.
    if (changes) activity.updated.push_back(changedIssue);
    activity.all.push_back(changes ? std::move(changedIssue) : std::move(original));
  }
  return activity;
}

std::string realisticEvents(int iid, const std::string& kind) {
  // Built by appending: GCC 12 misreads "[" + std::string in Release builds.
  std::string page = "[";
  // `rest` must hold complete members without a trailing comma. The IDs 1 to 4 differ across the
  // kinds, so issue 7 has label events 71 and 72, milestone event 73 and state event 74.
  const auto event = [&](int id, std::string_view rest) {
    if (page.size() > 1) page += ',';
    page.append("{\"id\":").append(std::to_string(iid * 10 + id)).append(",");
    page.append(R"("user":{"id":9,"username":"lennie","name":"Dr. Luella Kovacek",)");
    page.append(R"("state":"active","locked":false,"avatar_url":null,)");
    page.append(R"("web_url":"https://gitlab.example.com/lennie"},)");
    page.append(R"("created_at":"2024-03-03T16:39:58.931Z","resource_type":"Issue",)");
    page.append("\"resource_id\":").append(std::to_string(1000 + iid)).append(",");
    page.append(rest).append("}");
  };
  // Ends right after the "action" key, so each use has to append the value.
  constexpr std::string_view kLabel =
      R"("label":{"id":73,"name":"bug","color":"#d9534f","description":null,)"
      R"("description_html":"","text_color":"#FFFFFF"},"action":)";
  if (kind == "label") {
    event(1, std::string(kLabel).append(R"("add")"));
    event(2, std::string(kLabel).append(R"("remove")"));
  } else if (kind == "milestone") {
    event(3, R"("milestone":{"id":61,"iid":9,"project_id":5,"title":"v1.2"},"action":"add")");
  } else {
    // Any kind other than "label" and "milestone" ends up here, not just "state".
    event(4, R"("state":"closed","source_commit":null,"source_merge_request":null)");
  }
  return page.append("]");
}

}  // namespace bench
