#pragma once
// A kind of item the mirror keeps (issues; merge requests), as data that
// the stages take: where its files go, by state, and what its files are
// called. Whatever differs in a kind's record is the record's own (its
// fields, its summary), not the stages'.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gitlab/fetch_observer.hpp"
#include "gitlab/issues_query.hpp"
#include "gitlab/item_list.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace gitlab {
class GitLabClient;
}  // namespace gitlab

namespace mirror {

// One directory of a kind's items and the states filed in it; the last
// directory of a kind takes every state the others do not.
struct KindDirectory {
  std::string_view name;
  std::span<const std::string_view> states;
};

// The summary element of one stored file of an issue or a merge request
// (summary_index.hpp), from its text, and the number and update time of the
// file's record.
struct SummarizedFile {
  std::int64_t iid = 0;
  support::Timestamp updatedAt;
};
using FileSummarizer = support::Result<SummarizedFile> (*)(std::string_view text, std::string file,
                                                           std::string& element);
support::Result<SummarizedFile> summarizeIssueFile(std::string_view text, std::string file,
                                                   std::string& element);
support::Result<SummarizedFile> summarizeMergeRequestFile(std::string_view text, std::string file,
                                                          std::string& element);

// Lists the kind's items from the server into `spool` (item_spool.hpp),
// each as its record, or whole where `whole` is set.
class ItemSpool;
using ItemLister = support::Result<gitlab::IssueListing> (*)(const gitlab::GitLabClient& client,
                                                             const gitlab::IssueFilters& filters,
                                                             gitlab::Paging paging,
                                                             const gitlab::FetchObserver& observer,
                                                             bool whole, ItemSpool& spool);
support::Result<gitlab::IssueListing> listIssues(const gitlab::GitLabClient& client,
                                                 const gitlab::IssueFilters& filters,
                                                 gitlab::Paging paging,
                                                 const gitlab::FetchObserver& observer, bool whole,
                                                 ItemSpool& spool);
support::Result<gitlab::IssueListing> listMergeRequests(const gitlab::GitLabClient& client,
                                                        const gitlab::IssueFilters& filters,
                                                        gitlab::Paging paging,
                                                        const gitlab::FetchObserver& observer,
                                                        bool whole, ItemSpool& spool);

struct Kind {
  std::string_view plural;    // "issues", in messages
  std::string_view singular;  // "issue"
  const gitlab::ItemList& list;
  std::string_view root;  // under the destination; "" for the destination itself
  std::span<const KindDirectory> directories;
  std::string_view indexFile;  // number to state
  // The view's pages of its items, html/<pages>/<IID>.html, and its list
  // of them, html/<viewIndex>.html with its data in html/<viewIndex>.js.
  std::string_view pages;
  std::string_view viewIndex;
  FileSummarizer summarizeFile;
  ItemLister listItems;
};

extern const Kind kIssueKind;
extern const Kind kMergeRequestKind;

// The directory of `kind` that an item in `state` is filed in.
std::size_t directoryOf(const Kind& kind, std::string_view state);

// Dest/<root>: where a kind's files are.
std::string kindRoot(const std::string& dest, const Kind& kind);
// Dest/<root>/<directory> of each of the kind's directories, in order.
std::vector<std::string> kindDirectories(const std::string& dest, const Kind& kind);
// Dest/<root>/<index file>: the kind's number index.
std::string itemIndexPath(const std::string& dest, const Kind& kind);
// The path of item `iid`'s file in one of the kind's directories of
// `dest`, none when it has none.
std::optional<std::string> itemFilePath(const std::string& dest, const Kind& kind,
                                        std::int64_t iid);
// "<directory>/<IID>.json": an item's file as the summary index names it.
std::string itemFile(const Kind& kind, std::size_t directory, std::int64_t iid);

// Dest/html/<pages>: the view's pages of the kind's items.
std::string itemPagesDirectory(const std::string& dest, const Kind& kind);
// "<viewIndex>.html" and "<viewIndex>.js", in the view's directory.
std::string viewIndexPage(const Kind& kind);
std::string viewIndexData(const Kind& kind);

}  // namespace mirror
