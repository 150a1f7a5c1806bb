#pragma once
// The settled configuration of one run (a project's sync, a group run, a
// restore), filled by whoever starts it.

#include <memory>
#include <string>

#include "gitlab/pacer.hpp"

namespace mirror {

struct Config {
  std::string gitLabURL;       // base URL of the instance, as given
  std::string project;         // group/subgroup/name or a numeric project ID
  std::string token;           // access token; a secret, never shown
  std::string dest;            // destination directory
  bool openOnly = false;       // fetch only open issues
  std::string after;           // YYYY-MM-DD: issues created before it are not fetched
  std::string before;          // YYYY-MM-DD: issues created after it are not fetched
  bool comments = false;       // also mirror each issue's discussions
  bool events = false;         // also mirror each issue's label, milestone and state events
  bool attachments = false;    // also mirror the files that issues and comments link to
  bool links = false;          // also mirror the links between issues
  bool labels = false;         // also mirror the project's labels and milestones
  bool mergeRequests = false;  // also mirror merge requests, the other kind of item
  bool issues = true;          // false: the project has its issues off, none is asked for
  bool allFields = false;      // issue and comments files in Form::Whole
  bool html = false;           // also keep the browsable view in Dest/html
  bool offline = false;        // no requests: only what is derived from the files, again
  bool sweep = false;          // list every item, and mark those the server no longer lists
  bool history = false;        // also commit the kept files to Dest/.history after the run
  bool database = false;       // also keep Dest/mirror.sqlite (with -html: the view's search)
  int retries = 0;             // more tries of a request that failed for a passing reason
  std::string group;           // a group's path or ID: mirror each of its projects instead
  bool restore = false;        // put the mirror back into the project instead
  bool dryRun = false;         // with restore: only say what would be restored
  int rate = 0;                // -rate: at most this many requests a minute; 0 for no bound
  int jobs = 0;                // -jobs: requests in flight at once; 0 for the tool's own choice
  // The run's one pacer, shared by every request of every project; none
  // where the run paces nothing.
  std::shared_ptr<gitlab::Pacer> pacer;
  std::string search;    // a query: search Dest/mirror.sqlite instead
  int searchLimit = 20;  // with search: the most matches printed
};

// Whether the run leaves a file alone where it already holds what the run
// would write: where each file's time is to say when its content changed.
inline bool leavesUnchangedFiles(const Config& config) {
  return config.sweep || config.history;
}

}  // namespace mirror
