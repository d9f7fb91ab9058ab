// Child processes started from an argument list with posix_spawn, never through a shell, so
// no file name or user text can change what runs. Used by the WORLD tool bridge, the file
// pickers and bank installation.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace tv {

struct ProcessOptions {
  std::string workingDir;        // empty: the caller's working folder
  std::vector<std::string> env;  // "NAME=value" entries set on top of the inherited environment
};

struct ProcessResult {
  int exitCode = -1;     // the child's exit status; -1 when a signal ended it
  int termSignal = 0;    // the signal that ended it, else 0
  std::string out, err;  // everything the child wrote to standard output and error
  bool Succeeded() const { return exitCode == 0; }
};

// Runs argv (argv[0] is looked up in our own PATH when it has no "/"), waits for it and collects its
// output. Standard input is /dev/null. Fails only when the child cannot be started.
Result<ProcessResult> RunProcess(const std::vector<std::string>& argv,
                                 const ProcessOptions& options = {});

// Starts argv without waiting for it (its output is discarded); the child is reaped in the
// background.
Status StartProcess(const std::vector<std::string>& argv);

}  // namespace tv
