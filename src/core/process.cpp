/*
 * Starts child processes with posix_spawnp and either collects their output or lets them run on.
 * RunProcess connects the child's output and error to two pipes, closes its own write ends, drains
 * both pipes and only then waits for the exit status. StartProcess sends everything to /dev/null
 * and leaves the wait to a detached thread. Both go through spawn, which builds the
 * null-terminated argument and environment arrays.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tv {

namespace {

// Ties the action list to a scope so that early returns release it too; the pointer from get() is
// good only while the object lives.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

// fd[0] is the read end and fd[1] the write end. A closed end is set to -1, so the destructor can
// follow an earlier closeEnd without closing a reused descriptor.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { closeBoth(); }
  // Close-on-exec keeps the pipe's own descriptors out of any child. The copies made by dup2 at 1
  // and 2 do not carry the flag, so those stay open in the child.
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void closeBoth() {
    closeEnd(0);
    closeEnd(1);
  }
};

Error startError(const std::string& program, int err) {
  return Error("启动 " + program + " 失败: " + std::strerror(err));
}

// The inherited environment with the given "NAME=value" entries replacing or adding to it.
std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared whole: "LANG=C" replaces an inherited "LANG=..." but leaves
    // "LANGUAGE=..." alone.
    for (const std::string& x : extra)
      if (x.compare(0, x.find('='), name) == 0) replaced = true;
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

Result<pid_t> spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
                    const std::vector<std::string>& extraEnv = {}) {
  if (argv.empty() || argv[0].empty()) return Error("启动子进程失败: 没有程序名");
  std::vector<char*> cargv;
  // posix_spawnp takes non-const pointers but does not write through them. They point into argv's
  // strings, which must stay unchanged until the call returns.
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // Declared outside the block because cenv points into these strings until the spawn.
  std::vector<std::string> env;
  std::vector<char*> cenv;
  if (!extraEnv.empty()) {
    env = mergedEnv(extraEnv);
    for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, cargv.data(),
                        extraEnv.empty() ? environ : cenv.data());
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return startError(argv[0], rc);
  return pid;
}

// Reads both pipes until the child closes them, so neither can fill up and stall it.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only a hang-up without readable data, so any event leads to a
      // read, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished stream drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

void waitFor(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // On any other failure the result keeps its defaults: exit code -1 and signal 0.
    if (errno != EINTR) return;
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
}

}  // namespace

Result<ProcessResult> RunProcess(const std::vector<std::string>& argv,
                                 const ProcessOptions& options) {
  Pipe out, err;
  if (!out.open() || !err.open()) return startError(argv.empty() ? "" : argv[0], errno);
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.get(), out.fd[1], 1);
  posix_spawn_file_actions_adddup2(fa.get(), err.fd[1], 2);
  if (!options.workingDir.empty())
    posix_spawn_file_actions_addchdir_np(fa.get(), options.workingDir.c_str());
  Result<pid_t> pid = spawn(argv, fa.get(), options.env);
  if (!pid) return pid.error();
  // While the parent holds a write end, the pipe never reaches end of file and drain would not
  // return.
  out.closeEnd(1);
  err.closeEnd(1);
  ProcessResult result;
  // Draining comes before waiting: a child blocked on a full pipe would never exit. The streams
  // end once every holder has closed them, so a grandchild that inherited them prolongs this step.
  drain(out.fd[0], err.fd[0], result.out, result.err);
  waitFor(*pid, result);
  return result;
}

Status StartProcess(const std::vector<std::string>& argv) {
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0);
  Result<pid_t> pid = spawn(argv, fa.get());
  if (!pid) return pid.error();
  // Without a wait the finished child would remain a zombie. The pid is captured by value because
  // the thread outlives this function.
  std::thread([p = *pid] {
    ProcessResult ignored;
    waitFor(p, ignored);
  }).detach();
  return Ok();
}

}  // namespace tv
