#include "support/console.hpp"

#include <cstdio>
#include <mutex>

namespace support {
namespace {

// Prints come from several threads at times (comments are fetched on
// several); each text is written whole.
std::mutex printing;
// Whether the last text on standard output left its line unfinished.
bool outLineOpen = false;

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void printOut(std::string_view text) {
  std::lock_guard lock(printing);
  print(stdout, text);
  if (!text.empty()) outLineOpen = text.back() != '\n';
}

void printErr(std::string_view text) {
  std::lock_guard lock(printing);
  print(stderr, text);
}

void printWarning(std::string_view text) {
  std::lock_guard lock(printing);
  if (outLineOpen) print(stdout, "\n");
  outLineOpen = false;
  print(stderr, text);
}

}  // namespace support
