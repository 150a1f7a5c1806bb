#pragma once
// The texts of the API client's errors.

#include <cstdint>
#include <string>
#include <string_view>

#include "gitlab/item_list.hpp"

namespace gitlab::messages {

inline std::string apiError(long status, std::string_view body) {
  return "API error " + std::to_string(status) + ": " + std::string(body);
}
// Appended to the error of a server that asks for too long a wait.
inline std::string asksTooLong(long long seconds) {
  return "; the server asks to wait " + std::to_string(seconds) + "s, more than 15 minutes";
}
// `url` is shown with any password hidden.
inline std::string transferFailed(std::string_view method, std::string_view url,
                                  std::string_view reason) {
  return std::string(method) + " " + std::string(url) + ": " + std::string(reason);
}
inline constexpr std::string_view kTlsHandshakeTimedOut = "TLS handshake timeout";
inline std::string tooManyRedirects(std::string_view url) {
  return "GET " + std::string(url) + ": stopped after 10 redirects";
}
inline constexpr std::string_view kNoHttpClient = "cannot start the HTTP client";
// Names the header only: its value may be a secret.
inline std::string invalidHeaderValue(std::string_view name) {
  return "invalid value for header " + std::string(name);
}

// A long wait of the pacer, told once: `resetsAt` is the local time it ends.
inline std::string waitingForRateLimit(long long seconds, std::string_view resetsAt) {
  return "waiting " + std::to_string(seconds) + " s for the rate limit (resets at " +
         std::string(resetsAt) + ")\n";
}

// What each page holds, as a reading error names it: "expected an array of
// issues, got an object".
inline constexpr std::string_view kProjectsPage = "an array of projects";
inline constexpr std::string_view kDiscussionsPage = "an array of discussions";
inline constexpr std::string_view kEventsPage = "an array of events";
inline constexpr std::string_view kLinksPage = "an array of linked issues";
inline std::string listPage(std::string_view resource) {
  return "an array of " + std::string(resource);
}

// Keyset listing: a next page elsewhere, and an instance that answers by
// offset.
inline std::string nextPageLeaves(std::string_view instance) {
  return "the next page's address leaves " + std::string(instance);
}
inline constexpr std::string_view kOffsetAnswer = "the instance answered by offset";
inline constexpr std::string_view kKeysetFromVersion =
    "; this instance lists issues by keyset only from GitLab 18.3";

// What a request asks for, as a retry's warning names it.
inline std::string pageOf(std::string_view list, int page) {
  return std::string(list) + ", page " + std::to_string(page);
}
inline std::string itemResourceRequest(const ItemList& list, std::string_view resource,
                                       std::int64_t iid) {
  return std::string(resource) + " of " + std::string(list.singular) + " " + std::to_string(iid);
}
inline std::string groupProjectsRequest(std::string_view group) {
  return "projects of group " + std::string(group);
}
// "issues of group g" in a request's messages.
inline std::string groupItemsRequest(std::string_view group, const ItemList& list) {
  return std::string(list.request) + " of group " + std::string(group);
}
inline std::string projectRequest(std::string_view project) {
  return "project " + std::string(project);
}
inline std::string uploadRequest(std::string_view secret, std::string_view filename) {
  return "upload " + std::string(secret) + "/" + std::string(filename);
}

}  // namespace gitlab::messages
