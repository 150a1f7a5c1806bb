#include "support/console.hpp"

#include <cstdio>

namespace support {
namespace {

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void printOut(std::string_view text) {
  print(stdout, text);
}

void printErr(std::string_view text) {
  print(stderr, text);
}

}  // namespace support
