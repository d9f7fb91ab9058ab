// The real program under X (the test command starts Xvfb): the screenshot hook captures
// editor frames, which are checked at a few pixels and kept under tests/artifacts/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/process.h"
#include "platform/image.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

using platform::Color;

struct Shot {
  platform::ImagePtr image;
  Color at(int x, int y) const {
    const uint8_t* p = image->rgba.data() + (static_cast<size_t>(y) * image->width + x) * 4;
    return Color{p[0], p[1], p[2], 255};
  }
  // Pixels in the rectangle noticeably darker than the colour given (text drawn there).
  int darkerThan(Color bg, int x0, int y0, int w, int h) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) n += at(x, y).r + 60 < bg.r;
    }
    return n;
  }
};

Shot capture(const std::string& name, const std::vector<std::pair<const char*, const char*>>& env) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return {};
  std::filesystem::path artifacts = test::SourceDir() / "tests" / "artifacts";
  std::filesystem::create_directories(artifacts);
  std::string png = (artifacts / (name + ".png")).string();
  std::filesystem::remove(png);
  // Unset hooks are given as empty, which the program treats as absent.
  std::map<std::string, std::string> vars = {
      {"TOLVARINE_SHOT", png},      {"TOLVARINE_SHOT_FRAMES", "30"}, {"SDL_AUDIODRIVER", "dummy"},
      {"TOLVARINE_PAGE", ""},       {"TOLVARINE_SEL", ""},           {"TOLVARINE_MULTI", ""},
      {"TOLVARINE_EDITLYRIC", ""},  {"TOLVARINE_OPEN", ""}};
  for (const auto& [k, v] : env) vars[k] = v;
  ProcessOptions options;
  test::TempDir work;  // the program keeps its folders next to where it runs
  options.workingDir = work.path().string();
  for (const auto& [k, v] : vars) options.env.push_back(k + "=" + v);
  auto run = RunProcess({std::string(TV_BINARY_DIR) + "/src/cli/tolvarine"}, options);
  EXPECT_TRUE(run.has_value());
  if (!run) return {};
  EXPECT_EQ(run->exitCode, 0) << run->err;
  auto img = platform::DecodeImageFile(png);
  EXPECT_TRUE(img.has_value()) << run->err;
  if (!img) return {};
  EXPECT_EQ((*img)->width, 1180);
  EXPECT_EQ((*img)->height, 740);
  return {*img};
}

constexpr Color kBg{250, 250, 251, 255};
constexpr Color kNote{126, 199, 240, 255};
constexpr Color kNoteSel{58, 160, 216, 255};
constexpr Color kWhiteKey{252, 252, 253, 255};
constexpr Color kPanel{255, 255, 255, 255};

TEST(EditorWindow, EditorPageShowsTheDemoNotes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("editor_page4", {{"TOLVARINE_PAGE", "4"}, {"TOLVARINE_SEL", "1"}});
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(260, 555), kBg);         // an empty cell of the roll
  EXPECT_EQ(s.at(290, 405), kNote);       // "ka": beat 0, pitch 60 (above the pitch line)
  EXPECT_EQ(s.at(360, 370), kNoteSel);    // "ze", selected
  EXPECT_EQ(s.at(240, 410), kWhiteKey);   // the C4 key
  EXPECT_GT(s.darkerThan(kNote, 254, 403, 14, 12), 5);  // its lyric is written on it
  EXPECT_EQ(s.at(15, 728), (Color{20, 20, 24, 255}));     // the active "选择" tool button
  EXPECT_EQ(s.at(150, 728), (Color{247, 248, 250, 255})); // the inactive "音符" button
  EXPECT_GT(s.darkerThan(kPanel, 14, 150, 40, 12), 10);   // "歌手名称" in the inspector
}

TEST(EditorWindow, LyricBoxShowsChineseText) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("editor_lyricbox", {{"TOLVARINE_PAGE", "4"}, {"TOLVARINE_EDITLYRIC", "1"}});
  ASSERT_TRUE(s.image);
  // The box opens under note 0: x 250, y 401.4 + 24.
  EXPECT_EQ(s.at(380, 440), kPanel);
  EXPECT_GT(s.darkerThan(kPanel, 260, 430, 90, 12), 20);  // "改歌词 (回车确认)"
}

}  // namespace
}  // namespace tv
