// The editor's frame (Update + Draw) while a model download streams from a local server and a
// separation job runs on a 30-second song: the loop must stay well inside a 60 Hz tick while
// the background threads work. Both are restarted whenever they finish, so they run for the
// whole measurement.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "core/settings.h"
#include "editor/game.h"
#include "editor_frame.h"
#include "editor/job_runner.h"
#include "models/downloader.h"
#include "neural/onnx_runtime.h"
#include "platform/fake_input.h"
#include "platform/recording_canvas.h"
#include "support/http_server.h"

namespace {

using namespace tv;
using namespace tv::editor;
namespace fs = std::filesystem;

void BM_FrameWhileDownloadingAndSeparating(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  (void)InitONNX();  // found from the repository root before moving into the scratch folder
  fs::path dir = fs::temp_directory_path() / fmt::format("tv-toolbox-bench-{}", ::getpid());
  fs::create_directories(dir / "models/demucs");
  fs::copy_file(std::string(TV_BINARY_DIR) + "/test-models/analysis_models/htdemucs.onnx",
                dir / "models/demucs/htdemucs_fp16weights.onnx");
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  std::vector<double> song(30 * 44100 * 2);
  for (size_t i = 0; i < song.size(); ++i) song[i] = 0.3 * std::sin(0.01 * static_cast<double>(i));
  (void)WriteWAVInterleaved("song.wav", song, 44100);

  const std::string body(64 << 20, 'm');
  test::HttpServer server([&](const std::string&) {
    test::HttpReply r;
    r.body = body;
    return r;
  });
  AppSettings() = DefaultSettings();
  AppSettings().ModelHost = server.url("");
  AppSettings().OwnerSileroVAD = "bench";

  g = NewGame();
  g->page = page;
  g->frames = 100;
  ModelEntry vad = ScanModels()[0];
  int downloads = 0, separations = 0;
  auto keepBusy = [&] {
    std::shared_ptr<Download> d = g->downloader->Current();
    if (!d || d->Snapshot().finished) {
      if (d) ++downloads;
      (void)g->downloader->Start(vad, vad.URL);
    }
    // No job first, then an empty queue: in the other order a job could post its result
    // between the two checks and the post below would wait forever for this, its only reader.
    if (waitForJobs(std::chrono::milliseconds(0)) && g->pickedCh->Size() == 0) {
      if (g->notice.starts_with("已分离")) ++separations;
      g->notice.clear();
      (void)g->pickedCh->TryPush({"demucs", "song.wav"});
    }
  };
  keepBusy();
  platform::FakeInput in;
  platform::RecordingCanvas canvas;
  int step = 0;
  // Every frame's time too: a frame that waited on a background thread shows in the tail,
  // not in the mean.
  std::vector<double> frameUs;
  frameUs.reserve(1 << 20);
  for (auto _ : state) {
    state.PauseTiming();
    keepBusy();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    EditorFrame(*g, in, canvas, step);
    if (frameUs.size() < frameUs.capacity()) {
      frameUs.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    ++step;
  }
  std::sort(frameUs.begin(), frameUs.end());
  if (!frameUs.empty()) {
    state.counters["p99_us"] = frameUs[frameUs.size() * 99 / 100];
    state.counters["max_us"] = frameUs.back();
  }
  state.counters["downloads_done"] = downloads;
  state.counters["separations_done"] = separations;
  waitForJobs(std::chrono::seconds(120));
  waitForDownloads(std::chrono::seconds(120));
  g.reset();
  AppSettings() = DefaultSettings();
  fs::current_path(previous);
  fs::remove_all(dir);
}
BENCHMARK(BM_FrameWhileDownloadingAndSeparating)
    ->Arg(7)  // the toolbox page, showing the download's progress
    ->Arg(4)  // the editor page with the demo-sized song
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

}  // namespace
