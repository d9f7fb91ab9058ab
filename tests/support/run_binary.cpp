/*
 * Runs the command-line program as a child and collects its output, exit code or fatal signal. The
 * plain variant leaves the work to RunProcess; the bounded one forks by hand to add a memory
 * limit, a process group and a deadline; the terminal one gives the child a pseudo-terminal. Both
 * hand-written variants follow the same path: prepare arguments and environment, fork, read until
 * end of output or the deadline, then reap the child. The captured error text can afterwards be
 * split into log messages.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>

#include "core/process.h"

namespace tv::test {

std::filesystem::path TolvarineBinary() {
  return std::filesystem::path(TV_BINARY_DIR) / "src" / "cli" / "tolvarine";
}

namespace {

// Sanitizers reserve huge ranges of address space for their shadow memory, so a program built with
// one could not start under an RLIMIT_AS cap.
bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// The pointers refer into the given strings, which must stay alive and unchanged until exec. The
// closing null is the end marker execve expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The program and its arguments.
std::vector<std::string> programArgs(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TolvarineBinary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// This process's environment with the "NAME=value" entries of extra set over it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  auto setByExtra = [&](std::string_view entry) {
    // The name keeps its "=", so an extra "PATH=x" replaces PATH but leaves PATHS alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& e : extra) {
      if (e.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> envp;
  for (char** e = environ; *e; ++e) {
    if (!setByExtra(*e)) envp.emplace_back(*e);
  }
  envp.insert(envp.end(), extra.begin(), extra.end());
  return envp;
}

// Waits for the child and records how it ended.
void waitForExit(pid_t pid, BinaryRun& run) {
  // A signal arriving in this process can interrupt waitpid, hence the retry. An exit sets the
  // exit code and a fatal signal sets the signal; the other field keeps its default.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
}

}  // namespace

BinaryRun RunTolvarine(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                       const std::vector<std::string>& env) {
  ProcessOptions options;
  options.workingDir = workDir.string();
  options.env = env;
  BinaryRun run;
  Result<ProcessResult> r = RunProcess(programArgs(args), options);
  // When the program could not be run, the reason takes the place of its error output and the exit
  // code stays at its default.
  if (!r) {
    run.err = r.error().text();
    return run;
  }
  run.exitCode = r->exitCode;
  run.out = std::move(r->out);
  run.err = std::move(r->err);
  return run;
}

BinaryRun RunTolvarineBounded(const std::vector<std::string>& args,
                              const std::filesystem::path& workDir,
                              const std::vector<std::string>& env, const RunLimits& limits) {
  // Everything the child needs is built before the fork, because allocating memory between fork
  // and exec could deadlock on a lock another thread held.
  std::vector<std::string> argv = programArgs(args);
  std::vector<std::string> envp = childEnvironment(env);
  std::vector<char*> cargv = cStrings(argv), cenvp = cStrings(envp);
  const std::string dir = workDir.string();
  const uint64_t as = sanitizerBuild() ? 0 : limits.addressSpaceBytes;

  BinaryRun run;
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program. The copies dup2 makes on 1 and
  // 2 do not inherit the flag, so they survive the exec.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::setpgid(0, 0);
    if (as > 0) {
      struct rlimit rl = {as, as};
      ::setrlimit(RLIMIT_AS, &rl);
    }
    // Input comes from /dev/null, so a read from it ends at once instead of waiting on the test
    // runner's terminal.
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // 127 is the shell's code for a command that could not be run; _exit skips the exit handlers
    // and buffers copied from the parent.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execve(cargv[0], cargv.data(), cenvp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  // The deadline is fixed once, so a program that keeps printing cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSec);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Both pipes are drained together: reading one to its end first could block the child on the
  // other once that pipe filled up.
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The negative pid addresses the whole process group the child set up for itself. Killing it
      // here also lets the wait below return.
      run.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  waitForExit(pid, run);
  // Children the tool started (the vocoder tool) go with it.
  ::kill(-pid, SIGKILL);
  return run;
}

BinaryRun RunTolvarineOnTerminal(const std::vector<std::string>& args,
                                 const std::filesystem::path& workDir,
                                 const std::vector<std::string>& env, int timeoutSec) {
  std::vector<std::string> argv = programArgs(args);
  // An inherited TERM is replaced, so the result does not depend on where the tests run.
  std::vector<std::string> extra = {"TERM=xterm"};
  extra.insert(extra.end(), env.begin(), env.end());
  std::vector<std::string> envp = childEnvironment(extra);
  std::vector<char*> cargv = cStrings(argv), cenvp = cStrings(envp);
  const std::string dir = workDir.string();

  BinaryRun run;
  int terminal = -1;
  // The terminal becomes the child's input, output and error stream at once, so the two outputs
  // arrive mixed and are both stored in err.
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execve(cargv[0], cargv.data(), cenvp.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
  // The terminal reports an error (EIO) once the program and its children have closed it.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd fd = {terminal, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buf[4096];
    ssize_t n = ::read(terminal, buf, sizeof buf);
    if (n > 0) {
      run.err.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(terminal);
  waitForExit(pid, run);
  return run;
}

std::vector<std::string> BinaryRun::LogMessages() const {
  // The timestamp prefix is 20 characters: 10 for the date, 8 for the time and a space after each.
  // Lines without it are kept and marked "!! ", so unexpected output shows up when a test compares
  // messages.
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    // A last line without a newline still counts, while a final newline adds no empty entry.
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (std::regex_search(line, m, prefix))
      lines.push_back(line.substr(m.length(0)));
    else
      lines.push_back("!! " + line);
  }
  return lines;
}

}  // namespace tv::test
