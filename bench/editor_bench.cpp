// One editor frame (Update + Draw) with 500 notes on the roll, drawn into the recording
// canvas: the loop's own cost, which must stay far below a 60 Hz tick; and how many frames an
// idle editor asks for.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "core/project_file.h"
#include "editor/game.h"
#include "editor_frame.h"
#include "platform/fake_input.h"
#include "platform/fonts.h"
#include "platform/recording_canvas.h"

namespace {

using namespace tv;
using namespace tv::editor;

// All 500 in view (52 quarter-beat columns × 10 rows), or spread over a long song. Labels are
// measured with the real face, as in the window.
void setUp(bool allVisible) {
  if (!platform::CurrentFaceSource()) {
    if (auto face = platform::LoadFaceSource(platform::FontCandidates())) {
      platform::SetFaceSource(*face);
    }
  }
  g = NewGame();
  g->page = 4;
  for (int i = 0; i < 500; ++i) {
    Note n;
    n.Pitch = 55 + (allVisible ? i / 52 : i % 12);
    n.Beat = allVisible ? (i % 52) * 0.25 : i * 1.0;
    n.Length = allVisible ? 0.25 : 1;
    n.Lyric = "la";
    if (i % 5 == 0) n.Pit = {{0, 0}, {0.05, 1}, {0.1, 0.5}};
    g->proj.Notes.push_back(std::move(n));
  }
  g->selSet = {1, 2, 3};
  g->selected = 2;
  g->frames = 100;
}

void frame(benchmark::State& state, bool allVisible) {
  setUp(allVisible);
  platform::FakeInput in;
  platform::RecordingCanvas canvas;
  int step = 0;
  for (auto _ : state) {
    EditorFrame(*g, in, canvas, step);
    ++step;
  }
  state.counters["ops"] = static_cast<double>(canvas.ops().size());
}

// An editor left alone with a 500-note song: how many frames it asks the window to draw in
// each second after the first (goal: none).
void BM_IdleEditorFramesPerSecond(benchmark::State& state) {
  setUp(false);
  g->noticeAt = 0;
  platform::FakeInput in;
  platform::RecordingCanvas canvas;
  auto oneSecond = [&] {
    int drawn = 0;
    for (int t = 0; t < 60; ++t) {
      g->Update(in);
      in.EndTick();
      if (g->WantsFrame()) {
        canvas.Clear();
        g->Draw(canvas);
        ++drawn;
      }
    }
    return drawn;
  };
  int firstSecond = oneSecond();
  int drawn = 0, seconds = 0;
  for (auto _ : state) {
    drawn += oneSecond();
    ++seconds;
  }
  state.counters["first_second_frames"] = firstSecond;
  state.counters["idle_frames_per_second"] = static_cast<double>(drawn) / seconds;
}
BENCHMARK(BM_IdleEditorFramesPerSecond)->Unit(benchmark::kMicrosecond);

// One tick of an editor left alone with a 3 000-note song: what the window pays 60 times a
// second while nothing happens: one hash of the song (goal: under 50 µs).
void BM_IdleEditorTick3000Notes(benchmark::State& state) {
  setUp(false);
  for (int i = 500; i < 3000; ++i) g->proj.Notes.push_back(MakeNote(55 + i % 12, i * 1.0, 1, "la"));
  g->noticeAt = 0;
  platform::FakeInput in;
  platform::RecordingCanvas canvas;
  g->Update(in);
  g->dirtyAt = TimePoint{};  // counts as warmed up: no render runs beside the ticks
  g->Draw(canvas);
  for (auto _ : state) {
    benchmark::DoNotOptimize(g->Update(in));
    in.EndTick();
  }
  state.counters["frame_wanted"] = g->WantsFrame();  // 0: nothing changed
}
BENCHMARK(BM_IdleEditorTick3000Notes)->Unit(benchmark::kMicrosecond);

// The open-project page over 40 saved projects of 3 000 notes each: one Update + Draw.
void BM_OpenProjectPage40Projects(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / fmt::format("tv-open-bench-{}", ::getpid());
  fs::create_directories(dir / "projects");
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  for (int k = 0; k < 40; ++k) {
    Project p = NewProject();
    p.Name = fmt::format("工程 {}", k);
    for (int i = 0; i < 3000; ++i) p.Notes.push_back(MakeNote(55 + i % 12, i * 0.5, 0.5, "la"));
    (void)SaveProject(p, fmt::format("projects/p{}.tvr", k));
  }
  g = NewGame();
  g->page = 2;
  g->frames = 100;
  platform::FakeInput in;
  platform::RecordingCanvas canvas;
  g->Draw(canvas);  // the first frame reads every file once
  int step = 0;
  for (auto _ : state) {
    EditorFrame(*g, in, canvas, step);
    ++step;
  }
  fs::current_path(previous);
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenProjectPage40Projects)->Unit(benchmark::kMicrosecond);

void BM_EditorFrame500NotesInView(benchmark::State& state) { frame(state, true); }
void BM_EditorFrame500NotesSong(benchmark::State& state) { frame(state, false); }

BENCHMARK(BM_EditorFrame500NotesInView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorFrame500NotesSong)->Unit(benchmark::kMicrosecond);

}  // namespace
