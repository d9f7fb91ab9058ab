// The background jobs end to end: a failing export, installs
// from dropped and chosen folders, the idle warm-up, and a DiffSinger bank loaded in the
// background and used for playback and export.
#include "editor/jobs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <set>
#include <thread>

#include "audio/wav.h"
#include "bank/active_bank.h"
#include "bank/bank_fixture.h"
#include "core/project_file.h"
#include "diffsinger/pipeline.h"
#include "diffsinger/test_bank.h"
#include "editor/page_fixture.h"
#include "editor/playback.h"
#include "editor/test_driver.h"
#include "render/render_front.h"
#include "support/audio_measure.h"
#include "render/world_bridge.h"

namespace tv::editor::test {
namespace {

namespace fs = std::filesystem;

// Ticks until done() holds (or a generous deadline passes, which fails the test).
template <typename Done>
void tickUntil(EditorDriver& d, Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    d.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(done());
}

TEST(ExportJob, AnUnwritableFolderIsReported) {
  WorkDir work;
  ::tv::test::WriteFile(work / "taken", "a file where the folder should be");
  AppSettings().ExportDir = "taken";
  EditorDriver d;
  d.game().exportProject();
  tickUntil(d, [&] { return !d.game().exporting; });
  EXPECT_EQ(d.game().notice.rfind("导出失败: ", 0), 0u) << d.game().notice;
}

// Peak of each channel of a stereo file.
std::pair<double, double> channelPeaks(const fs::path& path) {
  Result<WavData> w = ReadWAV(path);
  EXPECT_TRUE(w) << path;
  double l = 0, r = 0;
  if (!w) return {0, 0};
  for (size_t i = 0; i + 1 < w->Stereo.size(); i += 2) {
    l = std::max(l, std::abs(w->Stereo[i]));
    r = std::max(r, std::abs(w->Stereo[i + 1]));
  }
  return {l, r};
}

TEST(ExportJob, TheMixAndOneFilePerTrackFollowTheMixer) {
  WorkDir work;
  ::tv::test::WriteBank(work / "voicebanks" / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  fs::create_directories(work / "exports");
  fs::permissions(work / "exports", fs::perms::owner_all);  // the user's own choice
  AppSettings().ExportTracks = true;
  EditorDriver d;
  ASSERT_TRUE(d.game().useUtauBank((work / "voicebanks" / "bank").string()));
  Project& p = d.game().proj;
  p.Name = "三轨";
  p.Notes = {EditorDriver::note(60, 0, 1, "a")};
  p.AddTrack("和声", "");
  p.Notes = {EditorDriver::note(64, 0, 1, "a")};
  p.AddTrack("低音", "");
  p.Notes = {EditorDriver::note(52, 0, 1, "a")};
  p.Tracks[0].Muted = true;
  p.Tracks[2].VolumeDb = -6;
  p.Tracks[2].Pan = 1;

  d.game().exportProject();
  tickUntil(d, [&] { return !d.game().exporting; });
  EXPECT_NE(d.game().notice.find("另有 2 个分轨"), std::string::npos) << d.game().notice;
  EXPECT_EQ(fs::status(work / "exports").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(work / "exports" / "三轨 - 音轨 1 主唱.wav"));  // muted: no file
  auto [harmonyL, harmonyR] = channelPeaks(work / "exports" / "三轨 - 音轨 2 和声.wav");
  auto [bassL, bassR] = channelPeaks(work / "exports" / "三轨 - 音轨 3 低音.wav");
  EXPECT_NEAR(harmonyL, harmonyR, 1e-4);
  EXPECT_EQ(bassL, 0);                       // panned hard right
  EXPECT_NEAR(bassR / harmonyR, 0.5, 0.01);  // −6 dB
  auto [mixL, mixR] = channelPeaks(work / "exports" / "三轨.wav");
  EXPECT_NEAR(mixL, harmonyL, 1e-4);  // the left side holds the harmony alone

  // Soloing the bass leaves it alone in the mix, which is normalised as if the fader were at
  // 0 dB, so the fader still counts.
  p.Tracks[2].Solo = true;
  d.game().exportProject();
  tickUntil(d, [&] { return !d.game().exporting; });
  EXPECT_NE(d.game().notice.find("另有 1 个分轨"), std::string::npos) << d.game().notice;
  std::tie(mixL, mixR) = channelPeaks(work / "exports" / "三轨.wav");
  EXPECT_EQ(mixL, 0);
  EXPECT_NEAR(mixR, 0.85 * std::pow(10, -6.0 / 20), 0.002);  // alone, at its fader's level
  AppSettings().ExportTracks = false;
  SetActiveBank(nullptr);
}

TEST(ExportJob, ASongWhoseEveryNoteFailedIsReportedAndNotWritten) {
  {
    WorkDir work;
    ::tv::test::WriteBank(work / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
    ::tv::test::WriteFile(work / "resamplers/worldtool", "#!/bin/sh\necho 坏了 >&2\nexit 3\n");
    fs::permissions(work / "resamplers/worldtool", fs::perms::owner_all);
    FindWorldTool();
    ClearWorldCache();
    EditorDriver d;
    auto bank = LoadVoicebank("bank");
    ASSERT_TRUE(bank) << bank.error().text();
    SetActiveBank(*bank);
    d.notes() = {EditorDriver::note(60, 0, 1, "a"), EditorDriver::note(62, 1, 1, "a"),
                 EditorDriver::note(64, 2, 1, "a")};
    d.game().exportProject();
    tickUntil(d, [&] { return !d.game().exporting; });
    EXPECT_EQ(d.game().notice,
              "导出失败: 3 个音符全部合成失败: worldtool 失败: exit status 3 坏了");
    EXPECT_FALSE(fs::exists(work / "exports" / (d.game().proj.Name + ".wav")));
    SetActiveBank(nullptr);
  }
  FindWorldTool();  // this build's tool again, from the folder the tests run in
}

// A long export and a playback render count their notes on the status line while they run.
TEST(ExportJob, TheStatusLineCountsTheNotesDone) {
  WorkDir work;
  ::tv::test::WriteBank(work / "voicebanks" / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  FindWorldTool();
  EditorDriver d;
  ASSERT_TRUE(d.game().useUtauBank((work / "voicebanks" / "bank").string()));
  d.notes().clear();
  for (int i = 0; i < 200; ++i) {
    d.notes().push_back(EditorDriver::note(55 + i % 12, i * 0.5, 0.5, "a"));
  }
  EXPECT_EQ(d.game().jobProgressText(), "");
  // Every line seen until the job ends.
  auto linesUntil = [&](auto running) {
    std::set<std::string> seen;
    tickUntil(d, [&] {
      seen.insert(d.game().jobProgressText());
      return !running();
    });
    return seen;
  };
  const std::regex counting(R"((导出中|渲染中) \d+%  (\d+)/200 个音符)");
  auto countsOf = [&](const std::set<std::string>& lines, const std::string& doing) {
    std::vector<int> counts;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, counting) && m[1] == doing) counts.push_back(std::stoi(m[2]));
    }
    return counts;
  };

  d.game().exportProject();
  const std::vector<int> exported =
      countsOf(linesUntil([&] { return d.game().exporting; }), "导出中");
  EXPECT_NE(d.game().notice.find("已导出"), std::string::npos) << d.game().notice;
  ASSERT_FALSE(exported.empty());
  EXPECT_LT(*std::min_element(exported.begin(), exported.end()), 200);  // seen on its way
  EXPECT_EQ(d.game().jobProgressText(), "");

  d.game().Play();
  const std::vector<int> rendered =
      countsOf(linesUntil([&] { return d.game().rendering; }), "渲染中");
  ASSERT_FALSE(rendered.empty());
  EXPECT_LT(*std::min_element(rendered.begin(), rendered.end()), 200);
  SetActiveBank(nullptr);
}

TEST(DroppedFolders, InstallOnceUntilSomethingElseIsDropped) {
  WorkDir work;
  writeBank(work / "incoming" / "soprano");
  EditorDriver d;
  d.game().page = 0;  // drops work on every page
  std::string bank = (work / "incoming" / "soprano").string();
  d.input().Drop(bank);
  d.tick();
  EXPECT_EQ(d.game().notice, "正在安装 1 个拖入的条目…");
  tickUntil(d, [&] { return d.game().notice != "正在安装 1 个拖入的条目…"; });
  EXPECT_EQ(d.game().notice, "已安装 1 个歌姬：soprano");
  ASSERT_EQ(d.game().banks.size(), 1u);
  EXPECT_TRUE(fs::exists(work / "voicebanks" / "soprano" / "oto.ini"));

  d.game().notice.clear();
  d.input().Drop(bank);
  d.tick();
  EXPECT_EQ(d.game().notice, "");  // the same set again: nothing

  writeBank(work / "more" / "alto");
  d.input().Drop((work / "nothing").string()).Drop((work / "more" / "alto").string());
  d.tick();
  EXPECT_EQ(d.game().notice, "正在安装 2 个拖入的条目…");
  tickUntil(d, [&] { return d.game().notice != "正在安装 2 个拖入的条目…"; });
  EXPECT_EQ(d.game().notice, "已安装 1 个歌姬：alto");  // the missing folder is skipped
  EXPECT_EQ(d.game().banks.size(), 2u);

  d.input().Drop((work / "nothing").string());
  d.tick();
  tickUntil(d, [&] { return d.game().notice != "正在安装 1 个拖入的条目…"; });
  EXPECT_EQ(d.game().notice.rfind("安装失败: ", 0), 0u) << d.game().notice;
}

TEST(WarmUp, OneRenderAfterQuietEditsAndNoneForEditsDuringIt) {
  WorkDir work;
  FindWorldTool();
  ASSERT_TRUE(WorldReady());
  EditorDriver d;
  auto settle = [&] {
    d.tick();  // sees the change
    d.advance(std::chrono::milliseconds(300));
    d.tick();
  };
  d.notes()[0].Pitch = 59;
  settle();
  d.notes()[0].Pitch = 58;  // a second edit within 0.7 s
  settle();
  EXPECT_FALSE(d.game().warming);
  d.advance(std::chrono::milliseconds(450));
  d.tick();
  EXPECT_TRUE(d.game().warming);
  EXPECT_EQ(d.game().warmGen, 1);
  d.notes()[0].Pitch = 57;  // an edit while the warm-up runs
  d.tick();
  tickUntil(d, [&] { return !d.game().warming; });
  EXPECT_EQ(d.game().dirtyAt, TimePoint{});
  d.advance(std::chrono::seconds(5));
  d.tick();
  EXPECT_FALSE(d.game().warming);
  EXPECT_EQ(d.game().warmGen, 1);
  d.notes()[0].Pitch = 56;  // the next edit after it warms again
  settle();
  d.advance(std::chrono::seconds(1));
  d.tick();
  EXPECT_EQ(d.game().warmGen, 2);
  tickUntil(d, [&] { return !d.game().warming; });

  // What the warm-up rendered is what playback needs: pressing play renders nothing.
  const MixCacheCounts warmed = MixCacheStats();
  d.game().Play();
  tickUntil(d, [&] { return !d.game().rendering; });
  EXPECT_EQ(MixCacheStats().hits, warmed.hits + 1);
  EXPECT_EQ(MixCacheStats().misses, warmed.misses);
}

TEST(DiffSingerJob, ChosenSingerLoadsInTheBackgroundAndSings) {
  if (!fs::exists(TV_BINARY_DIR "/test-models/diffsinger_bank")) GTEST_SKIP() << "no test bank";
  ::tv::test::DSBankFixture bank;
  AppSettings() = DefaultSettings();
  EditorDriver d;
  d.notes() = {EditorDriver::note(60, 0, 1, "你"), EditorDriver::note(62, 1, 1, "好")};
  d.game().banks = {BankInfo{
      .Dir = "bank", .Name = "测试", .Count = 0, .Kind = "DiffSinger", .Art = {}, .Aliases = ""}};
  d.click(40, 90);    // the avatar opens the singer picker
  d.click(100, 150);  // its first row
  EXPECT_TRUE(d.game().dsLoading);
  EXPECT_EQ(d.game().proj.Tracks[0].Singer, "bank");
  EXPECT_TRUE(!d.draw().TextsEqual("加载中").empty());
  d.game().loadDSBank("bank");  // ignored while loading
  tickUntil(d, [&] { return !d.game().dsLoading; });
  ASSERT_TRUE(d.game().dsPipe) << d.game().notice;
  EXPECT_EQ(d.game().activeKind, "DiffSinger");
  EXPECT_EQ(d.game().notice, "DiffSinger 引擎就绪");
  EXPECT_TRUE(!d.draw().TextsEqual("(DiffSinger) ZH").empty());
  // The choice is remembered for the next start.
  EXPECT_EQ(LoadSettings().Engine.get(), "diffsinger");
  EXPECT_TRUE(samePath(LoadSettings().Singer.get(), "bank"));

  // Playback sings through the pipeline: the test bank sings a sine at the song's F0, so 你
  // sounds at C4 and 好 at D4, each on its own beat, in both channels alike.
  d.game().Play();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::optional<std::vector<uint8_t>> bytes;
  while (!(bytes = d.game().renderCh->TryPop()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(bytes);
  // The song's second, in whole vocoder hops of 512 samples.
  ASSERT_NEAR(static_cast<double>(bytes->size()) / 4, 44100, 512);
  std::vector<double> left, right;
  for (size_t i = 0; i + 3 < bytes->size(); i += 4) {
    left.push_back(static_cast<int16_t>((*bytes)[i] | (*bytes)[i + 1] << 8) / 32768.0);
    right.push_back(static_cast<int16_t>((*bytes)[i + 2] | (*bytes)[i + 3] << 8) / 32768.0);
  }
  EXPECT_EQ(left, right);
  const double sung[] = {261.63, 293.66};
  for (int k = 0; k < 2; ++k) {
    const double f = ::tv::test::MedianF0(left, 0.5 * k + 0.1, 0.5 * k + 0.4);
    EXPECT_LT(std::abs(::tv::test::Cents(f, sung[k])), 30) << "note " << k << " sang " << f;
  }

  // Export too, then a failing pipeline still ends the render with nothing to play.
  d.game().rendering = false;
  d.game().exportProject();
  tickUntil(d, [&] { return !d.game().exporting; });
  EXPECT_EQ(d.game().notice.rfind("已导出 ", 0), 0u) << d.game().notice;
  const size_t arrow = d.game().notice.find("→ ");
  ASSERT_NE(arrow, std::string::npos) << d.game().notice;
  auto exported = ReadWAV(d.game().notice.substr(arrow + std::string("→ ").size()));
  ASSERT_TRUE(exported) << exported.error().text();
  EXPECT_EQ(exported->SampleRate, 44100);
  for (int k = 0; k < 2; ++k) {
    const double f = ::tv::test::MedianF0(exported->Mono, 0.5 * k + 0.1, 0.5 * k + 0.4);
    EXPECT_LT(std::abs(::tv::test::Cents(f, sung[k])), 30) << "exported note " << k << " " << f;
  }
  d.game().dsPipe->Close();
  d.game().Play();
  tickUntil(d, [&] { return !d.game().rendering; });
  EXPECT_FALSE(d.game().playing);

  // A folder that is no DiffSinger bank fails to load and changes nothing.
  d.game().loadDSBank("nowhere");
  tickUntil(d, [&] { return !d.game().dsLoading; });
  EXPECT_EQ(d.game().notice, "DiffSinger 加载失败");
  EXPECT_EQ(d.game().activeKind, "DiffSinger");
  AppSettings() = DefaultSettings();
}

}  // namespace
}  // namespace tv::editor::test
