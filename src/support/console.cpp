#include "support/console.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace support {
namespace {

// Prints come from several threads at times (comments are fetched on
// several); each text is written whole.
std::mutex printing;
// Whether the last text on standard output left its line unfinished.
bool outLineOpen = false;

// Whether standard output and standard error are one file (a terminal, or
// a log both are sent to): there an error printed after an unfinished
// progress line would continue it.
bool streamsShareFile() {
  struct stat out {};
  struct stat err {};
  return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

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
  // Where the streams are apart, standard output keeps its bytes as they
  // are: a progress line cut short by an error ends without a line break.
  if (outLineOpen && streamsShareFile()) {
    print(stderr, "\n");
    outLineOpen = false;
  }
  print(stderr, text);
}

void printWarning(std::string_view text) {
  std::lock_guard lock(printing);
  if (outLineOpen) print(stdout, "\n");
  outLineOpen = false;
  print(stderr, text);
}

bool outIsTerminal() {
  return isatty(1) == 1;
}

}  // namespace support
