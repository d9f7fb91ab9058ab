// DiffSinger bank loading in the background, and singing a snapshot with the loaded pipeline
// for playback and export.

#include "audio/wav.h"
#include "core/log.h"
#include "diffsinger/pipeline.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/jobs.h"
#include "render/render_front.h"

namespace tv::editor {

Result<std::vector<double>> dsSing(DSPipeline& pipe, const Project& snapshot) {
  Result<std::vector<double>> sung = pipe.Synthesize(snapshot, snapshot.SecondsPerBeat());
  if (!sung) return sung;
  return ResampleTo(*sung, pipe.config().SampleRate, kRenderedSampleRate);
}

std::vector<uint8_t> dsPlaybackPCM(DSPipeline& pipe, const Project& snapshot) {
  Result<std::vector<double>> sung = dsSing(pipe, snapshot);
  if (!sung) {
    Log("DiffSinger 合成失败: {}", sung.error().text());
    return {};
  }
  std::vector<uint8_t> pcm(sung->size() * 4);
  for (size_t i = 0; i < sung->size(); ++i) {
    auto v = static_cast<uint16_t>(floatToPCM16((*sung)[i]));
    for (size_t ch = 0; ch < 2; ++ch) {
      pcm[4 * i + 2 * ch] = static_cast<uint8_t>(v & 0xff);
      pcm[4 * i + 2 * ch + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return pcm;
}

std::string Game::dsRoot() const { return dsPipe ? dsPipe->config().Root : ""; }

void Game::loadDSBank(const std::string& folder) {
  if (dsLoading) return;
  dsLoading = true;
  setNotice("正在加载 DiffSinger 模型…");
  startJob([folder, out = dsReadyCh] {
    Result<std::unique_ptr<DSPipeline>> pipe = LoadDSPipeline(folder);
    if (!pipe) {
      Log("加载 DiffSinger 失败: {}", pipe.error().text());
      out->Push(nullptr);
      return;
    }
    out->Push(std::shared_ptr<DSPipeline>(std::move(*pipe)));
  }, [out = dsReadyCh] { out->Push(nullptr); });
}

void Game::checkDSLoaded() {
  std::optional<std::shared_ptr<DSPipeline>> got = dsReadyCh->TryPop();
  if (!got) return;
  dsLoading = false;
  if (!*got) {
    setNotice("DiffSinger 加载失败");
    return;
  }
  if (dsPipe) dsPipe->Close();
  dsPipe = std::move(*got);
  // DiffSinger tracks of a multi-track mix are sung by this bank from now on.
  SetGlobalDSPipe([pipe = dsPipe](const Project& track, double) { return dsSing(*pipe, track); });
  activeKind = "DiffSinger";
  // Remembered, so the next start sings with this bank again.
  if (settings) {
    settings->Engine = "diffsinger";
    settings->Singer = dsRoot();
    (void)settings->Save();
  }
  setNotice("DiffSinger 引擎就绪");
}

}  // namespace tv::editor
