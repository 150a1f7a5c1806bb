#include "gitlab/issues_query.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "support/strings.hpp"

namespace gitlab {
namespace {

// Compares ranges because std::isalnum depends on the locale and is undefined for a negative char,
// which a UTF-8 byte can be.
bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

void appendPercent(std::string& out, char c) {
  // Where char is signed, a byte such as 0xC3 is negative and its shift would index outside the
  // digits. Made unsigned, it gives 0xC and 0x3, so "é" in UTF-8 becomes "%C3%A9".
  const auto byte = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(support::kUpperHexDigits[byte >> 4]);
  out.push_back(support::kUpperHexDigits[byte & 0xF]);
}

}  // namespace

std::string escapePathSegment(std::string_view text) {
  // "/" is not among these, so a project path "group/app" stays one segment, "group%2Fapp".
  constexpr std::string_view kKept = "$&+:=@";
  std::string escaped;
  for (const char c : text) {
    if (isUnreserved(c) || kKept.find(c) != std::string_view::npos) {
      escaped.push_back(c);
    } else {
      appendPercent(escaped, c);
    }
  }
  return escaped;
}

std::string escapeQueryComponent(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (isUnreserved(c)) {
      escaped.push_back(c);
    } else if (c == ' ') {
      // A literal "+" takes the branch below and becomes "%2B", so it stays distinct from a space.
      escaped.push_back('+');
    } else {
      appendPercent(escaped, c);
    }
  }
  return escaped;
}

namespace {

// The endpoint, "?", and `parameters` in the byte order of their names,
// form-escaped and joined with "&".
std::string withQuery(std::string url,
                      std::vector<std::pair<std::string_view, std::string>> parameters) {
  // Compares names only, and std::sort may reorder equal ones, so a name given twice has no fixed
  // order.
  std::sort(parameters.begin(), parameters.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  url.push_back('?');
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) url.push_back('&');
    url.append(escapeQueryComponent(parameters[i].first))
        .append("=")
        .append(escapeQueryComponent(parameters[i].second));
  }
  return url;
}

// `name` as one path segment; "." and ".." escaped too, which a URL would
// otherwise take for the directory or its parent.
std::string escapeFileName(std::string_view name) {
  // Only these two whole names are special: "a.b" keeps its dot through escapePathSegment, while
  // ".." becomes "%2E%2E".
  if (name != "." && name != "..") return escapePathSegment(name);
  std::string escaped;
  for (std::size_t i = 0; i < name.size(); ++i) escaped.append("%2E");
  return escaped;
}

// The list with the filters' parameters and `parameters`, sorted by name.
std::string itemsListURL(std::string_view baseURL, std::string_view project,
                         std::string_view segment, const IssueFilters& filters,
                         std::vector<std::pair<std::string_view, std::string>> parameters) {
  // Both dates are inclusive and in UTC: 2024-03-01 for after and before spans that day from
  // 00:00:00 to 23:59:59. The colons become "%3A" in withQuery.
  if (!filters.after.empty()) {
    parameters.emplace_back("created_after", filters.after + "T00:00:00Z");
  }
  if (!filters.before.empty()) {
    parameters.emplace_back("created_before", filters.before + "T23:59:59Z");
  }
  parameters.emplace_back("per_page", std::to_string(kPerPage));
  parameters.emplace_back("scope", "all");
  parameters.emplace_back("state", filters.openOnly ? "opened" : "all");
  if (filters.updatedAfter) {
    parameters.emplace_back("updated_after",
                            support::formatTimestampSeconds(*filters.updatedAfter));
  }
  return withQuery(itemsPath(baseURL, project, segment), parameters);
}

}  // namespace

std::string itemsPath(std::string_view baseURL, std::string_view project,
                      std::string_view segment) {
  return projectURL(baseURL, project).append("/").append(segment);
}

std::string itemsPageURL(std::string_view baseURL, std::string_view project,
                         std::string_view segment, const IssueFilters& filters, int page) {
  // The filters are the same for every page, so only this number changes from one request to the
  // next.
  return itemsListURL(baseURL, project, segment, filters, {{"page", std::to_string(page)}});
}

std::string itemsKeysetURL(std::string_view baseURL, std::string_view project,
                           std::string_view segment, const IssueFilters& filters) {
  // No page number is sent here, since a keyset list continues from the last item seen and not
  // from an offset.
  return itemsListURL(baseURL, project, segment, filters,
                      {{"order_by", "id"}, {"pagination", "keyset"}, {"sort", "asc"}});
}

std::string projectURL(std::string_view baseURL, std::string_view project) {
  // The base is used as given: one ending in "/" would put "//" before "api".
  std::string url(baseURL);
  return url.append("/api/v4/projects/").append(escapePathSegment(project));
}

std::string projectListPageURL(std::string_view baseURL, std::string_view project,
                               std::string_view resource,
                               std::vector<std::pair<std::string_view, std::string>> parameters,
                               int page) {
  // Added to the caller's own parameters without a check for duplicates, so those must not contain
  // page or per_page.
  parameters.emplace_back("page", std::to_string(page));
  parameters.emplace_back("per_page", std::to_string(kPerPage));
  return withQuery(projectURL(baseURL, project).append("/").append(resource), parameters);
}

std::string groupProjectsPageURL(std::string_view baseURL, std::string_view group, int page,
                                 GroupListing listing) {
  std::string url(baseURL);
  url.append("/api/v4/groups/").append(escapeFileName(group)).append("/projects");
  std::vector<std::pair<std::string_view, std::string>> query = {
      {"include_subgroups", "true"},
      {"order_by", "id"},
      {"page", std::to_string(page)},
      {"per_page", std::to_string(kPerPage)},
      {"sort", "asc"}};
  if (listing == GroupListing::WithIssues) query.emplace_back("with_issues_enabled", "true");
  query.emplace_back("with_shared", "false");
  return withQuery(url, query);
}

std::string groupItemsPageURL(std::string_view baseURL, std::string_view group,
                              std::string_view segment, support::Timestamp updatedAfter, int page) {
  std::string url(baseURL);
  url.append("/api/v4/groups/").append(escapeFileName(group)).append("/").append(segment);
  return withQuery(url, {{"page", std::to_string(page)},
                         {"per_page", std::to_string(kPerPage)},
                         {"scope", "all"},
                         {"updated_after", support::formatTimestampSeconds(updatedAfter)}});
}

std::string uploadURL(std::string_view baseURL, std::string_view project, std::string_view secret,
                      std::string_view filename) {
  // Only the project and the filename are escaped; the secret goes in as given.
  return projectURL(baseURL, project)
      .append("/uploads/")
      .append(secret)
      .append("/")
      .append(escapeFileName(filename));
}

std::string itemResourcePageURL(std::string_view baseURL, std::string_view project,
                                std::string_view segment, std::int64_t iid,
                                std::string_view resource, int page) {
  // For issue 7, its discussions and page 2, the address ends in
  // "/issues/7/discussions?page=2&per_page=100".
  std::string url = itemsPath(baseURL, project, segment);
  url.append("/").append(std::to_string(iid)).append("/").append(resource);
  return withQuery(url, {{"page", std::to_string(page)}, {"per_page", std::to_string(kPerPage)}});
}

}  // namespace gitlab
