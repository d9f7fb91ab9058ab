// DiffSinger tools: --ds (bank and dictionary report), --dsrender (a fixed phrase), and the
// DiffSinger engine of --render.
#include <fmt/ranges.h>

#include <filesystem>

#include "audio/wav.h"
#include "cli/args.h"
#include "cli/tools.h"
#include "core/log.h"
#include "core/text.h"
#include "diffsinger/pipeline.h"
#include "diffsinger/singer.h"
#include "neural/onnx_runtime.h"

namespace tv::cli {

namespace {

// A summary is several lines in one log entry, as the bank check prints it.
void logBlock(const std::string& text) {
  // The view trims trailing newlines without copying the text; inner line breaks stay, and a text
  // of nothing but newlines is logged as an empty entry.
  std::string_view s = text;
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  // The text goes in as an argument, not as the format string, so braces in it print as they are.
  Log("{}", s);
}

// Takes a container of strings or of numbers alike: n, i, h, ao gives "[n i h ao]", and an empty
// one gives "[]".
std::string listOf(const auto& items) { return fmt::format("[{}]", fmt::join(items, " ")); }

// Four notes over five beats, the last one two beats long. RunDSRender passes the seconds per beat
// separately, so a change of tempo here needs the matching change there.
Project dsRenderPhrase() {
  Project p;
  p.Tempo = 120;
  p.Notes = {Note{60, 0, 1, "你", {}}, Note{62, 1, 1, "好", {}}, Note{64, 2, 1, "世", {}},
             Note{65, 3, 2, "界", {}}};
  return p;
}

double secondsOf(size_t samples, int64_t rate) {
  return static_cast<double>(samples) / static_cast<double>(rate);
}

}  // namespace

// A runtime that does not start is only logged, since the bank report needs just the
// configuration; a bank that does not load is fatal.
void RunDS(Args args) {
  if (Status s = InitONNX(); !s) {
    Log("ONNX 初始化失败: {}", s.error().text());
  } else {
    Log("ONNX Runtime 就绪: {}", ONNXRuntimePath());
  }
  auto cfg = LoadDSConfig(args[0]);
  if (!cfg) Fatal("加载失败: {}", cfg.error().text());
  logBlock(cfg->Summary());
  // The dictionary is looked for in the duration model's folder, so without that model the report
  // ends here, still as a success.
  if (!cfg->Dur) return;
  std::string dictPath;
  // The first name that exists wins, so the Chinese dictionary is preferred to the general one.
  for (const char* name : {"dsdict-zh.yaml", "dsdict.yaml"}) {
    std::string candidate = joinBankPath(cfg->Dur->Dir, name);
    // With an error code, a failed lookup counts as "not there" instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) {
      dictPath = candidate;
      break;
    }
  }
  if (dictPath.empty()) return;
  Log("词典: {}", dictPath);
  auto dict = LoadDSDict(dictPath);
  if (!dict) {
    Log("词典加载失败: {}", dict.error().text());
    return;
  }
  Log("词典载入: {} 词条 / {} 音素 / 最长 {} 字", dict->Entries.size(), dict->Symbols.size(),
      dict->MaxLen);
  for (const char* word : {"你好", "我们", "天空", "风", "ai", "nihao"}) {
    std::vector<std::string> phonemes = dict->Convert(word);
    Log("  {} → {}  {}", PadRight(word, 8), listOf(phonemes), listOf(dict->PhonemeIDs(phonemes)));
  }
}

void RunDSRender(Args args) {
  auto pipe = LoadDSPipeline(args[0]);
  if (!pipe) Fatal("加载失败: {}", pipe.error().text());
  logBlock((*pipe)->Summary());
  // 0.5 is the seconds per beat at the phrase's tempo: 60 / 120.
  auto samples = (*pipe)->Synthesize(dsRenderPhrase(), 0.5);
  if (!samples) Fatal("合成失败: {}", samples.error().text());
  const std::string out = ArgString(args, 1, "ds_out.wav");
  // The rate comes from the bank's configuration; a fixed one would shift pitch and length for
  // banks made at another rate.
  const int64_t rate = (*pipe)->config().SampleRate;
  if (Status s = WriteWAVFloat(out, *samples, rate); !s) Fatal("写文件失败: {}", s.error().text());
  Log("已导出 {}: {} 采样 ({:.2f} 秒)", out, samples->size(), secondsOf(samples->size(), rate));
  (*pipe)->Close();
}

void RenderWithDiffSinger(const Project& project, const std::string& out) {
  auto pipe = LoadDSPipeline(dsSingerDir());
  if (!pipe) Fatal("加载 DiffSinger 失败: {}", pipe.error().text());
  auto samples = (*pipe)->Synthesize(project, project.SecondsPerBeat());
  if (!samples) Fatal("合成失败: {}", samples.error().text());
  const int64_t rate = (*pipe)->config().SampleRate;
  if (Status s = WriteWAVFloat(out, *samples, rate); !s) Fatal("写文件失败: {}", s.error().text());
  Log("已导出 {}：{} 采样 ({:.2f} 秒)", out, samples->size(), secondsOf(samples->size(), rate));
  (*pipe)->Close();
}

// Beats are sung as half seconds (60 / 120), so the notes must be placed on a 120 BPM grid to keep
// their timing. Failures to load or synthesize return without a message, leaving the caller's run
// successful.
void SingRoundTrip(std::vector<Note> notes) {
  Project p;
  p.Tempo = 120;
  p.Notes = std::move(notes);
  auto pipe = LoadDSPipeline(dsSingerDir());
  if (!pipe) return;
  auto samples = (*pipe)->Synthesize(p, 0.5);
  (*pipe)->Close();
  if (!samples) return;
  // A write failure is not worth stopping for: the notes were the tool's real result.
  (void)WriteWAVFloat("sing_roundtrip.wav", *samples, (*pipe)->config().SampleRate);
  Log("闭环合成: sing_roundtrip.wav  {} 采样", samples->size());
}

}  // namespace tv::cli
