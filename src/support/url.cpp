#include "support/url.hpp"

namespace support {
namespace {

using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

UrlHandle parseHandle(const std::string& text, unsigned flags, CURLUcode& code) {
  UrlHandle url(curl_url());
  code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags);
  return code == CURLUE_OK ? std::move(url) : nullptr;
}

std::string getPart(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

std::string redact(CURLU* url) {
  if (getPart(url, CURLUPART_PASSWORD, 0).empty()) return getPart(url, CURLUPART_URL, 0);
  UrlHandle copy(curl_url_dup(url));
  curl_url_set(copy.get(), CURLUPART_PASSWORD, "xxxxx", 0);
  return getPart(copy.get(), CURLUPART_URL, 0);
}

}  // namespace

Result<Url> Url::parse(const std::string& text, unsigned flags) {
  CURLUcode code = CURLUE_OK;
  UrlHandle url = parseHandle(text, flags, code);
  if (!url) return Error("parse \"" + redactedURL(text) + "\": " + curl_url_strerror(code));
  return Url(std::move(url));
}

std::string Url::part(CURLUPart which, unsigned flags) const {
  return getPart(url_.get(), which, flags);
}

std::string Url::redacted() const {
  return redact(url_.get());
}

std::string redactedURL(const std::string& text) {
  CURLUcode code = CURLUE_OK;
  const UrlHandle url = parseHandle(text, 0, code);
  return url ? redact(url.get()) : text;
}

}  // namespace support
