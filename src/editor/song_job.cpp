// The toolbox's song-to-project job: a picked song becomes a new, unsaved project with its
// notes, pitch lines and lyrics. Its stages take the notice line while it runs, since a long
// song separates for minutes.
#include <fmt/format.h>

#include "editor/game.h"
#include "editor/job_runner.h"
#include "transcribe/song_to_project.h"

namespace tv::editor {

namespace {

std::string summary(const SongProject& got) {
  std::string text = fmt::format("已生成工程：{} 个音符，速度 {:.4g} BPM{}", got.Song.Notes.size(),
                                 got.Tempo_bpm, got.TempoEstimated ? "（估计）" : "");
  if (got.Unsure > 0) text += fmt::format("，{} 个音高待确认", got.Unsure);
  // What a missing model cost the result (the remarks name them).
  for (const std::string& r : got.Remarks) {
    if (r.starts_with("没有")) text += "；" + r;
  }
  return text;
}

}  // namespace

void Game::startSongToProject(const std::string& path) {
  if (songBusy) {
    setNotice("已有歌曲正在转换");
    return;
  }
  songBusy = true;
  songStage = "正在读取歌曲…";
  setNotice(songStage);
  startJob(
      [path, stages = songStageCh, out = songCh] {
        auto got = SongToProject(
            {.Path = path}, [&](std::string_view stage) { stages->TryPush(std::string(stage)); });
        if (!got) {
          out->Push({std::nullopt, "歌曲转工程失败: " + got.error().text()});
          return;
        }
        std::string notice = summary(*got);
        out->Push({std::move(got->Song), std::move(notice)});
      },
      [out = songCh] {
        out->Push({std::nullopt, "歌曲转工程失败: 内存不足"});
      });
}

void Game::checkSongJob() {
  while (std::optional<std::string> stage = songStageCh->TryPop()) {
    songStage = std::move(*stage);
    setNotice(songStage);
  }
  std::optional<SongOutcome> done = songCh->TryPop();
  if (!done) {
    // Keep the stage in view for as long as the job runs.
    if (songBusy && nowUnix() - noticeAt >= 2) setNotice(songStage);
    return;
  }
  songBusy = false;
  songStage.clear();
  if (!done->song) {
    setNotice(done->notice);
    return;
  }
  askBeforeLeaving([this, song = std::move(*done->song), notice = done->notice]() mutable {
    replaceProject(std::move(song), true);
    page = 4;
    setNotice(notice);
  });
}

}  // namespace tv::editor
