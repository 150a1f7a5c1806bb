#pragma once
// URLs parsed with libcurl's URL API, the same parser that sends requests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace support {

class URL {
 public:
  // An absolute http or https URL, as requests are sent to. Fails with
  // "parse \"<url>\": <reason>" (a password in the URL hidden).
  static Result<URL> parse(const std::string& text);
  // As parse, but any scheme is taken and spaces may stand in the path, as
  // git remotes have them.
  static Result<URL> parseRemote(const std::string& text);

  ~URL();
  URL(URL&&) noexcept;
  URL& operator=(URL&&) noexcept;

  // Each part as written, empty when absent.
  std::string scheme() const;
  std::string host() const;
  std::string port() const;
  std::string path() const;
  // The port, or the scheme's default one when none is written.
  std::string portOrDefault() const;
  // The path with %XX escapes decoded.
  std::string decodedPath() const;

 private:
  struct Handle;
  static Result<URL> parseWith(const std::string& text, unsigned curlFlags);
  explicit URL(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// `reference` (a relative, root-relative or scheme-relative URL) resolved
// against the absolute URL `base` as a browser resolves it; none where
// either does not parse or the result is not an http: or https: URL.
std::optional<std::string> resolvedWebURL(const std::string& base, const std::string& reference);

// `text` as it may appear in a message: when it parses as a URL, a password
// in it is hidden.
std::string redactedURL(const std::string& text);

// `text` as written, less a "user:password@" (or "user@") part before its
// host. Text with no "scheme://" comes back unchanged.
std::string withoutUserInfo(std::string_view text);

}  // namespace support
