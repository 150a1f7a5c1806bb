#include "support/file_writing.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "error_assertions.hpp"
#include "support/files.hpp"
#include "temp_dir.hpp"

namespace support {
namespace {

using test_support::failsWith;
using test_support::modeOf;
using test_support::readText;
using test_support::TempDir;
using test_support::writeText;

TEST(FileWriting, NewFilesGet0644UnderTheUmaskAndExistingFilesKeepTheirMode) {
  TempDir dir;
  const mode_t previous = umask(022);
  ASSERT_TRUE(writeFileAtomically(dir / "new.json", "one").ok());
  EXPECT_EQ(modeOf(dir / "new.json"), 0644u);
  // 0644 less the bits of 077 is 0600: the umask in force at the write decides.
  umask(077);
  ASSERT_TRUE(writeFileAtomically(dir / "private.json", "x").ok());
  EXPECT_EQ(modeOf(dir / "private.json"), 0600u);
  umask(previous);

  // 0640 differs from the 0644 a new file got under 022, so finding it again shows the mode came
  // from the replaced file.
  chmod((dir / "new.json").c_str(), 0640);
  ASSERT_TRUE(writeFileAtomically(dir / "new.json", "two").ok());
  EXPECT_EQ(readText(dir / "new.json"), "two");
  EXPECT_EQ(modeOf(dir / "new.json"), 0640u);
}

// A copy takes its source's mode, not that of the file it replaces, as a
// move would; a link in the source's place is not followed.
TEST(FileWriting, ACopyHasItsSourcesModeAndReplacesInOneStep) {
  TempDir from;
  TempDir to;
  writeText(from / "1.json", "new");
  chmod((from / "1.json").c_str(), 0600);
  writeText(to / "1.json", "old");
  const Directory source = Directory::open(from.path()).value();
  const Directory target = Directory::open(to.path()).value();
  ASSERT_TRUE(copyFileAtomically(source, "1.json", target, "1.json", Durability::Durable).ok());
  EXPECT_EQ(readText(to / "1.json"), "new");
  EXPECT_EQ(modeOf(to / "1.json"), 0600u);
  EXPECT_EQ(readText(from / "1.json"), "new");
  EXPECT_EQ(listDirectory(to.path()).value().size(), 1u);

  ASSERT_EQ(symlink("1.json", (from / "2.json").c_str()), 0);
  EXPECT_TRUE(failsWith(copyFileAtomically(source, "2.json", target, "2.json", Durability::Cached),
                        "open " + (from / "2.json") + ": Too many levels of symbolic links"));
  EXPECT_FALSE(test_support::exists(to / "2.json"));
}

TEST(FileWriting, ReplacesASymbolicLinkInsteadOfFollowingIt) {
  TempDir dir;
  writeText(dir / "elsewhere", "untouched");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link.json").c_str()), 0);
  ASSERT_TRUE(writeFileAtomically(dir / "link.json", "new").ok());
  EXPECT_EQ(readText(dir / "elsewhere"), "untouched");
  EXPECT_EQ(readText(dir / "link.json"), "new");
  struct stat status {};
  // lstat looks at the name itself; stat would follow a link and report a regular file either way.
  lstat((dir / "link.json").c_str(), &status);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST(FileWriting, AFailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  writeText(dir / "1.json", "old content");
  // A file-size limit below the new content's size fails the write midway.
  const std::string big(200000, 'x');
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  // Only the soft limit is lowered, so it can be raised again without privileges. Of the 200000
  // bytes, the first 65536 fit.
  limited.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &limited);
  const Status written = writeFileAtomically(dir / "1.json", big);
  const Status writtenNew = writeFileAtomically(dir / "2.json", big);
  // Restored before the assertions, since a failed ASSERT returns from the test at once.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message().find("1.json"), std::string::npos);
  EXPECT_TRUE(failsWith(writtenNew, "File too large"));
  EXPECT_EQ(readText(dir / "1.json"), "old content");
  const auto entries = listDirectory(dir.path()).value();
  // A single entry shows that neither write left a temporary file and that 2.json never appeared.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "1.json");
}

// The message of writing `content` to `path` as an unprivileged user
// ("" when it succeeds): root writes through permissions. As root the write
// is made by a child process that gives up root first.
std::string writeAsUnprivileged(const std::string& path, const std::string& content) {
  if (geteuid() != 0) {
    const Status written = writeFileAtomically(path, content);
    return written.ok() ? "" : written.error().message();
  }
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // Sent if a step below fails, so that the caller sees a wrong message and not a success.
    std::string message = "cannot drop root";
    // The user goes last: without root the process could no longer change its groups. Setting the
    // saved ids too leaves no way back to root.
    if (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
        setresuid(65534, 65534, 65534) == 0) {
      const Status written = writeFileAtomically(path, content);
      message = written.ok() ? "" : written.error().message();
    }
    const ssize_t sent = write(channel[1], message.data(), message.size());
    // _exit skips the exit handlers and the buffered output the child inherited from the test
    // process.
    _exit(sent == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  // The read loop ends only when every writing end is closed, the parent's own included.
  close(channel[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return message;
}

TEST(FileWriting, FailsInAMissingOrReadOnlyDirectory) {
  TempDir dir;
  EXPECT_TRUE(
      failsWith(writeFileAtomically(dir / "missing/1.json", "x"), "No such file or directory"));
  // Other users need to pass through the temporary directory, or the refusal could come from it
  // and not from ro.
  chmod(dir.path().c_str(), 0755);
  mkdir((dir / "ro").c_str(), 0555);
  EXPECT_NE(writeAsUnprivileged(dir / "ro/1.json", "x").find("Permission denied"),
            std::string::npos);
  EXPECT_FALSE(test_support::exists(dir / "ro/1.json"));
}

TEST(FileWriting, DurableWritesAndFileSystemFlushes) {
  TempDir dir;
  ASSERT_TRUE(writeFileAtomically(dir / "state.json", "{}", Durability::Durable).ok());
  // A mode unlike the default shows that a durable replacement keeps it as well.
  chmod((dir / "state.json").c_str(), 0600);
  ASSERT_TRUE(writeFileAtomically(dir / "state.json", "[]", Durability::Durable).ok());
  EXPECT_EQ(readText(dir / "state.json"), "[]");
  EXPECT_EQ(modeOf(dir / "state.json"), 0600u);
  EXPECT_TRUE(flushFileSystem(dir.path()).ok());
  EXPECT_TRUE(failsWith(flushFileSystem(dir / "missing"), "No such file or directory"));
  EXPECT_TRUE(failsWith(writeFileAtomically(dir / "missing/x.json", "{}", Durability::Durable),
                        "No such file or directory"));
}

TEST(FileWriting, TemporaryNamesNeverEndInJsonAndLeftoversAreRemoved) {
  TempDir dir;
  writeText(dir / ".7.json.tmp-123-4", "partial");
  writeText(dir / "7.json", "kept");
  writeText(dir / ".hidden", "kept");
  EXPECT_TRUE(isTemporaryName(".7.json.tmp-123-4"));
  EXPECT_FALSE(isTemporaryName("7.json"));
  // The marker alone is not enough: something must follow it.
  EXPECT_FALSE(isTemporaryName(".x.tmp-"));
  removeLeftoverTemporaryFiles(dir.path());
  const auto entries = listDirectory(dir.path()).value();
  // The file .hidden stays, so a leading dot does not make a leftover. The indexes below rely on
  // the listing being in name order.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, ".hidden");
  EXPECT_EQ(entries[1].name, "7.json");
}

}  // namespace
}  // namespace support
