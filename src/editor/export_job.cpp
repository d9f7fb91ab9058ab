// Export: a full-quality render of a snapshot on a background thread, written as a WAV file
// into the export folder; the loop shows the job's final message.
#include <filesystem>
#include <fmt/format.h>

#include "audio/wav.h"
#include "core/project_file.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/jobs.h"
#include "editor/playback.h"
#include "render/render_front.h"

namespace tv::editor {

namespace {

// The left channel of 16-bit stereo PCM as samples in −1 … 1.
std::vector<double> leftChannel(const std::vector<uint8_t>& pcm) {
  std::vector<double> out(pcm.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    auto s = static_cast<int16_t>(pcm[4 * i] | (pcm[4 * i + 1] << 8));
    out[i] = s / 32768.0;
  }
  return out;
}

}  // namespace

void Game::exportProject() {
  if (exporting) return;
  if (proj.Notes.empty()) {
    setNotice("工程里还没有音符");
    return;
  }
  exporting = true;
  setNotice("正在导出…");
  std::string folder = settings ? settings->ExportDir.get() : std::string("exports");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::permissions(folder, std::filesystem::perms(0755),
                               std::filesystem::perm_options::replace, ec);
  std::string name = SanitizeFileName(proj.Name);
  if (name.empty()) name = "export";
  std::string path = (std::filesystem::path(folder) / (name + ".wav")).string();
  // Which engine sings is decided now; the job holds its own reference to the pipeline.
  std::shared_ptr<DSPipeline> pipe = activeKind == "DiffSinger" ? dsPipe : nullptr;
  startJob([snapshot = proj.Clone(), pipe, path, out = exportCh]() {
    std::vector<double> samples;
    if (pipe) {
      Result<std::vector<double>> sung = dsSing(*pipe, snapshot);
      if (!sung) {
        out->Push("导出失败: " + sung.error().text());
        return;
      }
      samples = std::move(*sung);
    } else {
      RenderedAudio audio = SynthesizeFull(snapshot, "female");
      samples = leftChannel(audio ? *audio : std::vector<uint8_t>{});
    }
    Status st = WriteWAVFloat(path, samples, kOutputRateHz);
    out->Push(st ? fmt::format("已导出 {:.1f} 秒 → {}", static_cast<double>(samples.size()) / kOutputRateHz, path)
                 : "导出失败: " + st.error().text());
  }, [out = exportCh] { out->Push("导出失败: 内存不足"); });
}

void Game::checkExport() {
  std::optional<std::string> msg = exportCh->TryPop();
  if (!msg) return;
  exporting = false;
  setNotice(std::move(*msg));
}

}  // namespace tv::editor
