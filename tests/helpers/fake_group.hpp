#pragma once
// A fake GitLab instance with several projects in nested groups: it answers
// the groups' project listings itself and hands every request about one
// project to that project's own FakeGitLab, found by its path (whatever the
// letter case) or its ID, as GitLab finds it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_gitlab.hpp"

namespace test_support {

class FakeGroup {
 public:
  struct Project {
    std::int64_t id = 0;
    std::string path;  // path_with_namespace
    bool archived = false;
    bool issuesEnabled = true;
    bool mergeRequestsEnabled = true;
  };

  FakeGroup();
  ~FakeGroup();
  FakeGroup(const FakeGroup&) = delete;
  FakeGroup& operator=(const FakeGroup&) = delete;

  std::string baseURL() const;

  // A project served by a fake instance of its own, where its issues,
  // discussions and scripted answers are set.
  FakeGitLab& addProject(const Project& project);
  // The fake instance of project `id`.
  FakeGitLab& projectServer(std::int64_t id);
  // The project `id` at `path` from now on (renamed or moved in its group).
  void moveProject(std::int64_t id, const std::string& path);
  // The project `id` neither listed nor served any more.
  void removeProject(std::int64_t id);
  // At most this many projects on a listing page, whatever per_page asks.
  void setListingPageSize(int size);
  // The groups' listings of issues and merge requests
  // (/groups/<group>/issues?updated_after=...) answer `status` instead, as
  // an instance that does not let the token list them; 0 answers them.
  void refuseItemListings(int status);

  // Every request received, listings and those handed on, in order.
  std::vector<RecordedRequest> requests() const;
  void clearRequests();

 private:
  struct Server;
  struct Served {
    Project project;
    std::unique_ptr<FakeGitLab> instance;
  };
  void handle(const httplib::Request& request, httplib::Response& response);
  void serveListing(const std::string& group, const RecordedRequest& request,
                    httplib::Response& response);
  // The items of `segment` ("issues") updated after the request's
  // updated_after, of the group's projects and its subgroups' that are not
  // archived, as GitLab leaves those out.
  void serveItemListing(const std::string& group, const std::string& segment,
                        const RecordedRequest& request, httplib::Response& response);
  void handOn(const std::string& project, const httplib::Request& request,
              httplib::Response& response);

  mutable std::mutex mutex_;
  std::map<std::int64_t, Served> projects_;
  int pageSize_ = 100;
  int refuseItems_ = 0;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<Server> server_;
};

}  // namespace test_support
