// The check-up of the chosen singer on the singer page: run in the background (a bank check
// reads every recording) whenever the page shows a singer not checked yet, and drawn as a
// column of findings to the right of the cards.
#include <fmt/format.h>

#include <algorithm>

#include "bank/active_bank.h"
#include "core/text.h"
#include "diffsinger/ds_check.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/palette.h"
#include "editor/widgets.h"

namespace tv::editor {

namespace {

constexpr double kColumnX = 904;
constexpr double kColumnEm = 26;  // column width in full-width characters at size 10
constexpr double kLastRowY = 700;
constexpr size_t kShownPerKind = 3;

// Punctuation that closes what comes before it never starts a row.
bool closesText(char32_t cp) {
  return std::u32string_view(U"、。，：；）」』…").find(cp) != std::u32string_view::npos;
}

// text cut into rows of the column's width: full-width characters count one em, others
// about half.
std::vector<std::string> wrapRows(std::string_view text) {
  std::vector<std::string> rows(1);
  double width = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t cp = NextCodePoint(text, i);
    double w = cp >= 0x2E80 ? 1.0 : 0.55;
    if (width + w > kColumnEm && !closesText(cp)) {
      rows.emplace_back("  ");
      width = 1;
    }
    rows.back().append(text.substr(start, i - start));
    width += w;
  }
  return rows;
}

}  // namespace

std::string Game::chosenSingerDir() const {
  if (activeKind == "DiffSinger" && dsPipe) return dsRoot();
  std::shared_ptr<Voicebank> bank = ActiveBank();
  return bank ? bank->Dir : dsRoot();
}

void Game::tickSingerCheck() {
  if (std::optional<Result<BankCheck>> got = singerCheckCh->TryPop()) {
    singerChecking = false;
    if (*got) {
      singerCheck = std::move(**got);
      singerCheckError.clear();
    } else {
      singerCheck.reset();
      singerCheckError = got->error().text();
    }
  }
  if (page != 3 || singerChecking) return;
  std::string dir = chosenSingerDir();
  if (dir.empty() || dir == singerCheckDir) return;
  singerCheckDir = dir;
  singerChecking = true;
  singerCheck.reset();
  singerCheckError.clear();
  startJob([dir, out = singerCheckCh] { out->Push(CheckBankFolder(dir)); },
           [out = singerCheckCh] { out->Push(Error("内存不足")); });
}

void Game::drawSingerCheck(Canvas& screen) const {
  if (singerCheckDir.empty()) return;
  drawText(screen, "声库检查", colDim, kColumnX, 60, 12);
  if (singerChecking) {
    drawText(screen, "正在检查…", colDim, kColumnX, 84, 10);
    return;
  }
  if (!singerCheck) {
    drawText(screen, ellipsize("检查失败: " + singerCheckError, 24, 23), colRec, kColumnX, 84, 10);
    return;
  }
  const int errors = singerCheck->Count(FindingLevel::Error);
  const int warnings = singerCheck->Count(FindingLevel::Warning);
  std::string verdict = errors > 0 ? fmt::format("{} 个错误 · {} 个警告", errors, warnings)
                                   : fmt::format("没有错误 · {} 个警告", warnings);
  drawText(screen, verdict, errors > 0 ? colRec : colText, kColumnX, 84, 11);
  // Errors first, then warnings, then notes.
  BankCheck sorted = *singerCheck;
  std::stable_sort(sorted.Findings.begin(), sorted.Findings.end(),
                   [](const BankFinding& a, const BankFinding& b) { return a.Level < b.Level; });
  const std::string errorTag = fmt::format("[{}]", FindingLevelName(FindingLevel::Error));
  double y = 106;
  for (const std::string& line : ReportLines(sorted, kShownPerKind)) {
    const Color color = line.starts_with(errorTag) ? colRec : colDim;
    for (const std::string& row : wrapRows(line)) {
      if (y > kLastRowY) {
        drawText(screen, "……完整报告: tolvarine --checkbank", colDim, kColumnX, y, 10);
        return;
      }
      drawText(screen, row, color, kColumnX, y, 10);
      y += 16;
    }
  }
}

}  // namespace tv::editor
