// Analysis and conversion tools: --rvc, --demucs, --vad, --stt, --tonotes, --f0, --mic,
// --mic-devices, --sing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>

#include "analysis/demucs.h"
#include "analysis/f0_notes.h"
#include "analysis/mic.h"
#include "analysis/record_notes.h"
#include "analysis/rmvpe.h"
#include "analysis/rvc.h"
#include "analysis/stt.h"
#include "analysis/vad.h"
#include "audio/wav.h"
#include "cli/args.h"
#include "cli/progress_bar.h"
#include "cli/same_file.h"
#include "cli/tools.h"
#include "core/log.h"
#include "core/project_file.h"
#include "core/text.h"

namespace tv::cli {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a long run does not distort the
// result; rounded to whole milliseconds.
std::string elapsedMs(Clock::time_point start) {
  return FormatDuration(std::chrono::round<std::chrono::milliseconds>(Clock::now() - start));
}

// The largest magnitude of double or float samples.
template <typename Samples>
double peakOf(const Samples& x) {
  // Starting from 0 gives empty input a peak of 0. A NaN sample is passed over, because std::max
  // keeps its first argument when the comparison is false.
  double peak = 0;
  for (auto v : x) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  return peak;
}

// The result is dereferenced right after the check, so this relies on Fatal not returning, as do
// the tools below.
WavData readOrDie(const std::string& path) {
  auto wav = ReadWAV(path);
  if (!wav) Fatal("读音频失败: {}", wav.error().text());
  return std::move(*wav);
}

int rateOf(const WavData& wav) { return static_cast<int>(wav.SampleRate); }

// The note lines of --tonotes and --mic.
void logNotes(const std::vector<Note>& notes, size_t limit, bool ellipsis) {
  // Stops at the shorter of list and limit. With 21 notes and a limit of 20 the caller gets 20
  // lines, and "  ..." only if it asked for the ellipsis.
  for (size_t i = 0; i < notes.size() && i < limit; ++i) {
    Log("  #{} MIDI {} beat {:.2f} 长 {:.2f}", i + 1, notes[i].Pitch, notes[i].Beat,
        notes[i].Length);
  }
  if (ellipsis && notes.size() > limit) Log("  ...");
}

// The stems --demucs writes, in model order: those named, or all four when none is named.
// Unknown names are reported; naming none that exists is fatal before any work is done.
std::vector<std::string_view> wantedStems(Args names) {
  if (names.empty()) return {demucsStemNames.begin(), demucsStemNames.end()};
  for (const std::string& n : names) {
    if (std::find(demucsStemNames.begin(), demucsStemNames.end(), n) == demucsStemNames.end())
      Log("未知音轨 {}（可选 drums bass other vocals）", n);
  }
  std::vector<std::string_view> wanted;
  // Walking the model's names rather than the arguments fixes the order and drops duplicates:
  // "vocals drums vocals" gives drums, vocals. The views also point into demucsStemNames and not
  // into the arguments.
  for (std::string_view name : demucsStemNames) {
    if (std::find(names.begin(), names.end(), name) != names.end()) wanted.push_back(name);
  }
  if (wanted.empty()) Fatal("没有要写出的音轨");
  return wanted;
}

}  // namespace

void RunRvc(Args args) {
  // Checked before the input is read or the model loaded, so a refused run costs nothing and
  // leaves the input untouched.
  RefuseOutputOverInput(args[0], args[1]);
  const WavData wav = readOrDie(args[0]);
  // The clamp is done on 64 bits, before the narrowing to int, so a huge argument ends at 1000
  // instead of wrapping around.
  const int transpose = static_cast<int>(std::clamp<int64_t>(ArgInt(args, 2, 0), -1000, 1000));
  Log("输入 {:.2f} 秒 {} Hz，变调 {:+d} 半音",
      static_cast<double>(wav.Mono.size()) / static_cast<double>(wav.SampleRate), wav.SampleRate,
      transpose);
  auto rvc = LoadRVC("");
  if (!rvc) Fatal("加载 RVC 失败: {}", rvc.error().text());
  const auto start = Clock::now();
  auto out = rvc->Convert(wav.Mono, rateOf(wav), transpose);
  if (!out) Fatal("转换失败: {}", out.error().text());
  const int sr = rvc->SampleRate();
  // The output rate comes from the model, not from the input file; the test for a positive rate
  // keeps the duration from dividing by zero.
  Log("转换耗时 {} → 输出 {} Hz，{:.2f} 秒", elapsedMs(start), sr,
      sr > 0 ? static_cast<double>(out->size()) / sr : 0.0);
  if (Status s = WriteWAVFloat(args[1], *out, sr); !s) Fatal("写文件失败: {}", s.error().text());
  Log("已导出 {}（峰值 {:.3f}）", args[1], peakOf(*out));
  rvc->Close();
}

void RunDemucs(Args args) {
  const std::vector<std::string_view> wanted = wantedStems(args.subspan(2));
  // The overwrite check and the writer both take their path from here, so the file that was
  // checked is the file that gets written.
  auto stemPath = [&](std::string_view name) {
    return (fs::path(args[1]) / (std::string(name) + ".wav")).string();
  };
  // Every wanted stem is checked before the long separation starts, not when its turn to be
  // written comes.
  for (std::string_view name : wanted) RefuseOutputOverInput(args[0], stemPath(name));
  // The decoded file is let go before the separation needs its memory.
  std::vector<float> mix = DemucsMix(readOrDie(args[0]));
  // mix holds interleaved stereo, two floats per frame: 44100 values are 22050 frames, or 0.50 s
  // at 44.1 kHz.
  Log("混音 {:.2f} 秒", static_cast<double>(mix.size() / 2) / kDemucsSampleRate);
  auto demucs = LoadDemucs("");
  if (!demucs) Fatal("加载 Demucs 失败: {}", demucs.error().text());
  const auto start = Clock::now();
  auto stems = withProgressBar("个窗口", [&](WorkProgress* progress) {
    return demucs->Separate(mix, kDemucsSampleRate, progress);
  });
  if (!stems) Fatal("分离失败: {}", stems.error().text());
  mix = {};
  Log("分离耗时 {}", elapsedMs(start));
  std::error_code ec;
  // An error here is not reported by itself. If a plain file stands where the folder should be,
  // each write below fails, is logged and is counted.
  fs::create_directories(args[1], ec);
  int failed = 0;
  for (std::string_view name : wanted) {
    const std::string path = stemPath(name);
    // Each stem is let go once written.
    const std::vector<float> data = std::move(stems->Data.at(std::string(name)));
    if (Status s = WriteWAVInterleaved(path, data, kDemucsSampleRate); !s) {
      Log("  写 {} 失败: {}", name, s.error().text());
      ++failed;
    } else {
      Log("  ✅ {} 峰值 {:.3f}  → {}", PadRight(name, 8), peakOf(data), path);
    }
  }
  demucs->Close();
  // The other stems are still written; the run as a whole has not done what it was asked.
  if (failed > 0) Fatal("有 {} 个音轨没有写出", failed);
}

void RunVad(Args args) {
  const WavData wav = readOrDie(args[0]);
  const std::vector<double> y = ResampleTo(wav.Mono, wav.SampleRate, 16000);
  Log("音频 {:.2f} 秒", static_cast<double>(y.size()) / 16000);
  // Only a missing model leads to the energy fallback. A model that is found but does not load or
  // run is fatal, so the user learns that it is broken.
  if (const std::string path = FindVAD(); !path.empty()) {
    auto vad = LoadVAD(path);
    if (!vad) Fatal("加载 VAD 失败: {}", vad.error().text());
    const auto start = Clock::now();
    auto probs = vad->Prob(y);
    if (!probs) Fatal("VAD 推理失败: {}", probs.error().text());
    Log("推理耗时 {}", elapsedMs(start));
    // Segments and SpeechRatio are not handed probs; they work from what Prob left in the VAD, so
    // Prob has to succeed first. Both get the same 0.5, so the ratio and the segments agree on
    // what counts as speech.
    const std::vector<Segment> segs = vad->Segments(16000, 0.5, 0.25, 0.15);
    Log("有声占比 {:.1f}%，切出 {} 段", vad->SpeechRatio(0.5) * 100, segs.size());
    for (size_t i = 0; i < segs.size() && i < 20; ++i) {
      Log("  #{}  {:.2f}~{:.2f} 秒  ({:.2f} 秒)", i + 1, segs[i].Start, segs[i].End, segs[i].Dur());
    }
    if (segs.size() > 20) Log("  ...");
    vad->Close();
    return;
  }
  const std::vector<Segment> segs = EnergySegments(y, 16000);
  Log("没找到 silero_vad.onnx，退用能量 VAD：{} 段", segs.size());
  // The fallback lists at most 10 segments and prints no "  ..." line, unlike the 20 above; the
  // tests check both limits.
  for (size_t i = 0; i < segs.size() && i < 10; ++i) {
    Log("  #{}  {:.2f}~{:.2f} 秒", i + 1, segs[i].Start, segs[i].End);
  }
}

void RunStt(Args args) {
  const std::string model = FindSTTModel();
  if (model.empty()) Fatal("找不到 SenseVoice 模型");
  Log("模型: {}", model);
  auto stt = LoadSTT(model);
  if (!stt) Fatal("加载失败: {}", stt.error().text());
  // Language is optional and defaults to 3. The clamp to the 32-bit range comes before the cast,
  // so an oversized number cannot wrap to another language.
  const int language =
      static_cast<int>(std::clamp<int64_t>(ArgInt(args, 1, 3), INT32_MIN, INT32_MAX));
  const auto start = Clock::now();
  auto text = stt->TranscribeFile(args[0], language);
  if (!text) Fatal("识别失败: {}", text.error().text());
  Log("识别耗时 {}", elapsedMs(start));
  // The text goes to standard output while the log goes to standard error, so it can be piped on
  // without log lines in it.
  std::cout << "=== 识别结果 ===\n" << *text << "\n" << std::flush;
  stt->Close();
}

void RunToNotes(Args args) {
  // Compares the name that will really be written: "take" is saved as take.tvr, so checking the
  // bare argument could miss a clash with the input.
  RefuseOutputOverInput(args[0], ProjectSavePath(args[1]));
  const WavData wav = readOrDie(args[0]);
  const std::string model = FindRMVPE();
  if (model.empty()) Fatal("找不到 RMVPE 模型");
  Log("音频: {:.2f} 秒 {} Hz",
      static_cast<double>(wav.Mono.size()) / static_cast<double>(wav.SampleRate), wav.SampleRate);
  // The 120 here must match p.Tempo below. Beats are counted at that tempo, so a note 1 s into the
  // audio lies at beat 2 and would play at another time under a different one.
  RecordedNotes got = RecordToNotes(wav.Mono, rateOf(wav), model, 120);
  // Err is a Status: it is false on failure, so the negated test is the error case.
  if (!got.Err) Fatal("提取失败: {}", got.Err.error().text());
  const size_t voiced = std::count_if(got.F0.begin(), got.F0.end(), [](float f) { return f > 0; });
  Log("提取完成: {} 帧有声 / {} 帧，得到 {} 个音符", voiced, got.F0.size(), got.Notes.size());
  logNotes(got.Notes, 20, true);
  Project p;
  p.Name = "从音频生成";
  p.Tempo = 120;
  Track track;
  track.Name = kDefaultTrackName;
  // The track takes a copy because the same notes are moved into p.Notes afterwards; swapping the
  // two would leave the track empty.
  track.Notes = got.Notes;
  track.notesNil = false;
  p.Tracks.push_back(std::move(track));
  p.Notes = std::move(got.Notes);
  p.notesNil = false;
  if (Status s = SaveProject(p, args[1]); !s) Fatal("保存失败: {}", s.error().text());
  Log("已保存 {}", ProjectSavePath(args[1]));
}

void RunF0(Args args) {
  // The model is loaded before the audio is read, so when both are missing the model is what gets
  // reported. A test relies on this.
  auto rmvpe = LoadRMVPE(FindRMVPE());
  if (!rmvpe) Fatal("加载 RMVPE 失败: {}", rmvpe.error().text());
  const WavData wav = readOrDie(args[0]);
  Log("音频: {:.2f} 秒 / {} Hz",
      static_cast<double>(wav.Mono.size()) / static_cast<double>(wav.SampleRate), wav.SampleRate);
  auto f0 = rmvpe->ExtractF0(wav.Mono, rateOf(wav));
  if (!f0) Fatal("提取失败: {}", f0.error().text());
  float lo = 0, hi = 0;
  for (float v : *f0) {
    if (v <= 0) continue;
    // 0 stands for "no voiced frame yet". Without that case the minimum would stay at 0, since
    // unvoiced frames are skipped but lo starts there.
    lo = lo == 0 ? v : std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (hi > 0) Log("f0: {} 帧，范围 {:.1f} ~ {:.1f} Hz", f0->size(), lo, hi);
  const std::vector<Note> notes = F0ToNotes(*f0, 10, 120);
  Log("切成 {} 个音符:", notes.size());
  // The spacing and the unit at the end differ from logNotes, so --f0 keeps its own loop.
  for (size_t i = 0; i < notes.size() && i < 20; ++i) {
    Log("  #{}  MIDI {}  beat {:.2f}  长 {:.2f} 拍", i + 1, notes[i].Pitch, notes[i].Beat,
        notes[i].Length);
  }
  rmvpe->Close();
}

void RunMic(Args args) {
  double seconds = ArgNumber(args, 0, 4);
  auto rec = NewMicRecorder();
  if (!rec) Fatal("{}", rec.error().text());
  Log("开始录音 {:.0f} 秒，请对着麦克风唱…", seconds);
  if (Status s = (*rec)->Start(); !s) Fatal("{}", s.error().text());
  // A nonsensical length records nothing; a huge one is held to a day.
  if (!(seconds > 0)) seconds = 0;
  // The recorder collects samples while this thread sleeps. The check above is written as
  // !(seconds > 0) so that NaN becomes 0 too; std::min would have passed it on.
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 86400.0)));
  const std::vector<double> samples = (*rec)->Stop();
  Log("录到 {} 采样 ({:.2f} 秒)", samples.size(), static_cast<double>(samples.size()) / 44100);
  const double peak = peakOf(samples);
  Log("峰值电平 {:.4f} {}", peak, peak > 0.01 ? "（有声音）" : "（几乎无声）");
  // This limit is lower than the 0.01 of the message above: a peak of 0.007 is called nearly
  // silent but still goes to recognition.
  if (peak > 0.005) {
    if (const std::string path = FindRMVPE(); !path.empty()) {
      Log("RMVPE: {}", path);
      RecordedNotes got = RecordToNotes(samples, 44100, path, 120);
      // From here on problems are only logged: the recording itself worked, so a failed
      // recognition or a missing model still ends with status 0.
      if (!got.Err) {
        Log("识别失败: {}", got.Err.error().text());
      } else {
        Log("识别出 {} 个音符:", got.Notes.size());
        logNotes(got.Notes, 20, false);
      }
    } else {
      Log("找不到 rmvpe.onnx");
    }
  }
  (*rec)->Close();
}

void RunMicDevices(Args) {
  auto rec = NewMicRecorder();
  if (!rec) Fatal("{}", rec.error().text());
  auto devices = (*rec)->ListDevices();
  if (!devices) Fatal("{}", devices.error().text());
  Log("找到 {} 个录音设备:", devices->size());
  for (size_t i = 0; i < devices->size(); ++i) {
    const MicDevice& d = (*devices)[i];
    Log("  {}#{} {}", d.IsDefault ? "★ " : "  ", i + 1, d.Name);
  }
  (*rec)->Close();
}

void RunSing(Args args) {
  const WavData wav = readOrDie(args[0]);
  // Resampled to 44.1 kHz so that the file takes the same path through RecordToNotes as a --mic
  // recording.
  const std::vector<double> mono = ResampleTo(wav.Mono, wav.SampleRate, 44100);
  Log("模拟录音: {:.2f} 秒 / {} Hz", static_cast<double>(mono.size()) / 44100, 44100);
  const std::string path = FindRMVPE();
  if (path.empty()) Fatal("找不到 rmvpe.onnx");
  Log("RMVPE: {}", path);
  RecordedNotes got = RecordToNotes(mono, 44100, path, 120);
  if (!got.Err) Fatal("识别失败: {}", got.Err.error().text());
  Log("f0 帧数 {}", got.F0.size());
  Log("识别出 {} 个音符:", got.Notes.size());
  for (size_t i = 0; i < got.Notes.size() && i < 30; ++i) {
    const Note& n = got.Notes[i];
    Log("  #{:<2} MIDI {:<3} beat {:5.2f}  长 {:5.2f}", i + 1, n.Pitch, n.Beat, n.Length);
  }
  // Runs even when no note was found. Its failures are silent, so the exit status speaks for the
  // recognition alone.
  SingRoundTrip(got.Notes);
}

}  // namespace tv::cli
