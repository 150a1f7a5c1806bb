#pragma once
// URLs parsed with libcurl's URL API, the same parser that sends requests.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "support/error.hpp"

namespace support {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

class Url {
 public:
  // Parses an absolute URL; `flags` are CURLU_* parse flags. Fails with
  // "parse \"<url>\": <reason>".
  static Result<Url> parse(const std::string& text, unsigned flags = 0);

  // A part (CURLUPART_*) with CURLU_* get flags; empty when absent.
  std::string part(CURLUPart which, unsigned flags = 0) const;

  // The whole URL with a password in it replaced by "xxxxx", fit for messages.
  std::string redacted() const;

 private:
  explicit Url(std::unique_ptr<CURLU, CurlUrlFree> url) : url_(std::move(url)) {}
  std::unique_ptr<CURLU, CurlUrlFree> url_;
};

// `text` as it may appear in a message: when it parses as a URL, a password
// in it is hidden.
std::string redactedURL(const std::string& text);

}  // namespace support
