#include "mirror/database/item_rows.hpp"

#include <utility>

#include "gitlab/issue_json.hpp"
#include "gitlab/merge_request_json.hpp"
#include "mirror/database/cjk_bigrams.hpp"
#include "mirror/database/record_columns.hpp"
#include "mirror/store/reader.hpp"

namespace mirror::database {
namespace {

using support::Result;
using support::Status;

// "INSERT OR IGNORE INTO table (a, b) VALUES (?, ?)" of `columns`: a row
// the server sent twice (a note, a link, a label) is kept once. (Ignoring,
// not replacing, fires no trigger, so the text indexes stay in step.)
std::string insertInto(std::string_view table, const std::vector<std::string_view>& columns) {
  std::string names;
  std::string values;
  for (const std::string_view column : columns) {
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names.append(column);
    values += '?';
  }
  return "INSERT OR IGNORE INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ")";
}

template <typename... Records>
std::vector<std::string_view> itemColumns() {
  std::vector<std::string_view> all;
  (
      [&] {
        const auto some = columnsOf<Records>();
        all.insert(all.end(), some.begin(), some.end());
      }(),
      ...);
  for (const std::string_view tail : {"file", "deleted", "search_extra"}) all.push_back(tail);
  return all;
}

std::vector<std::string_view> attachmentColumns() {
  std::vector<std::string_view> columns{"kind", "iid"};
  const auto own = columnsOf<AttachmentRecord>();
  columns.insert(columns.end(), own.begin(), own.end());
  return columns;
}

// The CJK bigrams of an item's or a note's texts, one space apart.
std::string extraOf(std::initializer_list<std::string_view> texts) {
  std::string extra;
  for (const std::string_view text : texts) {
    std::string bigrams = cjkBigrams(text);
    if (bigrams.empty()) continue;
    if (!extra.empty()) extra += ' ';
    extra += bigrams;
  }
  return extra;
}

void bindItemTail(Statement& statement, int index, std::string_view file, bool deleted,
                  const std::string& extra) {
  statement.bind(index, file);
  statement.bind(index + 1, std::int64_t{deleted ? 1 : 0});
  statement.bind(index + 2, extra);
}

Status prepareInto(Connection& db, Statement& statement, const std::string& sql) {
  auto prepared = db.prepare(sql);
  if (!prepared.ok()) return prepared.error();
  statement = std::move(prepared).value();
  return {};
}

}  // namespace

std::string_view tableOf(const Kind& kind) {
  return &kind == &kMergeRequestKind ? "merge_requests" : "issues";
}

std::string_view kindNameOf(const Kind& kind) {
  return &kind == &kMergeRequestKind ? "merge_request" : "issue";
}

Result<ItemRows> ItemRows::prepare(Connection& db) {
  ItemRows rows(db);
  const std::pair<Statement*, std::string> statements[] = {
      {&rows.issue_, insertInto("issues", itemColumns<gitlab::Issue, IssueSettings>())},
      {&rows.mergeRequest_, insertInto("merge_requests", itemColumns<gitlab::MergeRequest>())},
      {&rows.note_, insertInto("notes", {"note_id", "kind", "iid", "discussion_id", "author",
                                         "created_at", "updated_at", "system", "internal", "body",
                                         "position", "search_extra"})},
      {&rows.event_,
       insertInto("events", {"kind", "iid", "list", "seq", "created_at", "user", "action", "name",
                             "source_commit", "source_merge_request"})},
      {&rows.link_, insertInto("links", {"iid", "issue_link_id", "linked_iid", "title", "state",
                                         "web_url", "link_type", "reference"})},
      {&rows.attachment_, insertInto("attachments", attachmentColumns())},
      {&rows.approval_, insertInto("approvals", {"iid", "user_id", "username", "approved_at"})},
  };
  for (const auto& [statement, sql] : statements) {
    if (Status prepared = prepareInto(db, *statement, sql); !prepared.ok()) {
      return prepared.error();
    }
  }
  return rows;
}

Status ItemRows::insert(const Kind& kind, const StoredItem& item, std::string_view file,
                        bool deleted) {
  if (item.mergeRequest) {
    const gitlab::MergeRequest& record = *item.mergeRequest;
    const int next = bindRecord(mergeRequest_, 1, record);
    bindItemTail(mergeRequest_, next, file, deleted, extraOf({record.title, record.description}));
    if (Status ran = mergeRequest_.run(); !ran.ok()) return ran;
  } else {
    const int settings = bindRecord(issue_, 1, item.record);
    const int next = bindRecord(issue_, settings, item.settings);
    bindItemTail(issue_, next, file, deleted,
                 extraOf({item.record.title, item.record.description}));
    if (Status ran = issue_.run(); !ran.ok()) return ran;
  }
  return insertCompanions(kind, item);
}

Status ItemRows::insertCompanions(const Kind& kind, const StoredItem& item) {
  if (Status notes = insertNotes(kind, item); !notes.ok()) return notes;
  if (Status events = insertEvents(kind, item); !events.ok()) return events;
  for (const LinkRecord& link : item.links.value_or(std::vector<LinkRecord>())) {
    link_.bind(1, item.iid);
    link_.bind(2, link.issueLinkId);
    link_.bind(3, link.iid);
    link_.bind(4, link.title);
    link_.bind(5, link.state);
    link_.bind(6, link.webURL);
    link_.bind(7, link.linkType);
    bindValue(link_, 8, link.references ? std::optional(link.references->full) : std::nullopt);
    if (Status ran = link_.run(); !ran.ok()) return ran;
  }
  for (const AttachmentRecord& attachment :
       item.attachments.value_or(std::vector<AttachmentRecord>())) {
    attachment_.bind(1, kindNameOf(kind));
    attachment_.bind(2, item.iid);
    bindRecord(attachment_, 3, attachment);
    if (Status ran = attachment_.run(); !ran.ok()) return ran;
  }
  if (!item.approvals) return {};
  for (const Approval& approval : item.approvals->approvedBy.value_or(std::vector<Approval>())) {
    approval_.bind(1, item.iid);
    approval_.bind(2, approval.user.id);
    approval_.bind(3, approval.user.username);
    bindValue(approval_, 4, approval.approvedAt);
    if (Status ran = approval_.run(); !ran.ok()) return ran;
  }
  return {};
}

Status ItemRows::insertNotes(const Kind& kind, const StoredItem& item) {
  if (!item.comments) return {};
  for (const gitlab::Discussion& discussion : *item.comments) {
    for (const gitlab::Note& note : discussion.notes) {
      note_.bind(1, note.id);
      note_.bind(2, kindNameOf(kind));
      note_.bind(3, item.iid);
      note_.bind(4, discussion.id);
      note_.bind(5, note.author.username);
      bindValue(note_, 6, note.createdAt);
      bindValue(note_, 7, note.updatedAt);
      bindValue(note_, 8, note.system);
      bindValue(note_, 9, note.internal);
      note_.bind(10, note.body);
      bindValue(note_, 11, note.position);
      note_.bind(12, extraOf({note.body}));
      if (Status ran = note_.run(); !ran.ok()) return ran;
    }
  }
  return {};
}

// One event's row: what it did (a label's "add" or "remove", a state's
// new state) and to what (the label's name, the milestone's title).
struct EventRow {
  std::string_view list;
  std::int64_t seq = 0;
  const support::Timestamp* createdAt = nullptr;
  const std::optional<gitlab::UserRef>* user = nullptr;
  std::string_view action;
  std::optional<std::string> name;
  std::optional<std::string> sourceCommit;
  std::optional<std::int64_t> sourceMergeRequest;
};

Status ItemRows::insertEvents(const Kind& kind, const StoredItem& item) {
  if (!item.events) return {};
  std::vector<EventRow> events;
  const IssueEvents& lists = *item.events;
  for (std::size_t i = 0; i < lists.labelEvents.size(); ++i) {
    const LabelEvent& event = lists.labelEvents[i];
    events.push_back({"label", static_cast<std::int64_t>(i), &event.createdAt, &event.user,
                      event.action, event.label ? std::optional(event.label->name) : std::nullopt});
  }
  for (std::size_t i = 0; i < lists.milestoneEvents.size(); ++i) {
    const MilestoneEvent& event = lists.milestoneEvents[i];
    events.push_back({"milestone", static_cast<std::int64_t>(i), &event.createdAt, &event.user,
                      event.action,
                      event.milestone ? std::optional(event.milestone->title) : std::nullopt});
  }
  for (std::size_t i = 0; i < lists.stateEvents.size(); ++i) {
    const StateEvent& event = lists.stateEvents[i];
    events.push_back(
        {"state", static_cast<std::int64_t>(i), &event.createdAt, &event.user, event.state,
         std::nullopt, event.sourceCommit,
         event.sourceMergeRequest ? std::optional(event.sourceMergeRequest->iid) : std::nullopt});
  }
  for (const EventRow& row : events) {
    event_.bind(1, kindNameOf(kind));
    event_.bind(2, item.iid);
    event_.bind(3, row.list);
    event_.bind(4, row.seq);
    bindValue(event_, 5, *row.createdAt);
    bindValue(event_, 6, *row.user ? std::optional((*row.user)->username) : std::nullopt);
    event_.bind(7, row.action);
    bindValue(event_, 8, row.name);
    bindValue(event_, 9, row.sourceCommit);
    bindValue(event_, 10, row.sourceMergeRequest);
    if (Status ran = event_.run(); !ran.ok()) return ran;
  }
  return {};
}

Status ItemRows::remove(const Kind& kind, std::int64_t iid) {
  const std::string id = std::to_string(iid);
  const std::string of = " WHERE kind = '" + std::string(kindNameOf(kind)) + "' AND iid = " + id;
  std::string sql = "DELETE FROM " + std::string(tableOf(kind)) + " WHERE iid = " + id + ";";
  for (const std::string_view table : {"notes", "events", "attachments"}) {
    sql += "DELETE FROM " + std::string(table) + of + ";";
  }
  const std::string_view own = &kind == &kMergeRequestKind ? "approvals" : "links";
  sql += "DELETE FROM " + std::string(own) + " WHERE iid = " + id + ";";
  return db_->execute(sql);
}

Status ItemRows::markDeleted(const Kind& kind, const DeletedItems& deleted) {
  const std::string table(tableOf(kind));
  std::string sql = "UPDATE " + table + " SET deleted = 0 WHERE deleted <> 0;";
  for (const DeletedItem& item : deleted) {
    sql += "UPDATE " + table + " SET deleted = 1 WHERE iid = " + std::to_string(item.iid) + ";";
  }
  return db_->execute(sql);
}

Status ItemRows::replaceVocabulary(const Vocabulary& vocabulary) {
  if (Status cleared = db_->execute("DELETE FROM labels; DELETE FROM milestones;"); !cleared.ok()) {
    return cleared;
  }
  auto label = db_->prepare(insertInto("labels", columnsOf<LabelRecord>()));
  if (!label.ok()) return label.error();
  for (const LabelRecord& record : vocabulary.labels.value_or(std::vector<LabelRecord>())) {
    bindRecord(label.value(), 1, record);
    if (Status ran = label.value().run(); !ran.ok()) return ran;
  }
  auto milestone = db_->prepare(insertInto("milestones", columnsOf<MilestoneRecord>()));
  if (!milestone.ok()) return milestone.error();
  for (const auto& [id, record] : vocabulary.milestones) {
    bindRecord(milestone.value(), 1, record);
    if (Status ran = milestone.value().run(); !ran.ok()) return ran;
  }
  return {};
}

}  // namespace mirror::database
