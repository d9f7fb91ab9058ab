// Rendering tools: --render, --switchtest, --bench, --compare, --dump, and the test and
// synthetic bank makers --makebank and --synthbank.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "audio/wav.h"
#include "bank/active_bank.h"
#include "bank/library.h"
#include "banktools/makebank.h"
#include "banktools/synthbank.h"
#include "cli/args.h"
#include "cli/progress_bar.h"
#include "cli/same_file.h"
#include "cli/tools.h"
#include "core/log.h"
#include "core/model.h"
#include "core/project_file.h"
#include "core/settings.h"
#include "core/text.h"
#include "editor/game.h"
#include "render/render_front.h"
#include "render/world_bridge.h"

namespace tv::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double pcmSeconds(size_t bytes) { return static_cast<double>(bytes) * 0.25 / 44100; }

// The first UTAU bank that start-up listed in the bank folder, or none (the folder is not
// scanned twice in one run).
std::optional<BankInfo> firstUtau() {
  for (BankInfo& info : StartupBanks()) {
    if (info.Kind == "UTAU") return std::move(info);
  }
  return std::nullopt;
}

std::string rounded(Clock::duration d, Clock::duration unit) {
  auto n = (d + unit / 2) / unit;
  return FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(unit * n));
}

template <typename F>
Clock::duration timed(F&& f) {
  auto start = Clock::now();
  f();
  return Clock::now() - start;
}

// A fixed phrase rendered through the cached front and written to a WAV in the working folder.
RenderedAudio renderPhrase(std::vector<Note> notes, const char* outName) {
  Project p = NewProject();
  p.Notes = std::move(notes);
  Result<RenderedAudio> pcm = Synthesize(p, "female");
  if (!pcm) Fatal("合成失败: {}", pcm.error().text());
  if (Status st = WriteWAV(outName, **pcm, 44100); !st) Fatal("{}", st.error().text());
  return *pcm;
}

}  // namespace

void RunSynthBank(Args args) {
  const double mix = ArgNumber(args, 2, 0.5);
  auto written = withProgressBar("个采样", [&](WorkProgress* progress) {
    return SynthizeBank(args[0], ArgString(args, 1, ""), mix, true, progress);
  });
  if (!written) Fatal("{}", written.error().text());
  Log("处理了 {} 个采样（混合比例 {:.2f}）", written->written, mix);
  FailOnFileErrors(*written);
}

void RunMakeBank(Args args) {
  if (Status st = MakeTestBank(ArgString(args, 0, "voicebank")); !st) {
    Fatal("{}", st.error().text());
  }
}

void RunRender(Args args) {
  RefuseOutputOverInput(args[0], args[1]);
  auto loaded = LoadProject(args[0]);
  if (!loaded) Fatal("读工程失败: {}", loaded.error().text());
  Project& project = *loaded;
  Log("工程: {}  {} 音符  {} BPM", project.Name, project.Notes.size(),
      // Cut to an integer; a tempo beyond the integer range (or not a number) reads as 0.
      std::abs(project.Tempo) < 9e18 ? static_cast<int64_t>(project.Tempo) : 0);
  // The engine names "diffsinger" and "ds" select the DiffSinger pipeline; every other third
  // argument names a UTAU bank folder.
  std::string bankDir = ArgString(args, 2, "");
  if (bankDir == "diffsinger" || bankDir == "ds") {
    RenderWithDiffSinger(project, args[1]);
    return;
  }
  if (bankDir.empty()) {
    const char* env = std::getenv("TOLVARINE_BANK");
    if (env && *env) bankDir = env;
  }
  if (bankDir.empty()) {
    if (auto info = firstUtau()) bankDir = info->Dir;
  }
  if (bankDir.empty()) {
    // Nothing installed yet (a fresh checkout): the built-in voice sings, as for --dump.
    SetActiveBank(nullptr);
    Log("没有可用的 UTAU 声库，使用内置共振峰合成");
  } else {
    // Start-up usually loaded this very bank already. A bank that was named (or found) but
    // does not load is an error, never a silent swap.
    std::shared_ptr<Voicebank> bank = ActiveBank();
    if (!bank || bank->Dir != bankDir) {
      auto vb = LoadVoicebank(bankDir);
      if (!vb) Fatal("加载声库失败: {}", vb.error().text());
      bank = *vb;
      SetActiveBank(bank);
    }
    Log("声库: {} ({} 音节，基准 {} / {:.1f} Hz)", bank->Name, bank->Entries.size(),
        editor::noteName(bank->BasePitch), 440 * std::pow(2.0, (bank->BasePitch - 69) / 12.0));
  }
  Result<RenderedAudio> pcm = withProgressBar("个音符", [&](WorkProgress* progress) {
    return SynthesizeFull(project, "female", progress);
  });
  if (!pcm) Fatal("合成失败: {}", pcm.error().text());
  if (Status st = WriteWAV(args[1], **pcm, 44100); !st) Fatal("写文件失败: {}", st.error().text());
  Log("已导出 {}：{:.2f} 秒", args[1], pcmSeconds((*pcm)->size()));
}

void RunSwitchTest(Args) {
  std::vector<BankInfo> utau;
  for (BankInfo& info : ScanVoicebanksIn("voicebanks")) {
    if (info.Kind == "UTAU") utau.push_back(std::move(info));
  }
  if (utau.size() < 2) Fatal("需要至少 2 个 UTAU 声库");
  for (size_t k = 0; k < 2; ++k) {
    const BankInfo& info = utau[k];
    SetActiveBank(nullptr);
    if (auto vb = LoadVoicebank(info.Dir)) SetActiveBank(*vb);
    Project p;
    p.Name = "切换测试";
    p.Tempo = 120;
    Track track;
    track.Name = kDefaultTrackName;
    track.Singer = info.Dir;
    track.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(64, 1, 1, "a")};
    p.Tracks.push_back(track);
    p.Notes = track.Notes;
    Result<RenderedAudio> rendered = Synthesize(p, "female");
    if (!rendered) Fatal("合成失败: {}", rendered.error().text());
    const RenderedAudio& pcm = *rendered;
    // The temporary folder is shared with other users: never write through a link planted
    // under our fixed name. A failed write is ignored, as the files are only for listening.
    const fs::path out =
        fs::temp_directory_path() / fmt::format("switch_{}.wav", info.Name.size() % 7);
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0 || S_ISREG(st.st_mode)) (void)WriteWAV(out, *pcm, 44100);
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < pcm->size(); i += 7) h = (h ^ (*pcm)[i]) * 0x100000001B3ull;
    Log("  {} {}  {} 字节  指纹 {:016x}", PadRight(info.Name, 24), info.Kind, pcm->size(), h);
  }
}

void RunBench(Args args) {
  const std::string path = ArgString(args, 0, "examples/汐鐘の空.tvr");
  auto loaded = LoadProject(path);
  if (!loaded) Fatal("读工程失败: {}", loaded.error().text());
  Project& project = *loaded;
  if (auto info = firstUtau()) {
    if (auto vb = LoadVoicebank(info->Dir)) {
      SetActiveBank(*vb);
      Log("声库: {}", ActiveBank()->Name);
    }
  }
  Log("工程: {}  {} 音符  {:.2f} 秒  {} 轨", project.Name, project.Notes.size(), project.Duration(),
      project.Tracks.size());
  ClearWorldCache();
  ClearMixCache();
  size_t bytes = 0;
  auto render = [&] {
    Result<RenderedAudio> pcm = Synthesize(project, "female");
    if (!pcm) Fatal("合成失败: {}", pcm.error().text());
    bytes = (*pcm)->size();
  };
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const Clock::duration cold = timed(render);
  Log("① 冷启动         {}", PadLeft(rounded(cold, milliseconds(1)), 8));
  ClearMixCache();
  Log("② 音符缓存命中   {}", PadLeft(rounded(timed(render), milliseconds(1)), 8));
  const Clock::duration hot = timed(render);
  Log("③ 整曲缓存命中   {}", PadLeft(rounded(hot, microseconds(1)), 8));
  Clock::duration ten{};
  for (int i = 0; i < 10; ++i) ten += timed(render);
  Log("④ 十次平均       {}", PadLeft(rounded(ten / 10, microseconds(1)), 8));
  Log("");
  MixCacheCounts mixStats = MixCacheStats();
  auto world = WorldCacheStats();
  Log("缓存: 整曲 {} 命中 / {} 未命中 ({} 条)", mixStats.hits, mixStats.misses, mixStats.entries);
  Log("      WORLD {} 命中 / {} 未命中 ({} 条)", world.hits, world.misses, world.entries);
  Log("PCM:  {:.1f} MB", static_cast<double>(bytes) / 1048576);
  if (cold.count() > 0 && hot.count() > 0) {
    Log("提速: {:.0f}×", std::chrono::duration<double>(cold) / std::chrono::duration<double>(hot));
  }
}

void RunCompare(Args) {
  renderPhrase({MakeNote(60, 0, 2, "a"), MakeNote(72, 2, 2, "a")}, "compare.wav");
  Log("已导出 compare.wav（C4 与 C5 各 1 秒）");
}

void RunDump(Args) {
  RenderedAudio pcm = renderPhrase({MakeNote(60, 0, 1, "a"), MakeNote(62, 1, 1, "o"),
                                    MakeNote(64, 2, 1, "e"), MakeNote(60, 3, 2, "i")},
                                   "out.wav");
  Log("已导出 out.wav：{} 字节 / {:.2f} 秒", pcm->size(), pcmSeconds(pcm->size()));
}

}  // namespace tv::cli
