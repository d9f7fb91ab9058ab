// Runs the real tolvarine program for end-to-end tests and collects what it reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

struct BinaryRun {
  int exitCode = -1;      // -1 when a signal ended it or it never started
  int termSignal = 0;     // the signal that ended it, else 0
  bool timedOut = false;  // killed for running past its time
  std::string out;        // standard output
  std::string err;        // standard error: the log
  // The log lines without their "YYYY/MM/DD HH:MM:SS " prefix; a line without that prefix is
  // kept whole and marked with "!! " so a test sees it.
  std::vector<std::string> LogMessages() const;
};

// build/src/cli/tolvarine of this build.
std::filesystem::path TolvarineBinary();

// Runs tolvarine with args in workDir; env holds extra "NAME=value" entries.
BinaryRun RunTolvarine(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                       const std::vector<std::string>& env = {});

// Limits for a run of hostile input: the child's address space (setrlimit; 0 = none, and
// none in sanitizer builds, whose shadow memory needs terabytes of it) and its time, after
// which it and its own children are killed.
struct RunLimits {
  uint64_t addressSpaceBytes = 0;
  int timeoutSec = 60;
};
BinaryRun RunTolvarineBounded(const std::vector<std::string>& args,
                              const std::filesystem::path& workDir,
                              const std::vector<std::string>& env, const RunLimits& limits);

// Runs tolvarine with its output and log on a pseudo-terminal, as a user's terminal shows
// them: `err` holds everything written there (with the terminal's \r\n line ends), `out`
// stays empty. Killed after timeoutSec.
BinaryRun RunTolvarineOnTerminal(const std::vector<std::string>& args,
                                 const std::filesystem::path& workDir,
                                 const std::vector<std::string>& env = {}, int timeoutSec = 120);

}  // namespace tv::test
