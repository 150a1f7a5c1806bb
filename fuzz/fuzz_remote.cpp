// The git remote parser: any text, never a crash.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/remote_detection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto detected = cli::parseGitLabRemote({reinterpret_cast<const char*>(data), size});
  if (!detected.project.empty() && detected.gitLabURL.empty()) std::abort();
  return 0;
}
