// The audio tool jobs started from picked files: separation, voice conversion and voice
// activity (toolbox), speech recognition and audio to notes (editor toolbar). Each runs on its
// own thread, closes every engine it loaded, and posts exactly one result pair on pickedCh
// (audio to notes posts its notes on notesCh first).
#include <fmt/format.h>

#include <ctime>
#include <filesystem>

#include "analysis/demucs.h"
#include "analysis/record_notes.h"
#include "analysis/rvc.h"
#include "analysis/stt.h"
#include "analysis/vad.h"
#include "audio/wav.h"
#include "editor/game.h"
#include "editor/job_runner.h"

namespace tv::editor {

namespace fs = std::filesystem;

namespace {

// Turns a tag and a picked file into a background job whose outcome comes back to the editor as
// tagged text. startToolJob copies what the job needs out of Game and gives startJob two closures:
// one runs the matching worker function, the other reports that memory ran out. The workers touch
// no Game state, and their errors travel the same way as their results. Extracted notes take a
// second queue, which addExtractedNotes empties into the project.
constexpr int kVADRate = 16000;
constexpr int kSTTLanguage = 3;

Result<WavData> readAudio(const std::string& path) {
  Result<WavData> wav = ReadWAV(path);
  if (!wav) return Error::Wrap("读音频失败: ", wav.error());
  return wav;
}

std::string separate(const std::string& path, const std::string& exportDir,
                     const std::string& stamp) {
  Result<WavData> wav = readAudio(path);
  if (!wav) return wav.error().text();
  std::vector<float> mix = DemucsMix(*wav);
  *wav = {};  // the song is held once at a time: as the file, the mix, then the stems
  Result<DemucsEngine> demucs = LoadDemucs("");
  if (!demucs) return "加载 Demucs 失败: " + demucs.error().text();
  Result<Stems> stems = demucs->Separate(mix, kDemucsSampleRate);
  // Closed before the result is looked at, so the failure return below needs no Close of its own.
  demucs->Close();
  if (!stems) return "分离失败: " + stems.error().text();
  mix = {};
  fs::path folder = fs::path(exportDir) / ("stems_" + stamp);
  std::error_code ec;
  fs::create_directories(folder, ec);
  int written = 0;
  for (const char* name : {"drums", "bass", "other", "vocals"}) {
    auto it = stems->Data.find(name);
    if (it == stems->Data.end()) continue;
    // Counts only the files really written: with one stem absent and one write failing, the notice
    // says 2.
    written += static_cast<bool>(
        WriteWAVInterleaved(folder / (std::string(name) + ".wav"), it->second, kDemucsSampleRate));
  }
  return fmt::format("已分离 {} 条 stem → {}", written, folder.string());
}

std::string convert(const std::string& path, const std::string& exportDir,
                    const std::string& stamp) {
  Result<WavData> wav = readAudio(path);
  if (!wav) return wav.error().text();
  Result<RVCEngine> rvc = LoadRVC("");
  if (!rvc) return "加载 RVC 失败: " + rvc.error().text();
  Result<std::vector<double>> out = rvc->Convert(wav->Mono, static_cast<int>(wav->SampleRate), 0);
  // Read before Close, because the file is written after the engine is closed and needs its output
  // rate, not the input's.
  int rate = rvc->SampleRate();
  rvc->Close();
  if (!out) return "转换失败: " + out.error().text();
  std::error_code ec;
  fs::create_directories(exportDir, ec);
  fs::path file = fs::path(exportDir) / ("rvc_" + stamp + ".wav");
  if (Status st = WriteWAVFloat(file, *out, rate); !st) return "写文件失败: " + st.error().text();
  return "已转换 → " + file.string();
}

std::string voiceActivity(const std::string& path) {
  Result<WavData> wav = readAudio(path);
  if (!wav) return wav.error().text();
  std::vector<double> y = wav->Mono;
  // A 44100 Hz file is resampled to 16000; one already at 16000, or without a positive rate, goes
  // in as it is.
  if (wav->SampleRate > 0 && wav->SampleRate != kVADRate) {
    y = ResampleTo(wav->Mono, wav->SampleRate, kVADRate);
  }
  Result<VADEngine> vad = LoadVAD("");
  if (!vad) return "加载 VAD 失败: " + vad.error().text();
  Result<std::vector<double>> probs = vad->Prob(y);
  if (!probs) {
    vad->Close();
    return "VAD 失败: " + probs.error().text();
  }
  // Segments and SpeechRatio are given no samples: they work from what Prob left in the engine, so
  // both run after it and before Close.
  size_t segments = vad->Segments(kVADRate, 0.5, 0.25, 0.1).size();
  double share = vad->SpeechRatio(0.5);
  vad->Close();
  return fmt::format("有声占比 {:.0f}%，{} 段", share * 100, segments);
}

// The tag tells the receiver what the text is: sttresult carries a message, stttext the recognised
// words themselves.
Picked recognise(const std::string& path) {
  Result<WavData> wav = readAudio(path);
  if (!wav) return {"sttresult", wav.error().text()};
  std::string dir = FindSTTModel();
  if (dir.empty()) return {"sttresult", "找不到 SenseVoice 模型"};
  Result<STTEngine> stt = LoadSTT(dir);
  if (!stt) return {"sttresult", "加载失败: " + stt.error().text()};
  Result<std::string> text = stt->TranscribeWav(*wav, kSTTLanguage);
  stt->Close();
  if (!text) return {"sttresult", "识别失败: " + text.error().text()};
  return {"stttext", *text};
}

void audioToNotes(const std::string& path, double tempo, BoundedQueue<std::vector<Note>>& notes,
                  BoundedQueue<Picked>& out) {
  Result<WavData> wav = readAudio(path);
  if (!wav) return out.Push({"tonotesresult", wav.error().text()});
  std::string model = FindRMVPE();
  if (model.empty()) return out.Push({"tonotesresult", "找不到 RMVPE 模型"});
  RecordedNotes got = RecordToNotes(wav->Mono, static_cast<int>(wav->SampleRate), model, tempo);
  // Err is true on success, so the negation means the extraction failed.
  if (!got.Err) return out.Push({"tonotesresult", "提取失败: " + got.Err.error().text()});
  size_t count = got.Notes.size();
  // Goes first, so that whoever receives tonotesdone already finds the notes waiting. The count
  // was taken above because the move gives the vector away.
  notes.Push(std::move(got.Notes));
  out.Push({"tonotesdone", fmt::format("{}", count)});
}

}  // namespace

// Local time of day as six digits: 09:05:07 gives 090507. localtime_r fills the caller's own tm
// instead of a shared static one.
std::string Game::timeStamp() const {
  std::time_t t = Clock::to_time_t(now());
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{:02}{:02}{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void Game::startToolJob(const std::string& tag, const std::string& path) {
  std::string exportDir = settings ? settings->ExportDir.get() : std::string();
  if (exportDir.empty()) exportDir = "exports";
  auto out = pickedCh;
  if (tag == "demucs") {
    setNotice("正在分离人声…（可能要几十秒）");
    // The stamp is computed while the closure is built, so the folder carries the start time and
    // the job never calls into Game. The path is captured as a copied string, which outlives this
    // call.
    startJob(
        [=, stamp = timeStamp()] {
          out->Push({"toolresult", separate(path, exportDir, stamp)});
        },
        [out] {
          out->Push({"toolresult", "分离失败: 内存不足"});
        });
  } else if (tag == "rvc") {
    setNotice("正在转换音色…（可能要十几秒）");
    startJob(
        [=, stamp = timeStamp()] {
          out->Push({"toolresult", convert(path, exportDir, stamp)});
        },
        [out] {
          out->Push({"toolresult", "转换失败: 内存不足"});
        });
  } else if (tag == "vad") {
    startJob(
        [=] {
          out->Push({"toolresult", voiceActivity(path)});
        },
        [out] {
          out->Push({"toolresult", "VAD 失败: 内存不足"});
        });
  } else if (tag == "stt") {
    setNotice("正在识别歌词…");
    startJob([=] { out->Push(recognise(path)); },
             [out] {
               out->Push({"sttresult", "识别失败: 内存不足"});
             });
  } else if (tag == "tonotes") {
    setNotice("正在用 RMVPE 提取音高…");
    // The tempo is copied now, so later edits to the project don't reach the running job.
    startJob([=, tempo = proj.Tempo, notes = notesCh] { audioToNotes(path, tempo, *notes, *out); },
             [out] {
               out->Push({"tonotesresult", "提取失败: 内存不足"});
             });
  }
}

void Game::addExtractedNotes(const std::string& count) {
  std::optional<std::vector<Note>> notes = notesCh->TryPop();
  // An empty queue ends here, before pushHistory, so no undo step appears for a change that never
  // happened.
  if (!notes) {
    setNotice("提取完成");
    return;
  }
  // Comes ahead of the insert, so one undo takes out all the added notes together.
  pushHistory();
  proj.Notes.insert(proj.Notes.end(), notes->begin(), notes->end());
  proj.Sort();
  // selected is an index into proj.Notes, and after Sort another note may sit at that position, so
  // the selection is dropped.
  selected = -1;
  selSet.clear();
  dirtyAt = now();
  setNotice("已加入 " + count + " 个音符");
}

}  // namespace tv::editor
