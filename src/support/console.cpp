#include "support/console.hpp"

#include <cstdio>

namespace support {
namespace {

// Whether the last text on standard output left its line unfinished.
bool outLineOpen = false;

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void printOut(std::string_view text) {
  print(stdout, text);
  if (!text.empty()) outLineOpen = text.back() != '\n';
}

void printWarning(std::string_view text) {
  if (outLineOpen) printOut("\n");
  printErr(text);
}

void printErr(std::string_view text) {
  print(stderr, text);
}

}  // namespace support
