#include "editor/launch.h"

#include <charconv>
#include <cstdlib>

#include "bank/active_bank.h"
#include "core/log.h"
#include "core/project_file.h"
#include "core/text.h"
#include "editor/job_runner.h"
#include "editor/playback.h"
#include "platform/fonts.h"
#include "songio/song_file.h"

namespace tv::editor {

namespace {

// A whole decimal integer and nothing else (an optional sign, no spaces).
std::optional<int64_t> parseInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<Note> demoNotes() {
  auto note = [](int64_t pitch, double beat, double length, const char* lyric) {
    Note n;
    n.Pitch = pitch;
    n.Beat = beat;
    n.Length = length;
    n.Lyric = lyric;
    return n;
  };
  return {note(60, 0, 1, "ka"), note(62, 1, 1, "ze"), note(64, 2, 1, "no"), note(65, 3, 1, "u"),
          note(67, 4, 2, "ta")};
}

}  // namespace

std::string ReadEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void loadFont() {
  auto source = platform::LoadFaceSource(platform::FontCandidates());
  if (!source) {
    Log("警告：没找到中文字体，文字不会显示");
    platform::SetFaceSource(nullptr);
    return;
  }
  Log("字体: {}", (*source)->path);
  platform::SetFaceSource(*source);
}

void PrepareGame(Game& game, const EnvReader& env) {
  if (auto page = parseInt(env("TOLVARINE_PAGE")); page && *page >= 0 && *page <= 7) {
    game.page = static_cast<int>(*page);
  }
  game.proj.Notes = demoNotes();
  // The demo notes are no unsaved work of the user's.
  game.replaceProject(std::move(game.proj));
  game.scanRecoveries();
  if (std::string path = env("TOLVARINE_OPEN"); !path.empty() && IsForeignSong(path)) {
    game.openSongFile(path);  // a new unsaved project, as when it is opened in the editor
  } else if (!path.empty()) {
    if (Result<Project> loaded = LoadProject(path); !loaded) {
      Log("打开工程失败: {}", loaded.error().text());
      game.setNotice("打开失败: " + loaded.error().text());
    } else {
      // The open step, with its offer of a newer recovery; that offer replaces the home page's.
      game.recoveryOffers.clear();
      game.openProjectFile(path);
    }
  }
  int64_t count = static_cast<int64_t>(game.proj.Notes.size());
  if (auto sel = parseInt(env("TOLVARINE_SEL")); sel && *sel >= 0 && *sel < count) {
    game.selected = static_cast<int>(*sel);
    game.selSet = {game.selected};
  }
  if (std::string multi = env("TOLVARINE_MULTI"); !multi.empty()) {
    game.selSet.clear();
    size_t start = 0;
    while (start <= multi.size()) {
      size_t comma = multi.find(',', start);
      if (comma == std::string::npos) comma = multi.size();
      auto n = parseInt(TrimSpace(std::string_view(multi).substr(start, comma - start)));
      if (n && *n >= 0 && *n < count) {
        game.selSet.insert(static_cast<int>(*n));
        game.selected = static_cast<int>(*n);
      }
      start = comma + 1;
    }
  }
  if (!env("TOLVARINE_EDITLYRIC").empty() && count > 0) {
    game.selected = 0;
    game.beginLyricEdit(0);
  }
}

Status LaunchEditor(const std::string& openPath) {
  loadFont();
  if (auto cx = platform::AudioContext::Open(kOutputRateHz)) {
    audioCx = *cx;
  } else {
    Log("音频输出不可用: {}", cx.error().text());
  }
  if (!g) g = NewGame();
  g->banks = StartupBanks();
  // With the DiffSinger engine chosen, the first DiffSinger bank starts loading now. Only
  // the editor does this: the command-line tools load what they need themselves.
  // The DiffSinger singer last chosen is preferred when it is still installed.
  if (g->settings && g->settings->Engine == "diffsinger") {
    const BankInfo* pick = nullptr;
    std::string chosen = g->settings->Singer.get();
    for (const BankInfo& b : g->banks) {
      if (b.Kind != "DiffSinger") continue;
      if (!pick) pick = &b;
      if (!chosen.empty() && samePath(b.Dir, chosen)) pick = &b;
    }
    if (pick) g->loadDSBank(pick->Dir);
  }
  PrepareGame(*g, [&](const char* name) {
    if (!openPath.empty() && std::string_view(name) == "TOLVARINE_OPEN") return openPath;
    return ReadEnv(name);
  });
  platform::WindowOptions options;
  options.title = "Tolvarine 汐鐘 · 歌声合成 v0.4";
  options.width = kScreenW;
  options.height = kScreenH;
  options.logical_width = kScreenW;
  options.logical_height = kScreenH;
  options.resizable = true;
  Status st = platform::RunWindow(options, *g);
  // A render or save still running gets a moment to finish before the process ends.
  waitForJobs(std::chrono::seconds(10));
  player.reset();
  audioCx.reset();
  return st;
}

}  // namespace tv::editor
