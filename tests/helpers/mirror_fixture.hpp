#pragma once
// The common ground of the end-to-end tests: a fake server, a destination in
// a fresh temporary directory, and a check after every test that the token
// was written to no file.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_gitlab.hpp"
#include "temp_dir.hpp"
#include "tool_runner.hpp"

namespace test_support {

class MirrorTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Runs the tool against the fake server into dest(), with the token from
  // the environment; `extra` comes before the destination.
  ToolRun sync(const std::vector<std::string>& extra = {});
  // The same into `destination`.
  ToolRun syncInto(const std::string& destination, const std::vector<std::string>& extra = {});

  std::string dest() const { return dir_ / "dest"; }
  std::string file(const std::string& relative) const { return dest() + "/" + relative; }

  FakeGitLab server_;
  TempDir dir_;
};

// Every file under `root` as readTree gives it, with the times of the last
// sync (of the issues and of each companion) left out: all that differs
// between two runs that did the same.
std::map<std::string, std::string> treeWithoutSyncTime(const std::string& root);

// `page`, a server's JSON answer, as the mirror's files write it: no line
// break at the end, and the three characters HTML takes for markup escaped
// (\u0026, \u003c, \u003e). For answers indented as the files are.
std::string asWritten(std::string page);

// The issues a stopped run recorded as completed in the companion
// directory `directory` (its .completed), none where it left no record.
std::set<std::int64_t> completedIn(const std::string& directory);

// The usage text for a program invoked as `program`.
std::string usageFor(const std::string& program);

}  // namespace test_support
