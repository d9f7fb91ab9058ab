// --checkbank: the bank check-up of a UTAU or DiffSinger bank, and --fix for UTAU banks.
#include "bank/bank_check.h"
#include "cli/tools.h"
#include "core/log.h"
#include "diffsinger/ds_check.h"

namespace tv::cli {

namespace {

// Findings of one kind shown before the rest are only counted.
constexpr size_t kShownPerKind = 30;

}  // namespace

void RunCheckBank(Args args) {
  const std::string& dir = args[0];
  const bool fix = args.size() > 1 && args[1] == "--fix";
  auto check = CheckBankFolder(dir);
  if (!check) Fatal("检查失败: {}", check.error().text());
  const bool ds = check->Kind == "DiffSinger";
  Log("声库检查: {}", check->Summary);
  for (const std::string& line : ReportLines(*check, kShownPerKind)) Log("  {}", line);
  if (fix) {
    if (ds) {
      Log("--fix 只修正 UTAU 声库的 oto.ini");
    } else if (auto written = FixUtauBank(dir); !written) {
      Fatal("写出修正失败: {}", written.error().text());
    } else if (written->empty()) {
      Log("没有需要修正的条目");
    } else {
      for (const std::string& path : *written) Log("已写出修正: {}（原文件未改动）", path);
    }
  }
  const int errors = check->Count(FindingLevel::Error);
  const int warnings = check->Count(FindingLevel::Warning);
  if (errors > 0) Fatal("结论: {} 个错误，{} 个警告", errors, warnings);
  Log("结论: 没有错误，{} 个警告", warnings);
}

}  // namespace tv::cli
