/*
 * Runs headless Chromium on a local file through a shell and returns the DOM it prints. The shell
 * expands the profile path and the page address inside quotes, so spaces in them survive. A
 * nonzero exit fails the test.
 */
#include "browser.hpp"

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace test_support {

std::string domOf(const std::string& path, const std::string& profile) {
  const auto run = runTool(
      {"file://" + path},
      {.set = {{"PROFILE", profile}, {"HOME", profile}},
       .wrapper = {"sh", "-c",
                   "exec chromium --headless --no-sandbox --disable-gpu --no-first-run "
                   "--disable-background-networking --disable-component-update --disable-sync "
                   "--disable-default-apps --user-data-dir=\"$PROFILE\" "
                   "--host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' "
                   "--virtual-time-budget=3000 "
                   "--dump-dom \"$1\" 2>/dev/null"}});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

}  // namespace test_support
