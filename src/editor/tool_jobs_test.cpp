// The editor's audio jobs end to end, with the stand-in models the build generates and the real
// Silero VAD: files chosen in the (fake) dialog, the results on the notice line, in the export
// folder and on the notes, every missing-model and unreadable-file message, and recording under
// SDL's disk capture driver.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "analysis/mic.h"
#include "audio/wav.h"
#include "core/process.h"
#include "editor/page_fixture.h"
#include "editor/test_driver.h"
#include "neural/onnx_runtime.h"
#include "support/fake_dialogs.h"
#include "support/fresh_process.h"

namespace tv::editor::test {
namespace {

namespace fs = std::filesystem;

std::string testModel(const std::string& name) {
  return std::string(TV_BINARY_DIR) + "/test-models/analysis_models/" + name;
}

std::vector<double> tone(int sr, double seconds, double hz = 262.5) {
  std::vector<double> y(static_cast<size_t>(seconds * sr));
  for (size_t i = 0; i < y.size(); ++i) y[i] = 0.5 * std::sin(2 * M_PI * hz * i / sr);
  return y;
}

template <typename Done>
void tickUntil(EditorDriver& d, Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    d.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(done());
}

// Sets an environment variable for the object's lifetime (before any job thread starts).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The models the jobs need, in the working folder's models/.
void installModels() {
  fs::create_directories("models/demucs");
  fs::copy_file(testModel("htdemucs.onnx"), "models/demucs/htdemucs_fp16weights.onnx");
  fs::copy_file(testModel("rmvpe.onnx"), "models/rmvpe.onnx");
  fs::copy(testModel("sensevoice"), "models/sensevoice");
  fs::copy(testModel("rvc"), "models/rvc");
  fs::create_directories("models/vad");
  fs::copy_file((::tv::test::SourceDir() / "runtime/silero_vad.onnx"),
                "models/vad/silero_vad.onnx");
}

struct JobTest : ::testing::Test {
  bool ort = static_cast<bool>(InitONNX());  // found from the repository, before moving
  WorkDir work;
  ::tv::test::FakeDialogs dialogs;
  EditorDriver d;

  // Picks file in the fake dialog through a click at (x, y) and waits for the job's notice.
  std::string runPicked(int x, int y, const std::string& file, const std::string& opening) {
    dialogs.install("zenity", file, 0);
    d.press(x, y);  // the dialog may answer by the next tick, so look now
    EXPECT_EQ(d.game().notice, opening);
    d.release(x, y);
    tickUntil(d, [&] {
      return waitForJobs(std::chrono::milliseconds(0)) && d.game().pickedCh->Size() == 0 &&
             d.game().notesCh->Size() == 0;
    });
    d.tick();
    return d.game().notice;
  }
  // A toolbox card.
  std::string runTool(float cardY, const std::string& file) {
    d.game().page = 7;
    std::string got = runPicked(300, static_cast<int>(cardY) + 30, file, "正在打开文件…");
    d.game().page = 4;
    return got;
  }
  // The toolbar's 选择文件 in the current AI mode.
  std::string runFileButton(const std::string& file) {
    return runPicked(680, 25, file, "正在打开音频文件…");
  }
};

TEST_F(JobTest, SeparationWritesFourStemsIntoATimedFolder) {
  installModels();
  ASSERT_TRUE(WriteWAVFloat("song.wav", tone(22050, 1.5), 22050));  // mono, another rate
  std::string stamp = d.game().timeStamp();
  std::string notice = runTool(128, (work / "song.wav").string());
  std::string folder = "exports/stems_" + stamp;
  EXPECT_EQ(notice, "已分离 4 条 stem → " + folder);
  for (const char* stem : {"drums", "bass", "other", "vocals"}) {
    Result<WavData> w = ReadWAV(folder + "/" + stem + ".wav");
    ASSERT_TRUE(w) << stem;
    EXPECT_EQ(w->SampleRate, 44100);
    EXPECT_FALSE(w->Stereo.empty());
    EXPECT_NEAR(static_cast<double>(w->Mono.size()), 1.5 * 44100, 2);
  }
}

TEST_F(JobTest, ConversionWritesTheConvertedVoice) {
  installModels();
  ASSERT_TRUE(WriteWAVFloat("voice.wav", tone(16000, 1.0), 16000));
  std::string stamp = d.game().timeStamp();
  EXPECT_EQ(runTool(208, (work / "voice.wav").string()), "已转换 → exports/rvc_" + stamp + ".wav");
  Result<WavData> w = ReadWAV("exports/rvc_" + stamp + ".wav");
  ASSERT_TRUE(w);
  EXPECT_GT(w->Mono.size(), 1000u);
}

TEST_F(JobTest, VoiceActivityOfARealVoiceBetweenSilences) {
  installModels();
  // A voice this project did not make: espeak-ng, padded with a second of silence each side.
  const char* espeak = "/usr/bin/espeak-ng";  // the dialogs' fake PATH hides it from a search
  if (!fs::exists(espeak)) GTEST_SKIP() << "espeak-ng is not installed";
  Result<ProcessResult> spoken =
      RunProcess({espeak, "-w", "spoken.wav", "hello there, how are you"});
  ASSERT_TRUE(spoken && spoken->Succeeded());
  Result<WavData> speech = ReadWAV("spoken.wav");
  ASSERT_TRUE(speech);
  int sr = static_cast<int>(speech->SampleRate);
  std::vector<double> y(static_cast<size_t>(sr), 0.0);
  y.insert(y.end(), speech->Mono.begin(), speech->Mono.end());
  y.insert(y.end(), static_cast<size_t>(sr), 0.0);
  ASSERT_TRUE(WriteWAVFloat("padded.wav", y, sr));
  std::string notice = runTool(408, (work / "padded.wav").string());
  int share = -1, segments = -1;
  ASSERT_EQ(std::sscanf(notice.c_str(), "有声占比 %d%%，%d 段", &share, &segments), 2) << notice;
  double speechShare = static_cast<double>(speech->Mono.size()) / static_cast<double>(y.size());
  EXPECT_NEAR(share / 100.0, speechShare, 0.25) << notice;
  EXPECT_GE(segments, 1);
  EXPECT_LE(segments, 4);
}

TEST_F(JobTest, SpeechRecognitionPutsTheLyricsOnTheNotes) {
  installModels();
  ASSERT_TRUE(WriteWAVFloat("sung.wav", tone(16000, 1.0), 16000));
  d.click(650, 717);  // the AI mode box, then its second mode: 音频转歌词
  d.click(650, 672);
  ASSERT_EQ(d.game().aiMode, 1);
  EXPECT_EQ(runFileButton((work / "sung.wav").string()), "识别到「helloworld」，已填入 5 个音符");
  EXPECT_EQ(dialogs.args("zenity").rfind("--file-selection\n--title=选择要识别歌词的音频\n", 0),
            0u);
  std::string lyrics;
  for (const Note& n : d.notes()) lyrics += n.Lyric;
  EXPECT_EQ(lyrics, "hello");
  d.game().undo();  // one step restores the old lyrics
  EXPECT_EQ(d.notes()[0].Lyric, "ka");
}

TEST_F(JobTest, AudioToNotesAppendsTheNotesAsOneUndoStep) {
  installModels();
  ASSERT_TRUE(WriteWAVFloat("hum.wav", tone(44100, 1.0), 44100));
  d.game().aiMode = 0;  // 音频转音高
  std::vector<Note> before = d.notes();
  std::string notice = runFileButton((work / "hum.wav").string());
  EXPECT_EQ(dialogs.args("zenity").rfind("--file-selection\n--title=选择要转成音符的音频\n", 0),
            0u);
  ASSERT_GT(d.notes().size(), before.size()) << notice;
  EXPECT_EQ(notice, fmt::format("已加入 {} 个音符", d.notes().size() - before.size()));
  EXPECT_EQ(std::count_if(d.notes().begin(), d.notes().end(),
                          [](const Note& n) { return n.Pitch == 60; }),
            2);  // the demo's C4 and the hummed one
  EXPECT_TRUE(std::is_sorted(d.notes().begin(), d.notes().end(),
                             [](const Note& a, const Note& b) { return a.Beat < b.Beat; }));
  EXPECT_EQ(d.game().selected, -1);
  d.game().undo();
  ASSERT_EQ(d.notes().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(d.notes()[i].Lyric, before[i].Lyric);
}

TEST_F(JobTest, MissingModelsAndUnreadableFilesAreReportedAndChangeNothing) {
  ASSERT_TRUE(WriteWAVFloat("ok.wav", tone(16000, 1.0), 16000));
  ::tv::test::WriteFile(work / "empty.wav", "");
  ::tv::test::WriteFile(work / "text.wav", "this is not a wave file at all, just words");
  std::vector<Note> before = d.notes();
  struct Case {
    const char* tag;
    const char* missing;  // the message without the model
  } cases[] = {
      {"demucs", "加载 Demucs 失败: 找不到 htdemucs onnx（工具箱里可以下载）"},
      {"rvc", "加载 RVC 失败: 找不到 RVC 模型目录（工具箱里可以下载）"},
      {"vad", "加载 VAD 失败: 找不到 silero_vad.onnx（放到 models/ 下，或用 TOLVARINE_VAD 指定）"},
      {"stt", "找不到 SenseVoice 模型"},
      {"tonotes", "找不到 RMVPE 模型"}};
  auto run = [&](const std::string& tag, const std::string& file) {
    d.game().pickedCh->Push({tag, (work / file).string()});
    tickUntil(d, [&] {
      return waitForJobs(std::chrono::milliseconds(0)) && d.game().pickedCh->Size() == 0;
    });
    d.tick();
    return d.game().notice;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.tag, "ok.wav"), c.missing);
    for (const char* bad : {"empty.wav", "text.wav", "no-such.wav"}) {
      std::string notice = run(c.tag, bad);
      EXPECT_EQ(notice.rfind("读音频失败: ", 0), 0u) << c.tag << " " << bad << ": " << notice;
    }
  }
  EXPECT_EQ(d.notes().size(), before.size());
  EXPECT_FALSE(d.game().history.CanUndo(&d.game().proj));
  EXPECT_FALSE(fs::exists("exports/stems_" + d.game().timeStamp()));
  d.game().pickedCh->Push({"tonotesdone", "3"});  // a count whose notes never came
  d.tick();
  EXPECT_EQ(d.game().notice, "提取完成");
  EXPECT_EQ(d.notes().size(), before.size());
  EXPECT_FALSE(d.game().history.CanUndo(&d.game().proj));
  d.game().notice.clear();
  d.game().pickedCh->Push({"demucs", ""});  // a cancelled dialog
  d.tick();
  EXPECT_EQ(d.game().notice, "");
}

// "Microphone" input for SDL's disk driver: raw signed 16-bit mono at 44100 Hz.
std::string rawTone(double seconds) {
  std::string raw;
  for (double v : tone(44100, seconds)) {
    auto s = static_cast<int16_t>(v * 32767);
    raw.push_back(static_cast<char>(s & 0xff));
    raw.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  return raw;
}

// SDL picks its audio driver once per process, when audio first starts: the disk driver this
// test records from is used in a process of its own.
TEST_F(JobTest, RecordingAppendsTheNotesItHears) {
  ::tv::test::InFreshProcess([&] {
    installModels();
    ::tv::test::WriteFile(work / "mic.raw", rawTone(3));
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv input("SDL_DISKAUDIOFILEIN", (work / "mic.raw").string());
    ScopedEnv output("SDL_DISKAUDIOFILE", (work / "out.raw").string());

    d.click(560, 25);  // 录音
    ASSERT_EQ(d.game().notice, "开始录音，再点一次停止");
    d.click(560, 25);  // stopped at once: too short
    EXPECT_EQ(d.game().notice, "录得太短了");
    EXPECT_FALSE(d.game().micBusy);

    d.click(560, 25);
    ASSERT_TRUE(d.game().isRecording());
    tickUntil(d, [&] { return d.game().recordedSeconds() >= 1.2; });
    EXPECT_FALSE(
        d.draw().TextsEqual(fmt::format("停止 {:.0f}s", d.game().recordedSeconds())).empty());
    std::vector<Note> before = d.notes();
    d.click(560, 25);
    EXPECT_EQ(d.game().notice, "正在识别音高…");
    EXPECT_TRUE(d.game().micBusy);
    EXPECT_FALSE(d.draw().TextsEqual("识别中…").empty());
    d.click(560, 25);  // ignored while the take is analysed
    EXPECT_FALSE(d.game().isRecording());
    tickUntil(d, [&] { return !d.game().micBusy; });
    size_t added = d.notes().size() - before.size();
    ASSERT_GE(added, 1u);
    EXPECT_EQ(d.game().notice, fmt::format("识别出 {} 个音符，已加入音轨", added));
    EXPECT_EQ(d.notes().back().Pitch, 60);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(d.notes()[i].Lyric, before[i].Lyric);

    fs::remove("models/rmvpe.onnx");  // without the pitch model nothing is recognised
    d.click(560, 25);
    tickUntil(d, [&] { return d.game().recordedSeconds() >= 0.3; });
    d.click(560, 25);
    tickUntil(d, [&] { return !d.game().micBusy; });
    EXPECT_EQ(d.game().notice, "没识别到音符");
    d.game().mic->Close();
  });
}

}  // namespace
}  // namespace tv::editor::test
