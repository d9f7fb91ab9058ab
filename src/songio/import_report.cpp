#include "songio/import_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

constexpr size_t kTempoLinesShown = 5;

// Beats worked out from exact ticks or fractions may miss by a rounding step; an overlap that
// small is none to tell the user about.
constexpr double kRoundingBeats = 1e-9;

}  // namespace

std::vector<std::string> ImportReport::Messages(double projectTempo) const {
  std::vector<std::string> out;
  for (size_t i = 0; i < laterTempos.size() && i < kTempoLinesShown; ++i) {
    out.push_back(
        fmt::format("第 {} 拍速度变为 {} BPM：工程只有一个速度，按 {} BPM 导入，音符保持拍位置",
                    laterTempos[i].Beat, laterTempos[i].Bpm, projectTempo));
  }
  if (laterTempos.size() > kTempoLinesShown)
    out.push_back(fmt::format("另有 {} 处速度变化未列出", laterTempos.size() - kTempoLinesShown));
  if (droppedChordNotes > 0)
    out.push_back(fmt::format("和弦只保留最高音：舍去了 {} 个同时开始的音符", droppedChordNotes));
  if (trimmedNotes > 0)
    out.push_back(
        fmt::format("截短了 {} 个与下一个音符重叠的音符（每条音轨一次只唱一个音）", trimmedNotes));
  return out;
}

void MakeMonophonic(std::vector<Note>& notes, ImportReport& report) {
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.Beat != b.Beat) return a.Beat < b.Beat;
    return a.Pitch > b.Pitch;
  });
  std::vector<Note> kept;
  kept.reserve(notes.size());
  for (Note& n : notes) {
    if (!kept.empty() && kept.back().Beat == n.Beat) {
      if (kept.back().Lyric.empty()) kept.back().Lyric = std::move(n.Lyric);
      ++report.droppedChordNotes;
      continue;
    }
    if (!kept.empty() && kept.back().End() > n.Beat) {
      Note& prev = kept.back();
      if (prev.End() - n.Beat > kRoundingBeats) ++report.trimmedNotes;
      prev.Length = n.Beat - prev.Beat;
      // The subtraction may round up: end where the next note starts or a rounding step before.
      while (prev.Beat + prev.Length > n.Beat) prev.Length = std::nextafter(prev.Length, 0.0);
    }
    kept.push_back(std::move(n));
  }
  notes = std::move(kept);
}

Project MakeImportedProject(std::string name, double tempo, std::vector<Track> tracks) {
  Project p;
  p.Name = std::move(name);
  p.Tempo = tempo;
  for (Track& t : tracks) t.notesNil = false;
  p.Tracks = std::move(tracks);
  p.Active = 0;
  p.loadActive();
  return p;
}

}  // namespace tv
