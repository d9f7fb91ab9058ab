#include "cli/dispatch.h"

#include <fmt/format.h>

#include <cstdio>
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

void launchEditor(const std::string& openPath) {
  Status st = editor::LaunchEditor(openPath);
  if (!st) Fatal("{}", st.error().text());
}

const Option* findOption(std::string_view name) {
  for (const Option& opt : OptionTable()) {
    if (opt.name == name) return &opt;
  }
  return nullptr;
}

// A first argument that looks like an option but names no tool, or a tool given too few
// arguments: the usage goes to standard error and the status is 1. Checked before anything
// loads, so a mistyped option answers at once instead of opening the editor.
bool refuseBadOption(std::span<const std::string> argv) {
  if (argv.size() < 2 || !argv[1].starts_with("-")) return false;
  const Option* opt = findOption(argv[1]);
  if (!opt) {
    std::fputs(fmt::format("未知的选项 {}\n\n{}", argv[1], UsageText()).c_str(), stderr);
    return true;
  }
  if (argv.size() - 2 >= static_cast<size_t>(opt->minArgs)) return false;
  std::fputs(fmt::format("{} 至少需要 {} 个参数\n用法: tolvarine {} {}\n\n{}", opt->name,
                         opt->minArgs, opt->name, opt->usage, UsageText())
                 .c_str(),
             stderr);
  return true;
}

}  // namespace

std::string UsageText() {
  std::string out =
      "用法: tolvarine [工程.tvr | 曲谱.ust]   打开编辑器（可直接打开一个工程或 UST 文件；\n"
      "                                         MIDI、MusicXML 文件作为新工程导入）\n"
      "      tolvarine 选项 参数…              运行一个工具\n"
      "      tolvarine --help                  列出所有工具\n\n工具:\n";
  for (const Option& opt : OptionTable()) {
    std::string call = fmt::format("{} {}", opt.name, opt.usage);
    out += fmt::format("  {:<44} {}\n", call, opt.help);
  }
  return out;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && (args[1] == "--help" || args[1] == "-h")) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (refuseBadOption(args)) return 1;
  StaticInit();
  if (runIfMatched(args, Phase::Early)) return 0;
  CommonStartup();
  if (runIfMatched(args, Phase::Late)) return 0;
  launchEditor(args.size() >= 2 ? args[1] : std::string());
  return 0;
}

}  // namespace tv::cli
