// The option parser and the usage text, with arguments split at NUL bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  mirror::Config config;
  bool showVersion = false;
  std::string tokenFile;
  const auto options = cli::declareOptions(config, showVersion, tokenFile);
  (void)cli::parseOptions(arguments, options);
  (void)cli::usageText(arguments.front(), options);
  return 0;
}
