// --song2project: a recorded song to an editable project.
#include <algorithm>
#include <filesystem>

#include "cli/args.h"
#include "cli/same_file.h"
#include "cli/tools.h"
#include "core/log.h"
#include "core/project_file.h"
#include "core/text.h"
#include "transcribe/song_to_project.h"

namespace tv::cli {

// Turns the arguments into options, has the song transcribed, then saves and reports the project.
// Everything that can be judged from the arguments alone, the tempo, the number of names and the
// output path, is checked before the transcription starts, so a typing mistake costs no model
// time.
void RunSongToProject(Args args) {
  // The flags may stand anywhere after the option; what is left is IN OUT [LANGUAGE].
  std::vector<std::string> positional;
  SongOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--solo") {
      options.Solo = true;
    } else if (args[i] == "--tempo" && i + 1 < args.size()) {
      const std::optional<double> bpm = ParseFloat(args[++i]);
      // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
      if (!bpm || !(*bpm >= 20 && *bpm <= 400)) Fatal("速度要在 20 到 400 BPM 之间: {}", args[i]);
      options.Tempo_bpm = *bpm;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() < 2)
    Fatal("用法: --song2project IN.wav OUT[.tvr] [LANGUAGE] [--solo] [--tempo BPM]");
  options.Path = positional[0];
  // Clamping before the cast keeps a huge number from wrapping round to some other language.
  options.Language =
      static_cast<int>(std::clamp<int64_t>(ArgInt(positional, 2, 3), INT32_MIN, INT32_MAX));
  const std::string out = ProjectSavePath(positional[1]);
  // Compares the final save path, so IN take.tvr with OUT take is caught.
  RefuseOutputOverInput(options.Path, out);

  auto song = SongToProject(options);
  if (!song) Fatal("转换失败: {}", song.error().text());
  song->Song.Name = std::filesystem::path(out).stem().string();
  if (Status s = SaveProject(song->Song, out); !s) Fatal("保存失败: {}", s.error().text());
  Log("已保存 {}：{} 个音符，{} 个乐句，速度 {:.4g} BPM", out, song->Song.Notes.size(),
      song->Phrases, song->Tempo_bpm);
  if (song->Unsure > 0) Log("音高不确定的音符 {} 个（在卷帘里描边标出）", song->Unsure);
  Log("用时 {:.2f} 秒，其中模型 {:.2f} 秒", song->Total_sec, song->Model_sec);
}

}  // namespace tv::cli
