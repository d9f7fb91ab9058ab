// Recording from the microphone in the editor: the toolbar starts and stops a take, a
// background job turns it into notes with RMVPE, and the loop appends them to the active track.
#include <fmt/format.h>

#include "analysis/mic.h"
#include "analysis/record_notes.h"
#include "core/log.h"
#include "editor/game.h"
#include "editor/job_runner.h"

namespace tv::editor {

namespace {
constexpr double kShortestTakeSec = 0.1;
}  // namespace

bool Game::isRecording() const { return mic && mic->IsRecording(); }

double Game::recordedSeconds() const { return mic ? mic->Duration() : 0; }

void Game::startRecording() {
  if (micBusy) return;
  if (!mic) {
    Result<std::unique_ptr<MicRecorder>> made = NewMicRecorder();
    if (!made) {
      setNotice("麦克风不可用: " + made.error().text());
      return;
    }
    mic = std::move(*made);
  }
  if (Status st = mic->Start(); !st) {
    setNotice(st.error().text());
    return;
  }
  setNotice("开始录音，再点一次停止");
}

void Game::stopRecording() {
  if (!mic) return;
  std::vector<double> samples = mic->Stop();
  if (static_cast<double>(samples.size()) / kMicSampleRate < kShortestTakeSec) {
    setNotice("录得太短了");
    return;
  }
  micBusy = true;
  setNotice("正在识别音高…");
  startJob(
      [samples = std::move(samples), tempo = proj.Tempo, out = micNotesCh] {
        std::string model = FindRMVPE();
        if (model.empty()) {
          Log("找不到 rmvpe.onnx");
          return out->Push({});
        }
        RecordedNotes got = RecordToNotes(samples, kMicSampleRate, model, tempo);
        if (!got.Err) {
          Log("识别失败: {}", got.Err.error().text());
          return out->Push({});
        }
        out->Push(std::move(got.Notes));
      },
      [out = micNotesCh] { out->Push({}); });
}

void Game::checkMicNotes() {
  std::optional<std::vector<Note>> notes = micNotesCh->TryPop();
  if (!notes) return;
  micBusy = false;
  if (notes->empty()) {
    setNotice("没识别到音符");
    return;
  }
  // Appended as they are: no history entry and no re-sort.
  proj.Notes.insert(proj.Notes.end(), notes->begin(), notes->end());
  selected = -1;
  setNotice(fmt::format("识别出 {} 个音符，已加入音轨", notes->size()));
}

}  // namespace tv::editor
