// Project tools: --ust.
#include <fmt/format.h>

#include <algorithm>

#include "cli/tools.h"
#include "core/log.h"
#include "core/ust.h"

namespace tv::cli {

void RunUst(Args args) {
  Result<Project> p = LoadUST(args[0]);
  if (!p) Fatal("导入失败: {}", p.error().text());
  // The cast drops the fraction: 120.5 BPM is shown as 120.
  Log("工程「{}」  {} BPM  {} 个音符", p->Name, static_cast<int64_t>(p->Tempo), p->Notes.size());
  // Lists at most 15 notes; the line above still gives the full count, and an empty song lists
  // none.
  size_t shown = std::min<size_t>(p->Notes.size(), 15);
  for (size_t i = 0; i < shown; ++i) {
    const Note& n = p->Notes[i];
    Log("  #{} {} MIDI {} beat {:.2f} 长 {:.2f}", i + 1, n.Lyric, n.Pitch, n.Beat, n.Length);
  }
}

}  // namespace tv::cli
