// Importing a song from another program must feel instant: a 10 000-note MIDI file (four
// tracks, a lyric on every note) read from disk into a project in well under 50 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "core/atomic_file.h"
#include "songio/midi_writer.h"
#include "songio/song_file.h"

namespace {

std::string writeSong(int notes) {
  tv::Project p = tv::NewProject();
  p.Name = "万音";
  p.Tempo = 128;
  for (int t = 1; t < 4; ++t) p.AddTrack("音轨 " + std::to_string(t + 1), "");
  p.SwitchTrack(0);
  const char* lyrics[] = {"あ", "shi", "钟", "ka"};
  for (int i = 0; i < notes; ++i) {
    tv::Track& track = p.Tracks[static_cast<size_t>(i % 4)];
    const double beat = (i / 4) * 0.5;
    track.Notes.push_back(tv::MakeNote(55 + i % 17, beat, 0.5, lyrics[i % 4]));
  }
  p.loadActive();
  tv::ImportReport report;
  char dir[] = "/tmp/tvbench.XXXXXX";
  if (!mkdtemp(dir)) abort();
  std::string path = std::string(dir) + "/song.mid";
  if (!tv::WriteFileAtomic(path, tv::EncodeMidi(p, report))) abort();
  return path;
}

void BM_ImportMidi10000(benchmark::State& state) {
  const std::string path = writeSong(10000);
  for (auto _ : state) {
    tv::Result<tv::ImportedSong> song = tv::ImportSong(path);
    if (!song || song->project.Tracks.size() != 4) {
      state.SkipWithError(song ? "wrong track count" : song.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(song);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_ImportMidi10000)->Unit(benchmark::kMillisecond);

}  // namespace
