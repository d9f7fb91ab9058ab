// Runs the real tolvarine program for end-to-end tests and collects what it reports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

struct BinaryRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error: the log
  // The log lines without their "YYYY/MM/DD HH:MM:SS " prefix; a line without that prefix is
  // kept whole and marked with "!! " so a test sees it.
  std::vector<std::string> LogMessages() const;
};

// build/src/cli/tolvarine of this build.
std::filesystem::path TolvarineBinary();

// Runs tolvarine with args in workDir; env holds extra "NAME=value" entries.
BinaryRun RunTolvarine(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                       const std::vector<std::string>& env = {});

}  // namespace tv::test
