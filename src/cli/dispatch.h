// The command line: one executable is the editor and a set of tools. Main tests the early
// options (bank tools that need nothing loaded), runs the common start-up, tests the late
// options and otherwise launches the editor.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::cli {

// Positional arguments after the option (A1 is args[0]).
using Args = std::span<const std::string>;

enum class Phase { Early, Late };

struct Option {
  std::string_view name;  // matched exactly against argument 1
  int minArgs;            // fewer positional arguments: the option is not recognised
  Phase phase;
  void (*run)(Args args);
  std::string_view usage;  // the arguments, as "SONG.tvr OUT.wav [BANK]"
  std::string_view help;   // what the tool does, one line
};

// The usage text: how to start the editor and one line per tool.
std::string UsageText();

// All options in the order they are tested within their phase.
std::span<const Option> OptionTable();

// The option argv names when it is recognised (name and enough arguments), else nullptr.
const Option* MatchOption(std::span<const std::string> argv, Phase phase);

int Main(int argc, char** argv);

}  // namespace tv::cli
