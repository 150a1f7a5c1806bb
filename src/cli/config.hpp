#pragma once
// The settled configuration of one run.

#include <string>

namespace cli {

struct Config {
  std::string GitLabURL;  // base URL of the instance
  std::string Project;    // group/subgroup/name or a numeric project ID
  std::string Token;      // access token; a secret, never shown
  std::string Dest;       // destination directory
  bool OpenOnly = false;  // fetch only open issues
  std::string After;      // YYYY-MM-DD: issues created before it are not fetched
  std::string Before;     // YYYY-MM-DD: issues created after it are not fetched
};

}  // namespace cli
