// The undo history fingerprints the project before every edit and clones it when it changed;
// background jobs clone it for every render. Both must stay cheap for a long song.
#include <benchmark/benchmark.h>

#include "core/model.h"

namespace {

tv::Project longSong(int notes) {
  tv::Project p = tv::NewProject();
  p.Name = "汐鐘の空";
  for (int i = 0; i < notes; ++i) {
    tv::Note n;
    n.Pitch = 55 + i % 17;
    n.Beat = i * 0.5;
    n.Length = 0.5;
    n.Lyric = i % 3 == 0 ? "あ" : (i % 3 == 1 ? "shi" : "钟");
    if (i % 4 == 0) n.Pit = {{0, 0}, {0.05, -1.5}, {0.12, 0.4}, {0.2, 0}};
    p.Notes.push_back(n);
  }
  p.AddTrack("音轨 2", "");
  p.SwitchTrack(0);
  return p;
}

void BM_Fingerprint2000(benchmark::State& state) {
  tv::Project p = longSong(2000);
  for (auto _ : state) benchmark::DoNotOptimize(p.Fingerprint());
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_Fingerprint2000);

void BM_Clone2000(benchmark::State& state) {
  tv::Project p = longSong(2000);
  for (auto _ : state) {
    tv::Project c = p.Clone();
    benchmark::DoNotOptimize(c.Notes.data());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_Clone2000);

}  // namespace
