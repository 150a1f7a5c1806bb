#include "support/sha256.hpp"

#include <openssl/evp.h>

#include <array>

#include "support/strings.hpp"

namespace support {

struct Sha256::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
  void start() const { EVP_DigestInit_ex(digest, EVP_sha256(), nullptr); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->start();
}

// Defaulted here, where Context is complete, as unique_ptr needs it to be for deletion.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, digest.data(), &length);
  context_->start();
  return lowerHexOf(digest.data(), length);
}

}  // namespace support
