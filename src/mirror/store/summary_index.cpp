#include "mirror/store/summary_index.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "gitlab/issue_json.hpp"
#include "gitlab/merge_request_json.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/json/writer.hpp"
#include "support/parallel.hpp"
#include "support/paths.hpp"
#include "support/scratch_file.hpp"

namespace mirror {
namespace {

using support::Result;
using support::Status;

// Pieces of index.json of about this size are written at a time.
constexpr std::size_t kPieceBytes = 1 << 20;

// The encoded summaries, kept in a scratch space, and the records that find
// them; filled from several threads.
struct Summaries {
  // Borrowed from the caller: the records hold only places in it, so it must last until index.json
  // is written.
  support::ScratchSpace& texts;
  // Sized before the threads start; each fills only the records of the
  // names it was given.
  std::vector<SummaryRecord> records;
  std::mutex mutex;  // guards texts
};

// The record of one file, its text in `element`.
Result<SummaryRecord> readSummary(const Kind& kind, const std::string& directory,
                                  std::string_view subdirectory, const std::string& name,
                                  std::string& text, std::string& element) {
  if (Status read = support::readFileInto(support::joinPath(directory, name), text); !read.ok()) {
    return read.error().wrap(messages::readingFile(subdirectory, name));
  }
  // The summarizers below append, and `element` is reused for a whole range: left uncleared, the
  // size taken below would count the previous file's text too.
  element.clear();
  auto summarized =
      kind.summarizeFile(text, std::string(subdirectory).append("/").append(name), element);
  if (!summarized.ok()) return summarized.error().wrap(messages::parsingFile(subdirectory, name));
  // The location stays empty here; keepTexts fills it in once the range's texts are stored.
  return SummaryRecord{summarized.value().iid, summarized.value().updatedAt, {}, element.size()};
}

// The summary the run made of the file `name` it wrote, if it wrote it.
const SummaryRecord* findWritten(const std::vector<SummaryRecord>& written, std::string_view name) {
  const std::optional<std::int64_t> iid = issueNumberOfFileName(name);
  if (!iid) return nullptr;
  // The search needs `written` in ascending order. It stops at the first number not below the one
  // sought: among 3, 12 and 40, a search for 13 stops at 40, which the equality check then turns
  // down.
  const auto found =
      std::lower_bound(written.begin(), written.end(), *iid,
                       [](const SummaryRecord& record, std::int64_t n) { return record.iid < n; });
  return found != written.end() && found->iid == *iid ? &*found : nullptr;
}

// Keeps `texts`, the elements of the records numbered `read` one after
// another, in the scratch space.
Status keepTexts(Summaries& summaries, std::string_view texts,
                 const std::vector<std::size_t>& read) {
  std::vector<std::size_t> lengths;
  lengths.reserve(read.size());
  // The lengths tell where one element ends and the next begins, so `read` must follow the order
  // in which the elements were appended.
  for (const std::size_t i : read) lengths.push_back(summaries.records[i].length);
  // Taken once per range, not per file: reading and decoding run without the lock.
  std::lock_guard lock(summaries.mutex);
  support::ScratchSpace::KeptBatch kept = summaries.texts.appendBatch(texts, lengths);
  if (kept.failure) return *kept.failure;
  for (std::size_t k = 0; k < read.size(); ++k) {
    summaries.records[read[k]].location = kept.locations[k];
  }
  return {};
}

// Summarizes names[begin, end) into the records from `first` on.
Status summarizeRange(const Kind& kind, const std::string& directory, std::string_view subdirectory,
                      const std::vector<std::string>& names, std::size_t begin, std::size_t end,
                      std::size_t first, const std::vector<SummaryRecord>& written,
                      Summaries& summaries) {
  std::string text;
  std::string element;
  std::string texts;
  std::vector<std::size_t> read;
  for (std::size_t i = begin; i < end; ++i) {
    if (const SummaryRecord* known = findWritten(written, names[i])) {
      // Its text is in the scratch space already, so the record is taken with its location and
      // left out of `read`.
      summaries.records[first + i] = *known;
      continue;
    }
    auto record = readSummary(kind, directory, subdirectory, names[i], text, element);
    if (!record.ok()) return record.error();
    texts.append(element);
    summaries.records[first + i] = record.value();
    read.push_back(first + i);
  }
  return keepTexts(summaries, texts, read);
}

// Adds the summaries of the issue files in `directory`, Dest/<subdirectory>.
// The files are read and decoded on all cores; the failure reported is the
// first in name order, as reading them one by one would find it.
Status summarizeDirectory(const Kind& kind, const std::string& directory,
                          std::string_view subdirectory, const std::vector<SummaryRecord>& written,
                          Summaries& summaries) {
  auto entries = support::listDirectory(directory);
  if (!entries.ok()) return entries.error().isNotFound() ? Status() : Status(entries.error());
  std::vector<std::string> names;
  for (support::DirectoryEntry& entry : entries.value()) {
    if (!entry.isDirectory && isSummarizedFileName(entry.name))
      names.push_back(std::move(entry.name));
  }
  // Where this directory's records start: after a first directory with three files, names[0] of
  // the second goes to records[3].
  const std::size_t first = summaries.records.size();
  summaries.records.resize(first + names.size());
  std::vector<std::optional<support::Error>> failures(names.size());
  support::forEachRange(names.size(), [&](std::size_t begin, std::size_t end) {
    if (Status done = summarizeRange(kind, directory, subdirectory, names, begin, end, first,
                                     written, summaries);
        !done.ok()) {
      // A range stops at its first failure, so one slot, that of its start, is enough, and no two
      // ranges share it. If files 2 and 6 fail in ranges [0, 4) and [4, 8), slots 0 and 4 are set
      // and the scan below returns file 2's error.
      failures[begin] = done.error();
    }
  });
  for (std::optional<support::Error>& failure : failures) {
    if (failure) return std::move(*failure);
  }
  return {};
}

// The member that marks an item gone from the server, as it stands before
// the closing "\n  }" of its element.
constexpr std::string_view kDeletedMember = ",\n    \"deleted\": true";
constexpr std::string_view kElementEnd = "\n  }";
constexpr std::string_view kNoSummaries = "null";

bool isMarked(const SummaryWriting& writing, std::int64_t iid) {
  return writing.deleted != nullptr && findDeleted(*writing.deleted, iid) != nullptr;
}

// `element` with the deleted member added.
void appendMarked(std::string& out, std::string_view element) {
  const std::size_t end = element.size() - kElementEnd.size();
  out.append(element.substr(0, end)).append(kDeletedMember).append(element.substr(end));
}

// index.json, a piece at a time: the array of the records' texts in their
// order, or null when there are none.
support::ContentPieces indexPieces(const Summaries& summaries, const SummaryWriting& writing) {
  return
      [&summaries, &writing, next = std::size_t{0},
       reader = support::ScratchReader(summaries.texts)](std::string& out) mutable -> Result<bool> {
        const auto& records = summaries.records;
        if (records.empty()) {
          out.append(kNoSummaries);
          return false;
        }
        if (next == 0) out.push_back('[');
        for (; next < records.size() && out.size() < kPieceBytes; ++next) {
          auto element = reader.read(records[next].location, records[next].length);
          if (!element.ok()) return element.error();
          if (next > 0) out.push_back(',');
          if (isMarked(writing, records[next].iid)) {
            appendMarked(out, element.value());
          } else {
            out.append(element.value());
          }
        }
        if (next < records.size()) return true;
        out.append("\n]");
        return false;
      };
}

// The size of what indexPieces gives, without reading a text.
std::uint64_t indexSize(const Summaries& summaries, const SummaryWriting& writing) {
  const auto& records = summaries.records;
  if (records.empty()) return kNoSummaries.size();
  std::uint64_t size = 1 + (records.size() - 1) + 2;  // "[", the commas, "\n]"
  for (const SummaryRecord& record : records) {
    size += record.length + (isMarked(writing, record.iid) ? kDeletedMember.size() : 0);
  }
  return size;
}

Status writeIndex(const std::string& path, const Summaries& summaries,
                  const SummaryWriting& writing) {
  if (writing.rewrite == Rewrite::WhenChanged &&
      holdsExactly(path, indexSize(summaries, writing), indexPieces(summaries, writing))) {
    return {};
  }
  return support::writeFileAtomically(path, indexPieces(summaries, writing));
}

}  // namespace

IssueSummary summarize(const gitlab::Issue& issue, std::string file) {
  // Values go to IssueSummary's members by position: two strings swapped here would still compile
  // and come out under each other's JSON names.
  return {issue.iid,       issue.title,     issue.state,  issue.labels,   issue.author.username,
          issue.createdAt, issue.updatedAt, issue.webURL, std::move(file)};
}

namespace {

template <typename Summary>
void appendElement(std::string& out, const Summary& summary) {
  // Written as the element of an array, then cut after the array's "[".
  std::string text;
  support::JsonWriter writer(text);
  writer.beginArray();
  support::json::writeValue(writer, summary);
  // Copies from index 1 on. The array is never ended, so there is no closing bracket to cut as
  // well.
  out.append(text, 1);
}

// Takes the decoder's result, so both kinds share it; the record's type picks the `summarize`
// overload. A decoding error leaves `element` untouched and gets its file name in readSummary.
template <typename Record>
Result<SummarizedFile> summarizeFile(Result<Record> record, std::string file,
                                     std::string& element) {
  if (!record.ok()) return record.error();
  appendElement(element, summarize(record.value(), std::move(file)));
  return SummarizedFile{record.value().iid, record.value().updatedAt};
}

}  // namespace

MergeRequestSummary summarize(const gitlab::MergeRequest& mergeRequest, std::string file) {
  MergeRequestSummary summary;
  // Assigning through the base fills the nine members shared with an issue, by position again; the
  // merge request's own three follow.
  static_cast<IssueSummary&>(summary) = {
      mergeRequest.iid,       mergeRequest.title,           mergeRequest.state,
      mergeRequest.labels,    mergeRequest.author.username, mergeRequest.createdAt,
      mergeRequest.updatedAt, mergeRequest.webURL,          std::move(file)};
  summary.sourceBranch = mergeRequest.sourceBranch;
  summary.targetBranch = mergeRequest.targetBranch;
  summary.draft = mergeRequest.draft;
  return summary;
}

void appendSummaryElement(std::string& out, const IssueSummary& summary) {
  appendElement(out, summary);
}

void appendSummaryElement(std::string& out, const MergeRequestSummary& summary) {
  appendElement(out, summary);
}

Result<SummarizedFile> summarizeIssueFile(std::string_view text, std::string file,
                                          std::string& element) {
  return summarizeFile(gitlab::decodeIssue(text), std::move(file), element);
}

Result<SummarizedFile> summarizeMergeRequestFile(std::string_view text, std::string file,
                                                 std::string& element) {
  return summarizeFile(gitlab::decodeMergeRequest(text), std::move(file), element);
}

namespace detail {

// The second of each pair is the record's old position, by which sortNewestFirst places the
// records. Equal numbers are never swapped with each other, yet may change order: 5a, 5b, 7
// becomes 7, 5b, 5a, since 7 trades places with 5a. Writing i + 1 < size, not i < size - 1, keeps
// an empty list from wrapping around.
void exchangeSortFrom(std::vector<std::pair<std::int64_t, std::size_t>>& keys) {
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i].first < keys[j].first) std::swap(keys[i], keys[j]);
    }
  }
}

}  // namespace detail

Result<std::vector<SummaryRecord>> buildSummaryIndex(const std::string& dest, const Kind& kind,
                                                     support::ScratchSpace& texts,
                                                     const WrittenSummaries& written,
                                                     const SummaryWriting& writing) {
  Summaries summaries{texts, {}, {}};
  const std::vector<std::string> directories = kindDirectories(dest, kind);
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const std::vector<SummaryRecord> none;
    if (Status found = summarizeDirectory(kind, directories[d], kind.directories[d].name,
                                          d < written.size() ? written[d] : none, summaries);
        !found.ok()) {
      return found.error();
    }
  }
  sortNewestFirst(summaries.records);
  if (Status saved = writeIndex(summaryIndexPath(kindRoot(dest, kind)), summaries, writing);
      !saved.ok()) {
    return saved.error();
  }
  return std::move(summaries.records);
}

Result<std::vector<SummaryRecord>> buildSummaryIndex(const std::string& dest, const Kind& kind,
                                                     const SummaryWriting& writing) {
  support::ScratchSpace texts(dest);
  return buildSummaryIndex(dest, kind, texts, {}, writing);
}

}  // namespace mirror
