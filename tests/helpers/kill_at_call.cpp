// kill_at_call NAME N PROGRAM [ARGUMENT...]
//
// Runs PROGRAM and kills it with SIGKILL as its main thread enters its N-th
// call of the system call NAME, before the call does anything; it then ends
// as PROGRAM did (killed by the same signal, or with its exit status).
//
// A call whose first argument is a pipe is not counted, the same rule that
// `test_support::mainThreadCalls` applies to a trace: the sanitizers probe
// memory by writing it into a pipe of their own, more or fewer times as the
// threads' timing falls, and a count with those in it would land a kill on
// another call than the one traced. Only the main thread is traced, so the
// others run at full speed.

#include <elf.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// The calls the tests kill at.
const std::map<std::string, long> kCalls = {
    {"write", SYS_write},         {"pwrite64", SYS_pwrite64},   {"openat", SYS_openat},
    {"linkat", SYS_linkat},       {"renameat2", SYS_renameat2}, {"unlinkat", SYS_unlinkat},
    {"fdatasync", SYS_fdatasync}, {"fsync", SYS_fsync},         {"syncfs", SYS_syncfs},
    {"sendto", SYS_sendto},
#ifdef SYS_renameat
    {"renameat", SYS_renameat},
#endif
#ifdef SYS_link
    {"link", SYS_link},           {"rename", SYS_rename},       {"unlink", SYS_unlink},
#endif
};

struct Call {
  long number = -1;
  long firstArgument = -1;
};

// The call the stopped thread `tid` is entering.
std::optional<Call> enteredCall(pid_t tid) {
  user_regs_struct registers{};
  iovec vector{&registers, sizeof registers};
  if (ptrace(PTRACE_GETREGSET, tid, static_cast<long>(NT_PRSTATUS), &vector) != 0)
    return std::nullopt;
#if defined(__x86_64__)
  return Call{static_cast<long>(registers.orig_rax), static_cast<long>(registers.rdi)};
#elif defined(__aarch64__)
  return Call{static_cast<long>(registers.regs[8]), static_cast<long>(registers.regs[0])};
#else
#error "kill_at_call reads the registers of x86-64 and AArch64 only"
#endif
}

bool isPipe(pid_t pid, long fd) {
  if (fd < 0) return false;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  char target[64] = {};
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 && std::string(target, static_cast<std::size_t>(length)).starts_with("pipe:");
}

// Ends this process as the traced one ended.
[[noreturn]] void endAs(int status) {
  if (WIFEXITED(status)) std::exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  std::signal(signal, SIG_DFL);
  raise(signal);
  std::exit(128 + signal);
}

[[noreturn]] void startTraced(char** program) {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) std::_Exit(127);
  execvp(program[0], program);
  std::perror(program[0]);
  std::_Exit(127);
}

// Follows `pid`'s main thread from its exec to its end, killing it at the
// `occurrence`-th counted call numbered `number`.
[[noreturn]] void follow(pid_t pid, long number, long occurrence) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) endAs(status);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool inCall = false;
  long counted = 0;
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, static_cast<long>(deliver));
    deliver = 0;
    if (waitpid(pid, &status, 0) != pid) endAs(status);
    if (WIFEXITED(status) || WIFSIGNALED(status)) endAs(status);
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);
      continue;
    }
    inCall = !inCall;
    if (!inCall) continue;
    const std::optional<Call> call = enteredCall(pid);
    if (!call || call->number != number || isPipe(pid, call->firstArgument)) continue;
    if (++counted == occurrence) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) == pid && !WIFSIGNALED(status) && !WIFEXITED(status)) {
      }
      endAs(status);
    }
  }
}

// N, or 0 where `text` is not a whole positive number.
long occurrenceOf(const char* text) {
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  return *end == '\0' && number > 0 ? number : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long occurrence = argc < 4 ? 0 : occurrenceOf(argv[2]);
  if (occurrence == 0 || !kCalls.contains(argv[1])) {
    std::fprintf(stderr, "usage: kill_at_call NAME N PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) startTraced(argv + 3);
  follow(pid, kCalls.at(argv[1]), occurrence);
}
