// The progress bar of the long tools: its text, and the real program on a pseudo-terminal
// (a bar under the log, gone before the closing lines) and on a pipe (the log alone).
#include "cli/progress_bar.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "audio/wav.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(ProgressBarText, ShowsTheShareTheCountAndTheTime) {
  struct Case {
    size_t done, total;
    double seconds;
    std::string want;
  };
  // For 84 of 200 after 12 s the share is 0.42: 0.42 * 24 cells is 10.08, cut to 10, and 12 / 0.42
  // - 12 is 16.6 s, rounded to 0:17. Cells and percent round down, so 199 of 200 stays at 23 cells
  // and 99%; a full bar means finished work.
  const Case cases[] = {
      {0, 0, 3.2, "准备中  已用 0:03"},
      {0, 200, 0, "[░░░░░░░░░░░░░░░░░░░░░░░░]   0%  0/200 个音符  已用 0:00"},
      {84, 200, 12, "[██████████░░░░░░░░░░░░░░]  42%  84/200 个音符  已用 0:12  剩余 0:17"},
      {199, 200, 3725, "[███████████████████████░]  99%  199/200 个音符  已用 1:02:05  剩余 0:19"},
      {200, 200, 61, "[████████████████████████] 100%  200/200 个音符  已用 1:01"},
      // More counted than announced never shows past the end.
      {250, 200, 1, "[████████████████████████] 100%  200/200 个音符  已用 0:01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::progressBarText(c.done, c.total, "个音符", c.seconds), c.want)
        << c.done << "/" << c.total;
  }
}

// A 20-second stereo song of two tones.
void writeSong(const fs::path& path) {
  // Interleaved left and right samples, hence the factor of 2 and the 2 * i indexing below.
  std::vector<double> lr(44100 * 20 * 2);
  for (size_t i = 0; i < lr.size() / 2; ++i) {
    const double t = static_cast<double>(i) / 44100;
    lr[2 * i] = 0.3 * std::sin(2 * M_PI * 220 * t);
    lr[2 * i + 1] = 0.3 * std::sin(2 * M_PI * 330 * t);
  }
  ASSERT_TRUE(WriteWAVInterleaved(path, lr, 44100));
}

// Four kana syllables of the test bank under their kana names, as the morph pairs them.
void writeKanaBank(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  std::string oto;
  // Only the first element spells out std::pair; the braced ones after it take their type from it.
  for (auto [romaji, kana] : {std::pair{"a", "あ"}, {"ka", "か"}, {"sa", "さ"}, {"ta", "た"}}) {
    fs::copy_file(from / (std::string(romaji) + ".wav"), to / (std::string(kana) + ".wav"));
    oto += fmt::format("{}.wav={},0,0,-30,0,0\n", kana, kana);
  }
  test::WriteFile(to / "oto.ini", oto);
}

// The banks, song and model are built once and shared by the suite; runs write to names of their
// own, so they don't disturb each other.
class LongTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    const fs::path w = dir_->path();
    // Must come first: both kana banks copy their WAV files out of this one.
    ASSERT_EQ(test::RunTolvarine({"--makebank", "bank"}, w).exitCode, 0);
    writeKanaBank(w / "bank", w / "kana");
    // Same four names as in "kana", so every syllable finds its partner and the morph reports 4.
    writeKanaBank(w / "bank", w / "donor");
    writeSong(w / "song.wav");
    fs::create_directories(w / "models/demucs");
    fs::copy_file(std::string(TV_BINARY_DIR) + "/test-models/analysis_models/htdemucs.onnx",
                  w / "models/demucs/htdemucs.onnx");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static test::TempDir* dir_;
};
test::TempDir* LongTools::dir_ = nullptr;

TEST_F(LongTools, ShowABarOnATerminalAndPlainLinesElsewhere) {
  struct Case {
    std::vector<std::string> args;  // without the output, which each run gets its own
    std::string unit;
    std::string closing;  // the tool's closing message
  };
  // An absolute source path, since the tools run inside the temporary directory.
  const std::string song = (test::SourceDir() / "examples/sakura.ust").string();
  const Case cases[] = {
      {{"--render", song, "bank"}, "个音符", "已导出 "},
      {{"--synthbank", "bank"}, "个采样", "处理了 45 个采样"},
      {{"--cleanbank", "bank"}, "个采样", "清理了 45 个采样"},
      {{"--morphbank", "kana", "donor"}, "个音节", "完成：4 个音节"},
      {{"--makedataset"}, "条", "数据集完成：3 条 / 失败 0"},
      {{"--demucs", "song.wav"}, "个窗口", "  ✅ vocals"},
  };
  const fs::path w = dir_->path();
  for (const Case& c : cases) {
    for (const bool terminal : {true, false}) {
      // substr(2) drops the leading dashes, giving names such as "tty-render" and "pipe-render".
      const std::string out = std::string(terminal ? "tty-" : "pipe-") + c.args[0].substr(2);
      std::vector<std::string> args = c.args;
      // The output's place differs by tool: --render takes it between the song and the bank,
      // --makedataset takes it first, followed by count 3, seed 1 and the bank, and the others
      // take it last.
      if (c.args[0] == "--render") {
        args.insert(args.begin() + 2, out + ".wav");
      } else if (c.args[0] == "--makedataset") {
        args.insert(args.end(), {out, "3", "1", "bank"});
      } else {
        args.push_back(out);
      }
      SCOPED_TRACE(fmt::format("{} {}", terminal ? "terminal" : "pipe", fmt::join(args, " ")));
      const std::vector<std::string> env = {
          "TOLVARINE_ORT=" + (test::SourceDir() / "runtime/libonnxruntime.so").string(),
          "TOLVARINE_DEMUCS="};
      const test::BinaryRun r = terminal ? test::RunTolvarineOnTerminal(args, w, env)
                                         : test::RunTolvarine(args, w, env);
      // A failed run ends the whole test here, as its output would make the checks below
      // meaningless.
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find(c.closing), std::string::npos) << r.err;
      // Through a pipe, neither a carriage return nor a bar cell may reach the log.
      if (!terminal) {
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("█"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("░"), std::string::npos) << r.err;
        continue;
      }
      // The bar ends on the full count and is erased before the program ends.
      const std::regex full("\\[(?:█){24}\\] 100%  (\\d+)/\\1 " + c.unit + "  已用 \\d+:\\d\\d");
      // The regex works on bytes and a block is several bytes in UTF-8, so the group is what makes
      // {24} count whole cells. \1 requires the done count to equal the total.
      EXPECT_TRUE(std::regex_search(r.err, full)) << r.err;
      // npos is the largest size_t and would win the max below, so a cell that never appears
      // counts as position 0.
      auto last = [&](const char* cell) {
        const size_t at = r.err.rfind(cell);
        return at == std::string::npos ? 0 : at;
      };
      const size_t lastBar = std::max(last("█"), last("░"));
      // Carriage return plus the terminal code that clears to the end of the line. The last one
      // must come after the last cell drawn, or a bar would be left on screen.
      const size_t erased = r.err.rfind("\r\033[K");
      ASSERT_NE(erased, std::string::npos);
      EXPECT_GT(erased, lastBar);
    }
  }
}

}  // namespace
}  // namespace tv
