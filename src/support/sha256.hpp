#pragma once
// SHA-256 of bytes that arrive in pieces, by OpenSSL's libcrypto (already
// loaded by libcurl's TLS).

#include <memory>
#include <string>
#include <string_view>

namespace support {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given since the start, in lower-case hex; the
  // hash starts again.
  std::string hexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace support
