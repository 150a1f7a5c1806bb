// -labels: the project's labels and milestones in labels.json and
// milestones.json, every page of each, the objects as received.

#include <gtest/gtest.h>

#include "mirror_fixture.hpp"

namespace {

using test_support::asWritten;
using test_support::fixture;
using test_support::MirrorTest;
using test_support::readText;

// Checks the labels option from both ends: the requests the server saw and the JSON files left in
// the destination. The matcher built here compares the path alone, so it fits any page or query of
// a list; it serves both to script failures and to pick requests out of the log. Labels are
// fetched before milestones, and the tests rely on that order. A failure in either list ends the
// run with no state file written.
test_support::RequestMatcher onList(const std::string& resource) {
  return [resource](const test_support::RecordedRequest& request) {
    return test_support::pathOf(request.target) == "/api/v4/projects/group%2Fproject/" + resource;
  };
}

class Labels : public MirrorTest {};

TEST_F(Labels, EveryPageOfLabelsAndMilestonesIsKeptAsReceived) {
  server_.setIssues(test_support::sampleIssues(2));
  // One label on a second page, so the run has to go past the first page to reach the 5 labels it
  // reports.
  const std::string second = R"([{"id":40,"name":"zeta","color":"#abc","text_color":"#000"}])";
  server_.setProjectListPages("labels", {fixture("labels-page.json"), second});
  server_.setProjectListPages("milestones", {fixture("milestones-page.json")});
  const auto run = sync({"-labels"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Synced 2 issues (2 new, 0 updated, 0 moved), 2 total\n"
                         "Synced 5 labels and 2 milestones\n"),
            std::string::npos)
      << run.out;

  std::string labels = asWritten(fixture("labels-page.json"));
  // Builds the expected file by splicing: the last newline and bracket, 2 characters, give way to
  // a comma, the second page's object and a new closing bracket. Both pages thus end up in one
  // array.
  labels.replace(labels.rfind("\n]"), 2,
                 ",\n  {\n    \"id\": 40,\n    \"name\": \"zeta\",\n    \"color\": \"#abc\",\n"
                 "    \"text_color\": \"#000\"\n  }\n]");
  EXPECT_EQ(readText(file("labels.json")), labels);
  EXPECT_EQ(readText(file("milestones.json")), asWritten(fixture("milestones-page.json")));

  std::vector<std::string> pages;
  for (const auto& request : server_.requests()) {
    if (onList("labels")(request)) {
      EXPECT_EQ(request.query("include_ancestor_groups"), "true");
      EXPECT_EQ(request.query("with_counts"), "false");
      EXPECT_EQ(request.query("per_page"), "100");
      pages.push_back("labels " + request.query("page"));
    }
    if (onList("milestones")(request)) {
      EXPECT_EQ(request.query("per_page"), "100");
      pages.push_back("milestones " + request.query("page"));
    }
  }
  // Comparing the whole list also rules out a page asked twice, a needless extra page, or
  // milestones asked before labels.
  EXPECT_EQ(pages, (std::vector<std::string>{"labels 1", "labels 2", "milestones 1"}));
}

TEST_F(Labels, AFailureEndsTheRunWithoutMovingTheWindow) {
  struct Case {
    const char* resource;
    const char* error;
  };
  for (const Case& c : {Case{"labels", "error: fetching labels: API error 500: boom\n"},
                        Case{"milestones", "error: fetching milestones: API error 500: boom\n"}}) {
    SCOPED_TRACE(c.resource);
    // Each case gets a fresh directory, so a file found there can only come from this run.
    test_support::TempDir scratch;
    server_.setIssues(test_support::sampleIssues(2));
    // Drops the previous case's script; otherwise the labels list would still fail in the
    // milestones case and give the wrong error.
    server_.clearScripts();
    server_.script(onList(c.resource), {.status = 500, .body = "boom"});
    const std::string destination = scratch / "dest";
    const auto run = syncInto(destination, {"-labels"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.error);
    EXPECT_FALSE(test_support::exists(destination + "/.sync-state.json"));
    // Holds in both cases: a labels failure ends the run before milestones are written, and a
    // milestones failure leaves no partial file.
    EXPECT_FALSE(test_support::exists(destination + "/milestones.json"));
  }
}

TEST_F(Labels, WithoutTheOptionNothingIsAskedOrWritten) {
  server_.setIssues(test_support::sampleIssues(2));
  ASSERT_EQ(sync().status, 0);
  for (const auto& request : server_.requests()) {
    // The check is on requests as well as files, since a list fetched and then thrown away would
    // leave no trace on disk.
    EXPECT_FALSE(onList("labels")(request) || onList("milestones")(request)) << request.target;
  }
  EXPECT_FALSE(test_support::exists(file("labels.json")));
  EXPECT_FALSE(test_support::exists(file("milestones.json")));
}

}  // namespace
