// Crash recovery of a 3 000-note song with 200 undo steps: what an autosave costs the loop
// thread (a snapshot handed to a background job; target under 5 ms), what the background write
// costs (encode, write, flush, rename), and how big the file and its undo journal are on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/recovery.h"
#include "editor/game.h"
#include "editor/job_runner.h"

namespace {

using namespace tv;
using namespace tv::editor;

// The editor holding the song after 200 edits, each pushed to the history first as the
// editor does: mostly one note moved, now and then a note added or removed.
void setUp() {
  g = NewGame();
  g->page = 4;
  for (int i = 0; i < 3000; ++i) {
    g->proj.Notes.push_back(MakeNote(55 + i % 12, i * 0.5, 0.5, i % 2 ? "la" : "きら"));
  }
  g->replaceProject(std::move(g->proj));
  for (int step = 0; step < 200; ++step) {
    g->pushHistory();
    std::vector<Note>& notes = g->proj.Notes;
    if (step % 10 == 9) {
      notes.insert(notes.begin() + step, MakeNote(70, step * 0.5 + 0.25, 0.25, "ne"));
    } else if (step % 10 == 8) {
      notes.erase(notes.begin() + 2 * step);
    } else {
      notes[static_cast<size_t>(step * 13) % notes.size()].Pitch += 1;
    }
  }
}

// A private working folder, so the files land in a projects/.recovery of their own.
struct BenchDir {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::path dir;
  BenchDir() {
    char tmpl[] = "/tmp/tvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::current_path(dir);
  }
  ~BenchDir() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

void BM_AutoSaveOnTheLoopThread(benchmark::State& state) {
  BenchDir dir;
  setUp();
  for (auto _ : state) {
    g->autoSave();
    state.PauseTiming();
    waitForJobs(std::chrono::seconds(60));
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(g->recoveryFile));
}

void BM_RecoveryWriteInTheBackground(benchmark::State& state) {
  BenchDir dir;
  setUp();
  RecoveryState s;
  s.Live = g->proj.Clone();
  s.History = g->history.Snapshots();
  s.Pos = g->history.Pos();
  std::string file = NewRecoveryFile("bench");
  for (auto _ : state) {
    if (!WriteRecovery(file, s)) state.SkipWithError("write failed");
  }
  RecoveryState projectOnly = s;
  projectOnly.History.clear();
  projectOnly.Pos = -1;
  double whole = static_cast<double>(std::filesystem::file_size(file));
  double project = static_cast<double>(EncodeRecovery(projectOnly).size());
  state.counters["file_bytes"] = whole;
  state.counters["journal_bytes_200_steps"] = whole - project;
  state.counters["history_states"] = static_cast<double>(s.History.size());
}

BENCHMARK(BM_AutoSaveOnTheLoopThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoveryWriteInTheBackground)->Unit(benchmark::kMillisecond);

}  // namespace
