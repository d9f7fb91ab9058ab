#include "cli/dispatch.h"

#include <new>
#include <stdexcept>

#include "cli/startup.h"
#include "core/log.h"
#include "editor/launch.h"

namespace tv::cli {

const Option* MatchOption(std::span<const std::string> argv, Phase phase) {
  if (argv.size() < 2) return nullptr;
  for (const Option& opt : OptionTable()) {
    if (opt.phase == phase && argv[1] == opt.name &&
        argv.size() - 2 >= static_cast<size_t>(opt.minArgs))
      return &opt;
  }
  return nullptr;
}

namespace {

bool runIfMatched(std::span<const std::string> argv, Phase phase) {
  const Option* opt = MatchOption(argv, phase);
  if (!opt) return false;
  // A tool that runs out of memory on a huge input ends like any other failing tool, with a
  // message and status 1, instead of aborting. A vector asked for more than it can ever hold
  // is the same failure.
  try {
    opt->run(argv.subspan(2));
  } catch (const std::bad_alloc&) {
    Fatal("内存不足");
  } catch (const std::length_error&) {
    Fatal("内存不足");
  }
  return true;
}

void launchEditor() {
  Status st = editor::LaunchEditor();
  if (!st) Fatal("{}", st.error().text());
}

}  // namespace

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  StaticInit();
  if (runIfMatched(args, Phase::Early)) return 0;
  CommonStartup();
  if (runIfMatched(args, Phase::Late)) return 0;
  launchEditor();
  return 0;
}

}  // namespace tv::cli
