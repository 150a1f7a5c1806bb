#include "support/url.hpp"

#include <curl/curl.h>

#include <algorithm>

namespace support {

struct CurlURLFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using URLHandle = std::unique_ptr<CURLU, CurlURLFree>;

namespace {

// A null result means failure, with the reason left in `code`.
URLHandle parseHandle(const std::string& text, unsigned flags, CURLUcode& code) {
  URLHandle url(curl_url());
  code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags);
  return code == CURLUE_OK ? std::move(url) : nullptr;
}

std::string getPart(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  // An absent part, such as the port, is an error code to libcurl and an empty string here.
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

std::string redact(CURLU* url) {
  if (getPart(url, CURLUPART_PASSWORD, 0).empty()) return getPart(url, CURLUPART_URL, 0);
  // Changed on a copy, so the caller's handle keeps its real password: "u:pw@h" shows as
  // "u:xxxxx@h".
  URLHandle copy(curl_url_dup(url));
  curl_url_set(copy.get(), CURLUPART_PASSWORD, "xxxxx", 0);
  return getPart(copy.get(), CURLUPART_URL, 0);
}

}  // namespace

struct URL::Handle {
  URLHandle url;
  std::string part(CURLUPart which, unsigned flags = 0) const {
    return getPart(url.get(), which, flags);
  }
};

URL::URL(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here because unique_ptr needs the complete Handle to delete it, and the header only
// declares that type.
URL::~URL() = default;
URL::URL(URL&&) noexcept = default;
URL& URL::operator=(URL&&) noexcept = default;

Result<URL> URL::parse(const std::string& text) {
  return parseWith(text, 0);
}

Result<URL> URL::parseRemote(const std::string& text) {
  return parseWith(text, CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
}

Result<URL> URL::parseWith(const std::string& text, unsigned curlFlags) {
  CURLUcode code = CURLUE_OK;
  URLHandle url = parseHandle(text, curlFlags, code);
  if (!url) return Error("parse \"" + redactedURL(text) + "\": " + curl_url_strerror(code));
  return URL(std::make_unique<Handle>(Handle{std::move(url)}));
}

std::string URL::scheme() const {
  return handle_->part(CURLUPART_SCHEME);
}
std::string URL::host() const {
  return handle_->part(CURLUPART_HOST);
}
std::string URL::port() const {
  return handle_->part(CURLUPART_PORT);
}
std::string URL::path() const {
  return handle_->part(CURLUPART_PATH);
}
std::string URL::portOrDefault() const {
  // For https with no port written this gives "443".
  return handle_->part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}
std::string URL::decodedPath() const {
  return handle_->part(CURLUPART_PATH, CURLU_URLDECODE);
}

std::optional<std::string> resolvedWebURL(const std::string& base, const std::string& reference) {
  CURLUcode code = CURLUE_OK;
  const URLHandle url = parseHandle(base, 0, code);
  if (!url) return std::nullopt;
  // libcurl reads a lone fragment as a path; a browser keeps the page.
  const bool fragment = reference.starts_with('#');
  // Setting a URL on a handle that holds one resolves it against that one: "c" on path /a/b gives
  // /a/c. For a fragment, + 1 skips the "#", which libcurl writes itself.
  const CURLUcode set =
      fragment ? curl_url_set(url.get(), CURLUPART_FRAGMENT, reference.c_str() + 1, 0)
               : curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_ALLOW_SPACE);
  if (set != CURLUE_OK) return std::nullopt;
  const std::string scheme = getPart(url.get(), CURLUPART_SCHEME, 0);
  // Checked after resolving, since the reference may bring its own scheme in place of the base's.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return getPart(url.get(), CURLUPART_URL, 0);
}

std::string redactedURL(const std::string& text) {
  CURLUcode code = CURLUE_OK;
  const URLHandle url = parseHandle(text, 0, code);
  return url ? redact(url.get()) : text;
}

std::string withoutUserInfo(std::string_view text) {
  const std::size_t hostStart = text.find("://");
  if (hostStart == std::string_view::npos) return std::string(text);
  const std::size_t authorityStart = hostStart + 3;
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
  const std::size_t at = text.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authorityStart) return std::string(text);
  return std::string(text.substr(0, authorityStart)).append(text.substr(at + 1));
}

}  // namespace support
