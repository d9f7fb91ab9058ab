// The analysis tools end to end: the real program in a scratch working folder, with the test
// graphs as its models, the real Silero VAD and SDL's disk driver as the microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "core/process.h"
#include "core/project_file.h"
#include "support/spoken.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Small test graphs from the build tree stand in for the real models; runtimeFile below points to
// real files in the source tree.
std::string model(const std::string& name) {
  return std::string(TV_BINARY_DIR) + "/test-models/analysis_models/" + name;
}

std::string runtimeFile(const std::string& name) {
  return (test::SourceDir() / "runtime" / name).string();
}

// Log lines without their date and time prefix.
std::vector<std::string> logLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t eol = err.find('\n', pos);
    // A last line without a newline is kept too, so text cut off by a sudden exit can still be
    // checked.
    if (eol == std::string::npos) eol = err.size();
    std::string line = err.substr(pos, eol - pos);
    // The prefix "YYYY/MM/DD HH:MM:SS " is 20 characters long, with a slash at index 4 and a colon
    // at index 13. Lines without it, such as messages from libraries, stay whole.
    if (line.size() > 20 && line[4] == '/' && line[13] == ':') line = line.substr(20);
    lines.push_back(line);
    pos = eol + 1;
  }
  return lines;
}

// Needs the whole line to match; countPrefix serves for lines that end in a timing or another
// value that varies.
bool hasLine(const std::vector<std::string>& lines, const std::string& want) {
  return std::find(lines.begin(), lines.end(), want) != lines.end();
}

size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

// The default of 262.5 Hz lies about 0.06 semitones above middle C (261.63 Hz), so it rounds
// clearly to MIDI 60. The amplitude of 0.5 is the peak that several tests expect.
std::vector<double> tone(int sr, double seconds, double hz = 262.5) {
  std::vector<double> y(static_cast<size_t>(seconds * sr));
  for (size_t i = 0; i < y.size(); ++i) y[i] = 0.5 * std::sin(2 * M_PI * hz * i / sr);
  return y;
}

// Each test gets its own scratch folder with its own copy of the models, so a test may delete a
// model to see how the tool fails without it. The program runs inside that folder, which is why
// log lines and arguments carry relative paths such as models/rmvpe.onnx.
class AnalysisTools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "models/demucs");
    fs::copy_file(model("rmvpe.onnx"), dir.path() / "models/rmvpe.onnx");
    fs::copy_file(model("htdemucs.onnx"), dir.path() / "models/demucs/htdemucs.onnx");
    // Copying a folder without the recursive option takes the files directly inside it, not those
    // of subfolders.
    fs::copy(model("sensevoice"), dir.path() / "models/sensevoice");
    fs::copy(model("rvc"), dir.path() / "models/rvc");
  }

  // A limit above 0 caps the program's address space at that many KiB.
  ProcessResult run(std::vector<std::string> args, std::vector<std::string> env = {},
                    size_t addressSpaceKiB = 0) {
    args.insert(args.begin(), std::string(TV_BINARY_DIR) + "/src/cli/tolvarine");
    if (addressSpaceKiB > 0) {
      // The "sh" after the script becomes $0, so "$@" is exactly the program and its arguments,
      // with no second round of quoting. exec replaces the shell, so exit code and signal are the
      // program's own.
      args.insert(args.begin(),
                  {"/bin/sh", "-c",
                   "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec \"$@\"", "sh"});
    }
    ProcessOptions options;
    options.workingDir = dir.path().string();
    options.env = {"TOLVARINE_ORT=" + runtimeFile("libonnxruntime.so"),
                   "TOLVARINE_VAD=",
                   "TOLVARINE_MODELS=",
                   "TOLVARINE_STT=",
                   "TOLVARINE_RVC=",
                   "TOLVARINE_DEMUCS="};
    // Entries given by the test replace the defaults of the same name.
    for (const std::string& e : env) {
      // The name keeps its equals sign, so "TOLVARINE_VAD=/x" removes only the default starting
      // with "TOLVARINE_VAD=" and not a longer name with the same beginning.
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(options.env, [&](const std::string& d) { return d.starts_with(name); });
      options.env.push_back(e);
    }
    auto result = RunProcess(args, options);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A program that did not start yields an empty result, which is not dereferenced.
    EXPECT_TRUE(result) << result.error().text();
    return result ? *result : ProcessResult{};
  }

  // Returns the bare name, which is valid as an argument because the program works in the same
  // folder.
  std::string wav(const std::string& name, const std::vector<double>& y, int sr) {
    EXPECT_TRUE(WriteWAVFloat(dir / name, y, sr));
    return name;
  }

  test::TempDir dir;
};

TEST_F(AnalysisTools, PitchReportAndNotesProject) {
  // One second of silence before one second of tone: at 120 BPM the note belongs at beat 2, so a
  // lost offset would show up as beat 0.
  std::vector<double> y(22050, 0.0);
  const std::vector<double> t = tone(22050, 1.0);
  y.insert(y.end(), t.begin(), t.end());
  wav("sung.wav", y, 22050);

  ProcessResult f0 = run({"--f0", "sung.wav"});
  ASSERT_EQ(f0.exitCode, 0) << f0.err;
  auto lines = logLines(f0.err);
  EXPECT_TRUE(hasLine(lines, "音频: 2.00 秒 / 22050 Hz")) << f0.err;
  EXPECT_TRUE(hasLine(lines, "f0: 201 帧，范围 262.5 ~ 262.5 Hz")) << f0.err;
  EXPECT_TRUE(hasLine(lines, "切成 1 个音符:")) << f0.err;
  // The detected start lies slightly before beat 2, so only "1." is compared and the remaining
  // digits are left open.
  EXPECT_EQ(countPrefix(lines, "  #1  MIDI 60  beat 1."), 1u) << f0.err;

  ProcessResult notes = run({"--tonotes", "sung.wav", "projects/take"});
  ASSERT_EQ(notes.exitCode, 0) << notes.err;
  lines = logLines(notes.err);
  EXPECT_TRUE(hasLine(lines, "音频: 2.00 秒 22050 Hz")) << notes.err;
  // The silence is trimmed before recognition, yet the saved note still has to lie near beat 2:
  // the trimmed time must be added back to the beats.
  EXPECT_EQ(countPrefix(lines, "裁掉首尾静音 "), 1u) << notes.err;
  EXPECT_EQ(countPrefix(lines, "  #1 MIDI 60 beat "), 1u) << notes.err;
  EXPECT_TRUE(hasLine(lines, "已保存 projects/take.tvr")) << notes.err;
  auto project = LoadProject(dir / "projects/take.tvr");
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_EQ(project->Name, "从音频生成");
  EXPECT_EQ(project->Tempo, 120);
  ASSERT_EQ(project->Tracks.size(), 1u);
  EXPECT_EQ(project->Tracks[0].Name, "音轨 1");
  ASSERT_EQ(project->Tracks[0].Notes.size(), 1u);
  EXPECT_EQ(project->Tracks[0].Notes[0].Pitch, 60);
  EXPECT_NEAR(project->Tracks[0].Notes[0].Beat, 2.0, 0.1);

  ProcessResult sing = run({"--sing", "sung.wav"});
  ASSERT_EQ(sing.exitCode, 0) << sing.err;
  lines = logLines(sing.err);
  EXPECT_TRUE(hasLine(lines, "模拟录音: 2.00 秒 / 44100 Hz")) << sing.err;
  EXPECT_TRUE(hasLine(lines, "RMVPE: models/rmvpe.onnx")) << sing.err;
  EXPECT_TRUE(hasLine(lines, "识别出 1 个音符:")) << sing.err;
  // --sing pads its columns, so the beat follows two spaces here, where --f0 prints one.
  EXPECT_EQ(countPrefix(lines, "  #1  MIDI 60  beat  1."), 1u) << sing.err;

  fs::remove(dir.path() / "models/rmvpe.onnx");
  ProcessResult missing = run({"--tonotes", "sung.wav", "x"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(hasLine(logLines(missing.err), "找不到 RMVPE 模型")) << missing.err;
  // Both the model and the file are missing now. --f0 loads the model first, so that is the error
  // to expect.
  ProcessResult unreadable = run({"--f0", "none.wav"});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_EQ(countPrefix(logLines(unreadable.err), "加载 RMVPE 失败: "), 1u) << unreadable.err;
}

// 25 copies of 0.64 s of real speech, 0.4 s apart.
std::optional<std::vector<double>> manySegments() {
  const std::vector<double> y = test::SpokenVowels(16000);
  // Too little speech means the synthesizer is not installed; the caller turns the empty optional
  // into a message naming it.
  if (y.size() < 10240) return std::nullopt;
  std::vector<double> out;
  for (int i = 0; i < 25; ++i) {
    // 10240 samples at 16 kHz are 0.64 s and the 6400 zeros 0.4 s, so 25 rounds of 1.04 s make the
    // 26.00 s expected below.
    out.insert(out.end(), y.begin(), y.begin() + 10240);
    out.insert(out.end(), 6400, 0.0);
  }
  return out;
}

TEST_F(AnalysisTools, VoiceActivityLineLimits) {
  // 25 segments exceed both limits, 20 lines with the Silero model and 10 with the energy
  // fallback, so one file tests both.
  auto y = manySegments();
  ASSERT_TRUE(y) << "espeak-ng is missing (scripts/setup installs it)";
  wav("many.wav", *y, 16000);
  ProcessResult silero =
      run({"--vad", "many.wav"}, {"TOLVARINE_VAD=" + runtimeFile("silero_vad.onnx")});
  ASSERT_EQ(silero.exitCode, 0) << silero.err;
  auto lines = logLines(silero.err);
  EXPECT_TRUE(hasLine(lines, "音频 26.00 秒")) << silero.err;
  EXPECT_EQ(countPrefix(lines, "推理耗时 "), 1u);
  EXPECT_EQ(countPrefix(lines, "有声占比 "), 1u);
  EXPECT_EQ(countPrefix(lines, "  #"), 20u) << silero.err;
  EXPECT_TRUE(hasLine(lines, "  ...")) << silero.err;

  // Without the override no Silero model is found, and the same file goes through the energy
  // fallback.
  ProcessResult energy = run({"--vad", "many.wav"});
  ASSERT_EQ(energy.exitCode, 0) << energy.err;
  lines = logLines(energy.err);
  EXPECT_TRUE(hasLine(lines, "没找到 silero_vad.onnx，退用能量 VAD：25 段")) << energy.err;
  EXPECT_EQ(countPrefix(lines, "  #"), 10u) << energy.err;
  EXPECT_FALSE(hasLine(lines, "  ..."));
  EXPECT_TRUE(hasLine(lines, "  #2  1.04~1.68 秒")) << energy.err;  // 0.64 s of speech + 0.4 s
}

TEST_F(AnalysisTools, SpeechTextOnStandardOutput) {
  wav("speech.wav", tone(16000, 1.0), 16000);
  ProcessResult stt = run({"--stt", "speech.wav", "7"});
  ASSERT_EQ(stt.exitCode, 0) << stt.err;
  // All of standard output is compared, so a log line that strayed into it would fail the test.
  // The input is a plain tone; the words come from the test graph.
  EXPECT_EQ(stt.out, "=== 识别结果 ===\nhello world!\n");
  auto lines = logLines(stt.err);
  EXPECT_TRUE(hasLine(lines, "模型: models/sensevoice")) << stt.err;
  EXPECT_EQ(countPrefix(lines, "识别耗时 "), 1u);
  fs::remove_all(dir.path() / "models/sensevoice");
  ProcessResult none = run({"--stt", "speech.wav"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.out.empty());
  EXPECT_TRUE(hasLine(logLines(none.err), "找不到 SenseVoice 模型")) << none.err;
}

TEST_F(AnalysisTools, SeparationWritesAllOrNamedStems) {
  wav("song.wav", tone(22050, 0.5), 22050);  // WriteWAVFloat writes two channels
  ProcessResult all = run({"--demucs", "song.wav", "out/all"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  auto lines = logLines(all.err);
  EXPECT_TRUE(hasLine(lines, "重采样 22050 → 44100 Hz")) << all.err;
  EXPECT_TRUE(hasLine(lines, "混音 0.50 秒")) << all.err;
  EXPECT_TRUE(hasLine(lines, "  ✅ drums    峰值 0.000  → out/all/drums.wav")) << all.err;
  // Only "0.5" is compared, since resampling from 22050 to 44100 Hz can shift the last digits of
  // the peak.
  EXPECT_EQ(countPrefix(lines, "  ✅ vocals   峰值 0.5"), 1u) << all.err;
  for (const char* stem : {"drums", "bass", "other", "vocals"}) {
    EXPECT_TRUE(fs::exists(dir.path() / "out/all" / (std::string(stem) + ".wav"))) << stem;
  }
  ProcessResult one = run({"--demucs", "song.wav", "out/one", "vocals"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path() / "out/one")) {
    files.push_back(e.path().filename().string());
  }
  // Listing the folder shows that no other stem was written. The order of a directory listing is
  // unspecified, which does not matter with one entry.
  EXPECT_EQ(files, std::vector<std::string>{"vocals.wav"});
  auto vocals = ReadWAV(dir / "out/one/vocals.wav");
  ASSERT_TRUE(vocals);
  EXPECT_EQ(vocals->SampleRate, 44100);
  // Half a second at 44100 Hz is 22050 samples, twice the 11025 of the input: stems are saved at
  // the model's rate and keep the duration.
  EXPECT_EQ(vocals->Mono.size(), 22050u);
}

TEST_F(AnalysisTools, SeparationFailsWhenAWantedStemIsNotWritten) {
  wav("song.wav", tone(44100, 0.25), 44100);
  test::WriteFile(dir / "blocker", "a file where the folder should be");
  // A folder named vocals.wav makes that one write fail while the other three stems can still be
  // written, which gives the "partial" case its count of 1.
  fs::create_directories(dir.path() / "partial/vocals.wav");  // a folder where a stem should be
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> lines;  // expected among the log lines, in this order
    std::vector<std::string> written;
  };
  const std::string unknown = "未知音轨 vocal（可选 drums bass other vocals）";
  const std::vector<Case> cases = {
      {{"--demucs", "song.wav", "blocker"}, 1, {"有 4 个音轨没有写出"}, {}},
      {{"--demucs", "song.wav", "partial"},
       1,
       {"  ✅ other    峰值 0.000  → partial/other.wav", "有 1 个音轨没有写出"},
       {"partial/drums.wav", "partial/bass.wav", "partial/other.wav"}},
      {{"--demucs", "song.wav", "typo", "vocal"}, 1, {unknown, "没有要写出的音轨"}, {}},
      {{"--demucs", "song.wav", "mixed", "vocal", "bass"}, 0, {unknown}, {"mixed/bass.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    auto lines = logLines(r.err);
    // The search goes on from the previous match, so the lines have to appear in the listed order.
    // After a miss it stays at the end, and the remaining lines fail as well.
    auto at = lines.begin();
    for (const std::string& want : c.lines) {
      at = std::find(at, lines.end(), want);
      EXPECT_NE(at, lines.end()) << want << "\n" << r.err;
    }
    for (const std::string& file : c.written) EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
  }
  // Each stem must report its own failure before the summary: the tool goes on after the first one
  // instead of stopping.
  EXPECT_EQ(countPrefix(logLines(run({"--demucs", "song.wav", "blocker"}).err), "  写 "), 4u);
  EXPECT_FALSE(fs::exists(dir.path() / "typo"));  // refused before any work
  EXPECT_FALSE(fs::exists(dir.path() / "mixed/vocals.wav"));
}

// Sanitizer run-times reserve far more address space than the limit below allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
// The test checks this constant at run time instead of being compiled out, so a sanitizer build
// still compiles it and reports it as skipped.
constexpr bool kSanitized = false;
#endif

TEST_F(AnalysisTools, RunningOutOfMemoryEndsTheToolWithAMessage) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot run in a small address space";
  // Ten minutes at 8 kHz: a 10 MB file whose 44.1 kHz stereo mix needs far more than 600 MB.
  ASSERT_TRUE(WriteWAVMono(dir / "long.wav", std::vector<double>(8000 * 600, 0.01), 8000));
  // The cap is in KiB, about 614 MB. The mix alone takes 600 s x 44100 x 2 channels x 4 bytes,
  // some 212 MB, on top of the program, the decoded file and the resampling.
  ProcessResult r = run({"--demucs", "long.wav", "out"}, {}, 600000);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The program has to end by its own exit with a message; an uncaught exception would abort it
  // and show up here as a signal.
  EXPECT_EQ(r.termSignal, 0) << r.err;
  ASSERT_FALSE(logLines(r.err).empty());
  EXPECT_EQ(logLines(r.err).back(), "内存不足") << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out/vocals.wav"));
}

TEST_F(AnalysisTools, ConversionIsDeterministic) {
  wav("voice.wav", tone(44100, 1.0, 220), 44100);
  ProcessResult first = run({"--rvc", "voice.wav", "a.wav", "12"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto lines = logLines(first.err);
  EXPECT_TRUE(hasLine(lines, "输入 1.00 秒 44100 Hz，变调 +12 半音")) << first.err;
  EXPECT_EQ(countPrefix(lines, "转换耗时 "), 1u);
  // Searched as part of the log because the line starts with the measured time. The 40000 Hz is
  // the model's output rate, not that of the input.
  EXPECT_NE(first.err.find("→ 输出 40000 Hz，1.00 秒"), std::string::npos) << first.err;
  EXPECT_TRUE(hasLine(lines, "已导出 a.wav（峰值 0.500）")) << first.err;
  ASSERT_EQ(run({"--rvc", "voice.wav", "b.wav", "12"}).exitCode, 0);
  // Compares the files byte for byte, so any randomness in the conversion would show, even where
  // the peaks agree.
  EXPECT_EQ(test::ReadFile(dir.path() / "a.wav"), test::ReadFile(dir.path() / "b.wav"));
  fs::remove_all(dir.path() / "models/rvc");
  ProcessResult none = run({"--rvc", "voice.wav", "c.wav"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(hasLine(logLines(none.err), "加载 RVC 失败: 找不到 RVC 模型目录（工具箱里可以下载）"))
      << none.err;
  EXPECT_FALSE(fs::exists(dir.path() / "c.wav"));
}

TEST_F(AnalysisTools, MicrophoneThroughSDLDiskDriver) {
  // The "microphone": 1.5 s of a 262.5 Hz tone as raw signed 16-bit mono at 44100 Hz.
  std::string raw;
  for (double v : tone(44100, 1.5)) {
    // 0.5 x 32767 is cut to 16383, which reads back as just under 0.5 and still prints as 0.5000
    // in the peak line.
    const auto s = static_cast<int16_t>(v * 32767);
    // Low byte first: the raw file has no header to state a byte order, so it must match what the
    // recorder opens.
    raw.push_back(static_cast<char>(s & 0xff));
    raw.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  test::WriteFile(dir.path() / "mic.raw", raw);
  const std::vector<std::string> disk = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=mic.raw"};

  ProcessResult devices = run({"--mic-devices"}, disk);
  ASSERT_EQ(devices.exitCode, 0) << devices.err;
  auto lines = logLines(devices.err);
  EXPECT_TRUE(hasLine(lines, "找到 1 个录音设备:")) << devices.err;
  EXPECT_TRUE(hasLine(lines, "  ★ #1 System audio capture device")) << devices.err;

  // The tone lasts 1.5 s and the recording 1 s, so the take should not run past the end of the
  // file.
  ProcessResult mic = run({"--mic", "1"}, disk);
  ASSERT_EQ(mic.exitCode, 0) << mic.err;
  lines = logLines(mic.err);
  EXPECT_TRUE(hasLine(lines, "开始录音 1 秒，请对着麦克风唱…")) << mic.err;
  // The number of samples depends on when the recorder starts and stops, so only the start of the
  // line is checked.
  EXPECT_EQ(countPrefix(lines, "录到 "), 1u) << mic.err;
  EXPECT_TRUE(hasLine(lines, "峰值电平 0.5000 （有声音）")) << mic.err;
  EXPECT_TRUE(hasLine(lines, "RMVPE: models/rmvpe.onnx")) << mic.err;
  EXPECT_TRUE(hasLine(lines, "识别出 1 个音符:")) << mic.err;
  // The tone starts with the first sample, so there is no leading silence to add and the beat is
  // exactly 0.00.
  EXPECT_EQ(countPrefix(lines, "  #1 MIDI 60 beat 0.00 长 "), 1u) << mic.err;

  // A silent microphone: the peak is reported and recognition skipped without a message.
  test::WriteFile(dir.path() / "mic.raw", std::string(44100, '\0'));
  ProcessResult quiet = run({"--mic", "0.5"}, disk);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  lines = logLines(quiet.err);
  EXPECT_TRUE(hasLine(lines, "峰值电平 0.0000 （几乎无声）")) << quiet.err;
  // The path of the model is logged only once the peak passes the 0.005 limit, so the absence of
  // this line shows that recognition never began, although the model is there.
  EXPECT_EQ(countPrefix(lines, "RMVPE"), 0u) << quiet.err;
}

}  // namespace
}  // namespace tv
