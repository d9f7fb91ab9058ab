// The bank tools and the bank steps of the start-up, through the real program.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/wav.h"
#include "bank/bank_fixture.h"
#include "core/model.h"
#include "core/project_file.h"
#include "render/params.h"
#include "support/audio_measure.h"
#include "support/run_binary.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::RunTolvarine;
using test::TempDir;
using test::WriteBank;
using test::WriteFile;

// Three entries, each aliasing a recording by its own base name with all five numbers at zero. The
// "3 个音节" and "(3)" expected below come from these three lines.
const std::string kOto = "a.wav=a,0,0,0,0,0\nb.wav=b,0,0,0,0,0\nc.wav=c,0,0,0,0,0\n";

// Puts a shell script in resamplers/ that merely copies its first argument to its second. The mode
// 0755 makes it executable, which a freshly written file normally is not.
void writeFakeWorldTool(const fs::path& dir) {
  WriteFile(dir / "resamplers" / "worldtool", "#!/bin/sh\ncp \"$1\" \"$2\"\n");
  fs::permissions(dir / "resamplers" / "worldtool", fs::perms(0755));
}

std::vector<std::string> messages(const test::BinaryRun& run) { return run.LogMessages(); }

// Every run is a new process in the same folder, so state passes from one to the next only through
// files. The steps therefore build on each other: no banks, then two banks, then a choice by
// variable, then a remembered choice.
TEST(BankToolsTest, StartupLoadsTheDefaultBankAndListsBanks) {
  TempDir tmp;
  // The built-in vocoder counts as found; only TOLVARINE_WORLD=off turns it away.
  auto empty = RunTolvarine({"--banks"}, tmp.path(), {"TOLVARINE_WORLD=off"});
  EXPECT_EQ(empty.exitCode, 0);
  // The whole log is compared, so this also fixes the order: the vocoder line, the bank line, then
  // the output of the tool itself.
  EXPECT_EQ(messages(empty), (std::vector<std::string>{
                                 "WORLD 声码器: 未找到，使用重采样（高音会有花栗鼠效应）",
                                 "voicebanks/ 里没有可用的 UTAU 声库，使用内置共振峰合成",
                                 "找到 0 个声库:"}));
  EXPECT_EQ(messages(RunTolvarine({"--banks"}, tmp.path())).front(),
            "WORLD 声码器: 已启用（保共振峰变调）");
  // The test has not created this folder yet, so it must come from the runs above.
  EXPECT_TRUE(fs::is_directory(tmp.path() / "voicebanks"));

  writeFakeWorldTool(tmp.path());
  // The 440 gives teto a different pitch from alto, which keeps the default of WriteBank. The logs
  // show them as A4 and C4, so a wrong choice of bank is visible in more than the name.
  WriteBank(tmp.path() / "voicebanks" / "teto", kOto, {"a.wav", "b.wav", "c.wav"}, 440);
  WriteBank(tmp.path() / "voicebanks" / "group" / "alto", kOto, {"a.wav", "b.wav", "c.wav"});
  auto run = RunTolvarine({"--banks"}, tmp.path());
  EXPECT_EQ(run.exitCode, 0);
  // alto is written second and lies one level deeper, yet it is listed first and loaded. It also
  // shows up under its own folder name, without "group".
  EXPECT_EQ(messages(run), (std::vector<std::string>{"WORLD 声码器: 已启用（保共振峰变调）",
                                                     "已加载声库: alto（3 个音节，基准 C4）",
                                                     "找到 2 个声库:", "  [UTAU] alto  (3)  其他",
                                                     "  [UTAU] teto  (3)  其他"}));

  // TOLVARINE_BANK comes first; an unusable one is reported and the default applies.
  std::string teto = (tmp.path() / "voicebanks" / "teto").string();
  auto chosen = RunTolvarine({"--banks"}, tmp.path(), {"TOLVARINE_BANK=" + teto});
  ASSERT_GE(messages(chosen).size(), 2u);
  // Index 0 is the vocoder line, so the bank messages start at index 1. The message for a bank
  // named by the variable has no base pitch, unlike the one for a default bank.
  EXPECT_EQ(messages(chosen)[1], "已加载声库(TOLVARINE_BANK): teto（3 个音节）");
  EXPECT_EQ(messages(chosen)[2], "找到 2 个声库:");
  // An unusable variable costs one extra message at index 1 and pushes the fallback to index 2.
  // The start-up goes on instead of stopping.
  auto bad = RunTolvarine({"--banks"}, tmp.path(), {"TOLVARINE_BANK=/nonexistent"});
  ASSERT_GE(messages(bad).size(), 3u);
  EXPECT_EQ(messages(bad)[1], "TOLVARINE_BANK 加载失败: 这个目录里没有 oto.ini：/nonexistent");
  EXPECT_EQ(messages(bad)[2], "已加载声库: alto（3 个音节，基准 C4）");

  // The singer chosen in the editor (kept in the settings) comes before the first bank.
  WriteFile(tmp.path() / "settings.json", R"({"singer": "voicebanks/teto"})");
  // The variable is not set for this run, so teto can only win over the first listed bank, alto,
  // through settings.json.
  auto remembered = RunTolvarine({"--banks"}, tmp.path());
  ASSERT_GE(messages(remembered).size(), 2u);
  EXPECT_EQ(messages(remembered)[1], "已加载声库: teto（3 个音节，基准 A4）");
}

TEST(BankToolsTest, InstallAndRemove) {
  TempDir tmp;
  // No recordings are written: for this test an oto.ini is enough to make the folder installable
  // and to have it listed as UTAU.
  WriteBank(tmp.path() / "downloads" / "teto", kOto, {});
  std::string src = (tmp.path() / "downloads" / "teto").string();
  auto installed = RunTolvarine({"--install", src}, tmp.path());
  EXPECT_EQ(installed.exitCode, 0);
  std::vector<std::string> log = messages(installed);
  // Two start-up lines come first, so the tool's own output is at indices 2 and 3: the installed
  // names, then the listing of the default folder.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "已安装 1 个: [teto]");
  EXPECT_EQ(log[3], "  [UTAU] teto");

  // The first install left a teto in voicebanks/, so installing the same source again collides by
  // name and must fail.
  auto twice = RunTolvarine({"--install", src}, tmp.path());
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_EQ(messages(twice).back(), "安装失败: 已存在同名声库: teto");

  // The argument begins with voicebanks/ but leads to downloads/teto once the ".." is resolved.
  // The message quotes the full path of src, which shows that the refusal concerns the resolved
  // location and not the text as typed.
  auto outside = RunTolvarine({"--remove", "voicebanks/../downloads/teto"}, tmp.path());
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_EQ(messages(outside).back(), "删除失败: 拒绝删除声库目录之外的路径: " + src);

  auto removed = RunTolvarine({"--remove", "voicebanks/teto"}, tmp.path());
  EXPECT_EQ(removed.exitCode, 0);
  log = messages(removed);
  EXPECT_EQ(log.back(), "已删除: voicebanks/teto");
  // Removing the installed bank must leave the folder it was installed from untouched.
  EXPECT_TRUE(fs::exists(tmp.path() / "downloads" / "teto" / "oto.ini"));
  // symlink_status does not follow links, so a leftover link would still count as existing here
  // even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "voicebanks" / "teto")));
}

TEST(BankToolsTest, ArtReport) {
  TempDir tmp;
  fs::path pack = tmp.path() / "voicebanks" / "pack";
  WriteBank(pack / "inner", kOto, {});
  // The image named here is expected as the avatar, while stand.png, which character.txt does not
  // mention, is expected as the portrait.
  WriteFile(pack / "inner" / "character.txt", "name=Teto\nimage=icon.png\n");
  WriteFile(pack / "inner" / "icon.png", std::string(2048, 'x'));
  // 3 << 19 is 1572864 bytes, printed as 1.5 MB, and the 2048 bytes of the icon print as 2.0 KB.
  // Both files hold only the letter x, so the report cannot depend on decodable pictures.
  WriteFile(pack / "inner" / "stand.png", std::string(3 << 19, 'x'));

  auto one = RunTolvarine({"--art", pack.string()}, tmp.path());
  EXPECT_EQ(one.exitCode, 0);
  std::vector<std::string> log = messages(one);
  ASSERT_GE(log.size(), 6u);
  // A bank takes six lines: heading, root, name, portrait, avatar and a blank one. Taking them
  // from the end keeps the check independent of how many lines were logged before.
  std::vector<std::string> report(log.end() - 6, log.end());
  EXPECT_EQ(report, (std::vector<std::string>{
                        "【pack】",
                        "  声库根: " + (pack / "inner").string(),
                        "  名字:   \"Teto\"",
                        "  立绘:   " + (pack / "inner" / "stand.png").string() + " (1.5 MB)",
                        "  头像:   " + (pack / "inner" / "icon.png").string() + " (2.0 KB)",
                        ""}));

  fs::path bare = tmp.path() / "voicebanks" / "bare";
  WriteBank(bare, kOto, {});
  auto all = RunTolvarine({"--art"}, tmp.path());
  log = messages(all);
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[log.size() - 6], "【bare】");  // the only bank the scan lists
  // Counting from the end, -6 is the heading, -4 the name, -3 the portrait, -2 the avatar and -1
  // the blank line. A bank without a name is still reported, with an empty quoted string.
  EXPECT_EQ(log[log.size() - 4], "  名字:   \"\"");
  EXPECT_EQ(log[log.size() - 3], "  立绘:   （没找到）");
  EXPECT_EQ(log[log.size() - 2], "  头像:   （没找到）");
}

// A Mandarin bank recorded by espeak-ng, its aliases pinyin: --banks names its kind, and a song
// typed in hanzi sings each note from the recording of its syllable, on the note's pitch.
TEST(BankToolsTest, PinyinBankListsItsKindAndSingsHanzi) {
  TempDir tmp;
  const fs::path bank = tmp.path() / "voicebanks" / "mandarin";
  std::string oto;
  for (auto [pinyin, hanzi] :
       {std::pair{"ni", "你"}, {"hao", "好"}, {"shi", "是"}, {"jie", "界"}}) {
    // The hanzi is the text to be spoken, while the pinyin becomes both the file name and the
    // alias. The song below is typed in hanzi, so it matches no alias literally and needs a
    // conversion to pinyin.
    test::WriteEspeak(bank / (std::string(pinyin) + ".wav"), "cmn", hanzi);
    oto += std::string(pinyin) + ".wav=" + pinyin + ",0,0,0,0,0\n";
  }
  WriteFile(bank / "oto.ini", oto);
  Project p = NewProject();
  // Two notes of two beats each, back to back: MIDI 60 from beat 0 and MIDI 64 from beat 2.
  p.Notes = {MakeNote(60, 0, 2, "你"), MakeNote(64, 2, 2, "好")};
  ASSERT_TRUE(SaveProject(p, (tmp.path() / "song.tvr").string()));
  const double beatSec = 60 / p.Tempo;

  auto listed = RunTolvarine({"--banks"}, tmp.path());
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(messages(listed).back(), "  [UTAU] mandarin  (4)  拼音");

  auto sung = RunTolvarine({"--render", "song.tvr", "out.wav", "voicebanks/mandarin"}, tmp.path(),
                           {"TOLVARINE_DBG=1"});
  ASSERT_EQ(sung.exitCode, 0) << sung.err;
  std::vector<std::string> aliases;
  for (const std::string& line : messages(sung)) {
    // The marker "-> alias=" is 9 characters long, so the value starts at at + 9 and runs to the
    // next space. If no space follows, the length becomes huge and substr takes the rest of the
    // line. The quotes stay part of the value.
    if (size_t at = line.find("-> alias="); at != std::string::npos) {
      aliases.push_back(line.substr(at + 9, line.find(' ', at + 9) - at - 9));
    }
  }
  EXPECT_EQ(aliases, (std::vector<std::string>{"\"ni\"", "\"hao\""})) << sung.err;
  auto out = ReadWAV(tmp.path() / "out.wav");
  ASSERT_TRUE(out);
  for (const auto& [note, midi] : {std::pair{0, 60}, {1, 64}}) {
    const double start = 2 * note * beatSec;
    // Measures only the first 60% of the note, 1.2 of its 2 beats, which keeps the change to the
    // next note out of the median.
    double f = test::MedianF0(out->Mono, start, start + 2 * beatSec * 0.6, out->SampleRate);
    // 50 cents is half a semitone. The two notes lie 400 cents apart, so neither can pass with the
    // pitch of the other.
    EXPECT_LT(std::abs(test::Cents(f, midiToHz(midi))), 50)
        << "note " << note << ": " << f << " Hz";
  }
}

// A character.txt pointing out of the bank does not make a system file the singer's picture.
TEST(BankToolsTest, ArtReportStaysInsideTheBank) {
  TempDir tmp;
  fs::path bank = tmp.path() / "voicebanks" / "probe";
  WriteBank(bank, kOto, {});
  std::string up;
  // Adds one "../" for each folder between the bank and the root, so /a/b/c gives "../../../". The
  // image path then climbs exactly to the root before going down to etc/passwd.
  for (auto p = bank; p != p.root_path(); p = p.parent_path()) up += "../";
  WriteFile(bank / "character.txt", "name=Probe\nimage=" + up + "etc/passwd\n");
  auto run = RunTolvarine({"--art", bank.string()}, tmp.path());
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> log = messages(run);
  ASSERT_GE(log.size(), 3u);
  // The file exists on an ordinary Unix system, so finding neither picture means the path was
  // turned down, not that its target was absent.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"  立绘:   （没找到）", "  头像:   （没找到）", ""}));
}

}  // namespace
}  // namespace tv
