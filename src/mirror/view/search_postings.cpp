#include "mirror/view/search_postings.hpp"

#include "mirror/view/search_terms.hpp"

namespace mirror {
namespace {

constexpr std::size_t kSnippetLead = 40;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

void addText(std::map<std::string, SearchPosting, std::less<>>& postings, std::int64_t kind,
             std::int64_t iid, const std::string& where, std::string_view text, bool snippets) {
  for (SearchTerm& term : searchTerms(text)) {
    if (postings.contains(term.text)) continue;
    std::string snippet = snippets ? snippetAround(text, term.start) : std::string();
    postings.emplace(std::move(term.text), SearchPosting{kind, iid, where, std::move(snippet)});
  }
}

}  // namespace

std::int64_t searchKindNumber(const Kind& kind) {
  return &kind == &kIssueKind ? 0 : 1;
}

std::map<std::string, SearchPosting, std::less<>> itemPostings(std::int64_t kind,
                                                               const StoredItem& item) {
  std::map<std::string, SearchPosting, std::less<>> postings;
  addText(postings, kind, item.iid, "t", item.record.title, false);
  addText(postings, kind, item.iid, "d", item.record.description, true);
  if (!item.comments) return postings;
  for (const gitlab::Discussion& discussion : *item.comments) {
    for (const gitlab::Note& note : discussion.notes) {
      if (note.system) continue;
      addText(postings, kind, item.iid, std::to_string(note.id), note.body, true);
    }
  }
  return postings;
}

std::string snippetAround(std::string_view text, std::size_t at) {
  std::size_t begin = at > kSnippetLead ? at - kSnippetLead : 0;
  while (begin > 0 && isContinuation(text[begin])) --begin;
  std::size_t end = std::min(text.size(), begin + kSnippetLength);
  while (end < text.size() && isContinuation(text[end])) ++end;
  std::string snippet = begin > 0 ? std::string(kEllipsis) : std::string();
  for (const char c : text.substr(begin, end - begin)) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    snippet.push_back(control ? ' ' : c);
  }
  if (end < text.size()) snippet.append(kEllipsis);
  return snippet;
}

}  // namespace mirror
