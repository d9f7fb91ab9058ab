#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "audio/wav.h"
#include "core/settings.h"
#include "editor/test_driver.h"
#include "support/audio_measure.h"
#include "support/temp_dir.h"

namespace tv::editor::test {
namespace {

// Ticks until the export job's message has arrived.
void waitForExport(EditorDriver& d) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (d.game().exporting && std::chrono::steady_clock::now() < deadline) {
    d.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(EditorToolbar, SaveWritesTheProjectAndRemembersItsPath) {
  tv::test::TempDir dir;
  tv::test::ScopedChdir cd(dir.path());
  EditorDriver d;
  EXPECT_EQ(d.draw().TextsEqual("未保存").size(), 1u);
  d.click(738 + 100, 25);
  EXPECT_EQ(d.game().notice, "已保存到 projects/未命名工程.tvr");
  EXPECT_EQ(d.game().proj.Path, "projects/未命名工程.tvr");
  EXPECT_TRUE(std::filesystem::exists(dir / "projects/未命名工程.tvr"));
  EXPECT_TRUE(d.draw().TextsEqual("未保存").empty());

  d.game().proj.Path = (dir / "missing-folder-file") + "/x.tvr";
  tv::test::WriteFile(dir / "missing-folder-file", "a file where a folder should be");
  d.click(738 + 100, 25);
  EXPECT_TRUE(HasPrefix(d.game().notice, "保存失败: ")) << d.game().notice;
}

TEST(EditorToolbar, ExportWritesTheSongIntoTheExportFolder) {
  tv::test::TempDir dir;
  tv::test::ScopedChdir cd(dir.path());
  AppSettings() = DefaultSettings();  // the default export folder, whatever ran before
  EditorDriver d;
  d.game().proj.Name = "晴天";
  d.click(738 + 170, 25);
  EXPECT_TRUE(d.game().exporting);
  EXPECT_EQ(d.game().notice, "正在导出…");
  EXPECT_EQ(d.draw().TextsEqual("导出中").size(), 1u);
  d.click(738 + 170, 25);  // a second export waits for the first
  waitForExport(d);
  EXPECT_FALSE(d.game().exporting);
  EXPECT_TRUE(HasPrefix(d.game().notice, "已导出 3.")) << d.game().notice;
  EXPECT_TRUE(HasSuffix(d.game().notice, " 秒 → exports/晴天.wav")) << d.game().notice;
  auto wav = ReadWAV(dir / "exports/晴天.wav");
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->SampleRate, 44100);
  // The song itself: every note sings at its pitch on its beat (120 BPM).
  ASSERT_EQ(wav->Mono.size(), static_cast<size_t>(44100 * (d.game().proj.Duration() + 0.6)));
  for (const Note& n : d.notes()) {
    const double f = tv::test::MedianF0(wav->Mono, n.Beat * 0.5 + 0.05, n.End() * 0.5 - 0.05);
    EXPECT_LT(std::abs(tv::test::Cents(f, 440 * std::pow(2.0, (n.Pitch - 69) / 12.0))), 50)
        << n.Lyric << " at beat " << n.Beat << " sang " << f << " Hz";
  }

  d.notes().clear();
  d.click(738 + 170, 25);
  EXPECT_FALSE(d.game().exporting);
  EXPECT_EQ(d.game().notice, "工程里还没有音符");
}

TEST(EditorToolbar, PlayButtonBackAndLabels) {
  EditorDriver d;
  d.click(738 + 30, 25);
  EXPECT_TRUE(d.game().rendering);
  EXPECT_EQ(d.draw().TextsEqual("渲染中").size(), 1u);
  d.click(738 + 30, 25);  // stops waiting for the render; it will still play when it arrives
  EXPECT_FALSE(d.game().rendering);
  // No tick runs until the render has posted its result, so nothing takes it meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (d.game().renderCh->Size() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(d.game().renderCh->Size(), 1u);
  EXPECT_EQ(d.draw().TextsEqual("120 BPM").size(), 1u);
  EXPECT_EQ(d.draw().TextsEqual("WORLD").size(), 2u);  // toolbar label and engine dropdown
  d.game().proj.Name = "一二三四五六七八九十一二三四五六七";
  EXPECT_EQ(d.draw().TextsEqual("一二三四五六七八九十一二三四五…").size(), 1u);
  d.game().proj.Name = "未命名工程";  // back as saved, so leaving asks nothing

  d.game().settings->UseAIAssist = false;
  auto c = d.draw();
  EXPECT_TRUE(c.TextsEqual("录音").empty());
  ASSERT_EQ(c.TextsEqual("播放").size(), 1u);
  EXPECT_EQ(c.TextsEqual("播放")[0]->x, 540 + 38);

  d.game().playing = true;
  d.click(50, 25);
  EXPECT_EQ(d.game().page, 0);
  EXPECT_FALSE(d.game().playing);
}

}  // namespace
}  // namespace tv::editor::test
