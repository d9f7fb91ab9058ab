// Export: a full-quality render of a snapshot on a background thread, written as a WAV file
// into the export folder; the loop shows the job's final message.
#include <fmt/format.h>

#include <filesystem>

#include "audio/wav.h"
#include "core/project_file.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/jobs.h"
#include "editor/playback.h"
#include "render/render_front.h"

namespace tv::editor {

namespace {

// "<song> - 音轨 <n> <name>.wav" beside the mix, one per track.
std::string stemPath(const std::string& mixPath, const TrackStem& stem) {
  std::filesystem::path mix(mixPath);
  std::string file = mix.stem().string() + " - " +
                     SanitizeFileName(fmt::format("音轨 {} {}", stem.track + 1, stem.name)) +
                     ".wav";
  return (mix.parent_path() / file).string();
}

// Writes the song (and with stems, each track beside it), counting its notes on progress;
// the final message for the loop.
std::string writeExport(const Project& snapshot, const std::string& path, bool stems,
                        WorkProgress* progress) {
  if (!stems) {
    Result<RenderedAudio> audio = SynthesizeFull(snapshot, "female", progress);
    if (!audio) return "导出失败: " + audio.error().text();
    const std::vector<uint8_t>& pcm = **audio;
    Status st = WriteWAV(path, pcm, kOutputRateHz);
    if (!st) return "导出失败: " + st.error().text();
    return fmt::format("已导出 {:.1f} 秒 → {}", static_cast<double>(pcm.size() / 4) / kOutputRateHz,
                       path);
  }
  Result<MixedSong> mixed = SynthesizeFullWithStems(snapshot, "female", progress);
  if (!mixed) return "导出失败: " + mixed.error().text();
  const MixedSong& song = *mixed;
  if (Status st = WriteWAV(path, song.mix, kOutputRateHz); !st) {
    return "导出失败: " + st.error().text();
  }
  for (const TrackStem& stem : song.stems) {
    if (Status st = WriteWAV(stemPath(path, stem), stem.audio, kOutputRateHz); !st) {
      return "导出失败: " + st.error().text();
    }
  }
  return fmt::format("已导出 {:.1f} 秒 → {}（另有 {} 个分轨）",
                     static_cast<double>(song.mix.size() / 4) / kOutputRateHz, path,
                     song.stems.size());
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
  // An existing folder keeps the permissions its owner gave it.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string name = SanitizeFileName(proj.Name);
  if (name.empty()) name = "export";
  std::string path = (std::filesystem::path(folder) / (name + ".wav")).string();
  // Which engine sings is decided now; the job holds its own reference to the pipeline.
  std::shared_ptr<DSPipeline> pipe = activeKind == "DiffSinger" ? dsPipe : nullptr;
  bool stems = settings && settings->ExportTracks;
  exportProgress = std::make_shared<WorkProgress>();
  startJob(
      [snapshot = proj.Clone(), pipe, path, stems, out = exportCh, progress = exportProgress]() {
        if (!pipe) {
          out->Push(writeExport(snapshot, path, stems, progress.get()));
          return;
        }
        Result<std::vector<double>> sung = dsSing(*pipe, snapshot);
        if (!sung) {
          out->Push("导出失败: " + sung.error().text());
          return;
        }
        Status st = WriteWAVFloat(path, *sung, kOutputRateHz);
        out->Push(st ? fmt::format("已导出 {:.1f} 秒 → {}",
                                   static_cast<double>(sung->size()) / kOutputRateHz, path)
                     : "导出失败: " + st.error().text());
      },
      [out = exportCh] { out->Push("导出失败: 内存不足"); });
}

void Game::checkExport() {
  std::optional<std::string> msg = exportCh->TryPop();
  if (!msg) return;
  exporting = false;
  setNotice(std::move(*msg));
}

}  // namespace tv::editor
