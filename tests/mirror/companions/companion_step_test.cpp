#include "mirror/companions/companion_step.hpp"

#include <gtest/gtest.h>

#include "mirror/store/layout.hpp"
#include "support/files.hpp"
#include "temp_dir.hpp"

namespace mirror {
namespace {

// A companion that reads another's file of the same issue gets it written
// first, whatever the order it is given in; their lines keep that order.
TEST(CompanionStep, WritesTheFileACompanionReadsBeforeIt) {
  test_support::TempDir dir;
  ASSERT_TRUE(support::createDirectories(dir / "open").ok());
  test_support::writeText(dir / "open/1.json", "{}");
  const gitlab::GitLabClient client("http://127.0.0.1:9", "token", "group/project");
  const auto written = [](const std::string& text) {
    return [text](const IssueWork&) { return support::Result<CompanionContent>({text, {}}); };
  };
  const auto synced = [](std::string_view name, const Kind&, std::size_t, const CompanionTally&) {
    return std::string(name);
  };
  Companion reader{.name = "reader", .synced = synced, .reads = "source"};
  reader.fetch = [&dir](const IssueWork& work) -> support::Result<CompanionContent> {
    return CompanionContent{
        test_support::readText(dir / ("source/" + issueFileName(work.iid))) + " read", {}};
  };
  const Companion source{.name = "source", .fetch = written("written"), .synced = synced};
  const RunIssues issues{.fetched = {1}, .stored = {{1, {}, true}}};

  // The outcomes point into the companions given, which must outlive them.
  const std::vector<Companion> companions{reader, source};
  RunChanges changes;
  auto outcomes = runCompanions(client, dir.path(), kIssueKind, companions, issues, {}, changes,
                                Rewrite::Always);
  ASSERT_TRUE(outcomes.ok()) << outcomes.error().message();
  ASSERT_EQ(outcomes.value().size(), 2u);
  EXPECT_EQ(outcomes.value()[0].companion->name, "source");
  EXPECT_EQ(test_support::readText(dir / "reader/1.json"), "written read");
}

}  // namespace
}  // namespace mirror
