// The real program under X (the test command starts Xvfb): the screenshot hook captures
// editor frames, which are checked at a few pixels and kept under tests/artifacts/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "core/process.h"
#include "core/project_file.h"
#include "editor/page_fixture.h"
#include "platform/image.h"
#include "support/http_server.h"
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
  // Halfway between the leftmost and rightmost such pixels in the rectangle.
  double inkCentre(Color bg, int x0, int y0, int w, int h) const {
    int left = x0 + w, right = x0 - 1;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (at(x, y).r + 60 < bg.r) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return (left + right) / 2.0;
  }
};

// Runs the program in work with the start-up hooks unset except those env gives; args follow
// the program name on its command line.
void runProgram(const std::filesystem::path& work,
                const std::vector<std::pair<std::string, std::string>>& env,
                const std::vector<std::string>& args = {}) {
  // Unset hooks are given as empty, which the program treats as absent.
  std::map<std::string, std::string> vars = {
      {"TOLVARINE_SHOT", ""},      {"TOLVARINE_SHOT_FRAMES", "30"}, {"SDL_AUDIODRIVER", "dummy"},
      {"TOLVARINE_PAGE", ""},      {"TOLVARINE_SEL", ""},           {"TOLVARINE_MULTI", ""},
      {"TOLVARINE_EDITLYRIC", ""}, {"TOLVARINE_OPEN", ""},          {"TOLVARINE_SCRIPT", ""},
      {"TOLVARINE_MODELS", ""}};
  for (const auto& [k, v] : env) vars[k] = v;
  ProcessOptions options;
  options.workingDir = work.string();
  for (const auto& [k, v] : vars) options.env.push_back(k + "=" + v);
  std::vector<std::string> argv = {std::string(TV_BINARY_DIR) + "/src/cli/tolvarine"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = RunProcess(argv, options);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exitCode, 0) << run->err;
}

std::filesystem::path artifact(const std::string& name) {
  std::filesystem::path artifacts = test::SourceDir() / "tests" / "artifacts";
  std::filesystem::create_directories(artifacts);
  std::filesystem::path png = artifacts / (name + ".png");
  std::filesystem::remove(png);
  return png;
}

Shot readShot(const std::filesystem::path& png) {
  auto img = platform::DecodeImageFile(png.string());
  EXPECT_TRUE(img.has_value()) << png;
  if (!img) return {};
  EXPECT_EQ((*img)->width, 1180);
  EXPECT_EQ((*img)->height, 740);
  return {*img};
}

// prepare, when given, fills the program's working folder before it starts.
// args follow the program name on its command line.
Shot capture(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env,
             const std::function<void(const std::filesystem::path&)>& prepare = {},
             const std::vector<std::string>& args = {}) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return {};
  std::filesystem::path png = artifact(name);
  test::TempDir work;  // the program keeps its folders next to where it runs
  if (prepare) prepare(work.path());
  std::vector<std::pair<std::string, std::string>> vars = env;
  vars.emplace_back("TOLVARINE_SHOT", png.string());
  runProgram(work.path(), vars, args);
  return readShot(png);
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

constexpr Color kAccent{20, 20, 24, 255};
constexpr Color kBtn{244, 246, 249, 255};

// Two saved projects and one installed bank with a picture, as a user's folder would hold.
void userFolder(const std::filesystem::path& work) {
  Project p = NewProject();
  p.Name = "夏日";
  p.Notes = {Note{60, 0, 1, "a", {}}, Note{62, 1, 1, "i", {}}, Note{64, 2, 2, "u", {}}};
  ASSERT_TRUE(SaveProject(p, (work / "projects" / "夏日.tvr").string()));
  p.Name = "晚风";
  ASSERT_TRUE(SaveProject(p, (work / "projects" / "晚风.tvr").string()));
  editor::test::writeBank(work / "voicebanks" / "小铃");
  editor::test::writeBmp(work / "voicebanks" / "小铃" / "portrait.bmp", 240, 600);
}

TEST(EditorWindow, HomePage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("page0_home", {{"TOLVARINE_PAGE", "0"}});
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(20, 720), kBg);
  EXPECT_EQ(s.at(280, 260), kPanel);                          // the first entry's face
  EXPECT_EQ(s.at(252, 330), (Color{26, 26, 30, 255}));        // its border
  EXPECT_GT(s.darkerThan(kBg, 365, 120, 450, 60), 500);       // "Tolvarine"
  EXPECT_GT(s.darkerThan(kPanel, 290, 390, 130, 20), 40);     // "新建工程"
  // The title, the tagline and an entry's title stand centred as drawn, not as estimated.
  EXPECT_NEAR(s.inkCentre(kBg, 0, 120, 1180, 60), 590, 3);
  EXPECT_NEAR(s.inkCentre(kBg, 0, 186, 1180, 18), 590, 3);
  EXPECT_NEAR(s.inkCentre(kPanel, 254, 388, 204, 26), 356, 3);
}

TEST(EditorWindow, NewProjectPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("page1_new_project", {{"TOLVARINE_PAGE", "1"}});
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(20, 720), kBg);
  EXPECT_EQ(s.at(840, 200), (Color{250, 252, 255, 255}));     // the name field
  EXPECT_EQ(s.at(470, 436), kAccent);                         // "创建工程"
  EXPECT_EQ(s.at(596, 404), kBtn);                            // "取消"
  EXPECT_GT(s.darkerThan(Color{250, 252, 255, 255}, 344, 182, 80, 16), 30);  // "输入工程名"
}

TEST(EditorWindow, OpenProjectPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("page2_open_project", {{"TOLVARINE_PAGE", "2"}}, userFolder);
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(20, 720), kBg);
  EXPECT_EQ(s.at(500, 150), kPanel);                          // a card's face
  EXPECT_EQ(s.at(180, 190), (Color{240, 241, 243, 255}));     // its tag
  EXPECT_GT(s.darkerThan(kPanel, 178, 150, 60, 16), 30);      // "夏日"
}

TEST(EditorWindow, SingerPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("page3_singers", {{"TOLVARINE_PAGE", "3"}}, userFolder);
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(20, 720), kBg);
  EXPECT_EQ(s.at(880, 148), kAccent);                         // "+ 添加歌姬"
  EXPECT_EQ(s.at(700, 80), (Color{246, 249, 255, 255}));      // the current-singer box
  EXPECT_EQ(s.at(340, 240), (Color{0x30, 0x60, 0xc0, 255}));  // the avatar picture
  EXPECT_EQ(s.at(530, 256), kBtn);                            // "删除"
}

TEST(EditorWindow, EditorPageChrome) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("page4_chrome", {{"TOLVARINE_PAGE", "4"}}, userFolder);
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(742, 14), kAccent);                          // the play button
  EXPECT_EQ(s.at(340, 77), kNote);                            // note 0 previewed on lane 0
  EXPECT_EQ(s.at(40, 110), (Color{0x30, 0x60, 0xc0, 255}));   // the singer's avatar
  // The portrait stands in the roll's bottom-right corner: colours and opacity at 85 %.
  Color faded = s.at(1150, 680);
  EXPECT_NEAR(faded.b, 0xc0 * 0.85 * 0.85 + kBg.b * 0.15, 3);
  EXPECT_GT(s.darkerThan(kPanel, 100, 16, 75, 16), 30);       // "未命名工程"
}

// A three-track song as a user sees it: the lanes scrolled to tracks 2 and 3, track 3
// selected and soloed, its mixer strip; then the singer picker under the avatar.
TEST(EditorWindow, ThreeTracksTheMixerAndThePicker) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  std::filesystem::path tracksPng = artifact("editor_three_tracks");
  std::filesystem::path pickerPng = artifact("editor_singer_picker");
  test::TempDir work;
  userFolder(work.path());
  Project p = NewProject();
  p.Name = "三轨";
  p.Tracks[0].Name = "主唱";
  p.Notes = {Note{64, 0, 2, "a", {}}, Note{65, 2, 2, "i", {}}};
  p.AddTrack("和声", "");
  p.Notes = {Note{67, 0, 4, "u", {}}};
  p.AddTrack("低音", "");
  p.Notes = {Note{48, 0, 1, "a", {}}, Note{50, 1, 1, "a", {}}};
  p.Tracks[1].Muted = true;
  p.Tracks[2].VolumeDb = -6;
  p.Tracks[2].Pan = 0.5;
  p.SwitchTrack(0);
  ASSERT_TRUE(SaveProject(p, (work.path() / "projects" / "三轨.tvr").string()));
  test::WriteFile(work.path() / "script.txt",
                  "wait 40\nclick 1128 75\nclick 600 106\nclick 129 121\nwait 5\nshot " +
                      tracksPng.string() + "\nclick 40 93\nwait 5\nshot " + pickerPng.string() +
                      "\nquit\n");
  runProgram(work.path(),
             {{"TOLVARINE_OPEN", "projects/三轨.tvr"}, {"TOLVARINE_SCRIPT", "script.txt"}});

  Shot tracks = readShot(tracksPng);
  ASSERT_TRUE(tracks.image);
  EXPECT_EQ(tracks.at(87, 100), kAccent);                        // track 3's lane is active
  EXPECT_EQ(tracks.at(121, 116), kAccent);                       // its solo button is on
  EXPECT_EQ(tracks.at(97, 116), (Color{247, 248, 250, 255}));    // its mute button is off
  EXPECT_EQ(tracks.at(97, 78), (Color{229, 160, 40, 255}));      // track 2 is muted
  EXPECT_GT(tracks.darkerThan(Color{248, 249, 250, 255}, 95, 99, 60, 14), 20);  // "● 低音"
  EXPECT_GT(tracks.darkerThan(kPanel, 1046, 96, 100, 12), 20);  // "音轨 2–3 / 3"

  Shot picker = readShot(pickerPng);
  ASSERT_TRUE(picker.image);
  EXPECT_EQ(picker.at(5, 160), kAccent);                         // the picker's outline, …
  EXPECT_EQ(picker.at(300, 174), kPanel);                        // … under the avatar
  EXPECT_GT(picker.darkerThan(kPanel, 19, 148, 100, 14), 20);    // "● 小铃"
}

TEST(EditorWindow, AFileOnTheCommandLineOpensInTheEditor) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("editor_opened_from_command_line", {}, userFolder, {"projects/夏日.tvr"});
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(742, 14), kAccent);                      // the editor page's play button
  EXPECT_GT(s.darkerThan(kPanel, 100, 16, 30, 16), 30);   // "夏日"
  EXPECT_EQ(s.darkerThan(kPanel, 135, 16, 40, 16), 0);   // not "未命名工程"
}

TEST(EditorWindow, SettingsPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Shot s = capture("page5_settings", {{"TOLVARINE_PAGE", "5"}});
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.at(20, 720), kBg);
  EXPECT_EQ(s.at(530, 140), kAccent);                         // a switch that is on
  EXPECT_EQ(s.at(588, 147), kPanel);                          // its knob
  EXPECT_EQ(s.at(536, 348), kBtn);                            // "浏览"
  EXPECT_GT(s.darkerThan(kBg, 60, 126, 70, 16), 30);          // "显示立绘"
}

// The toolbox as a new user meets it, driven by scripted input: no models, a click on the
// voice-activity card downloads the model from a local server (held half-way so the progress
// can be seen), the card turns ready, and both the back control and Esc lead home.
TEST(EditorWindow, ToolboxDownloadsAModel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string model = test::ReadFile(test::SourceDir() / "runtime/silero_vad.onnx");
  const char* names[] = {"toolbox_no_models", "toolbox_downloading", "toolbox_downloaded",
                         "toolbox_back_home", "toolbox_esc_home"};
  std::vector<std::filesystem::path> shots;
  for (const char* n : names) shots.push_back(artifact(n));
  test::HttpServer server([&](const std::string& path) {
    test::HttpReply r;
    if (path != "/snakers4/silero-vad/resolve/main/src/silero_vad/data/silero_vad.onnx") {
      r.status = 404;
      return r;
    }
    r.body = model;
    r.holdAfter = model.size() / 2;
    r.resumeWhen = [&] { return std::filesystem::exists(shots[1]); };
    return r;
  });
  test::TempDir work;
  test::WriteFile(work.path() / "settings.json",
                  R"({"model_host": ")" + server.url("") +
                      R"(", "model_owners": {"silero-vad": "snakers4"}})");
  std::string script = "wait 40\nshot " + shots[0].string() +
                       "\nclick 300 440\nwait 45\nshot " + shots[1].string() +
                       "\nwait 60\nshot " + shots[2].string() +
                       "\nclick 40 28\nwait 10\nshot " + shots[3].string() +
                       "\nclick 590 576\nwait 5\nkey escape\nwait 5\nshot " +
                       shots[4].string() + "\nquit\n";
  test::WriteFile(work.path() / "script.txt", script);
  runProgram(work.path(), {{"TOLVARINE_PAGE", "7"}, {"TOLVARINE_SCRIPT", "script.txt"}});

  constexpr Color kDim{124, 129, 138, 255};
  Shot none = readShot(shots[0]);
  ASSERT_TRUE(none.image);
  for (int y : {128, 208, 288, 408}) {
    EXPECT_EQ(none.at(655, y + 48), kBtn) << y;  // "缺模型", a plain button
    EXPECT_GT(none.darkerThan(kPanel, 430, y + 29, 100, 10), 10) << y;  // its hint
  }
  EXPECT_EQ(none.at(90, 408 + 36), kDim);                       // the wave icon, dim
  EXPECT_GT(none.darkerThan(kBg, 360, 672, 150, 12), 20);        // "依赖模型 0 / 5 就绪"
  EXPECT_EQ(none.darkerThan(kBg, 360, 692, 200, 12), 0);         // no download yet

  Shot running = readShot(shots[1]);
  ASSERT_TRUE(running.image);
  EXPECT_GT(running.darkerThan(kBg, 360, 692, 150, 12), 20);     // "正在下载模型… 50%"
  EXPECT_EQ(running.at(655, 408 + 48), kBtn);                    // not ready yet

  Shot done = readShot(shots[2]);
  ASSERT_TRUE(done.image);
  EXPECT_EQ(done.at(655, 408 + 48), kAccent);                    // "开始": ready without a restart
  EXPECT_EQ(done.at(655, 128 + 48), kBtn);                       // the others still missing
  EXPECT_EQ(done.at(90, 408 + 36), (Color{26, 26, 28, 255}));    // the icon in text colour
  EXPECT_GT(done.darkerThan(kBg, 360, 692, 150, 12), 20);        // "✅ 下载完成"
  EXPECT_EQ(test::ReadFile(work.path() / "models/vad/silero_vad.onnx"), model);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "models/vad/silero_vad.onnx.part"));

  for (size_t i : {3u, 4u}) {  // home again, by 返回 and by Esc
    Shot home = readShot(shots[i]);
    ASSERT_TRUE(home.image);
    EXPECT_EQ(home.at(280, 260), kPanel) << i;
    EXPECT_GT(home.darkerThan(kBg, 365, 120, 450, 60), 500) << i;  // "Tolvarine"
  }
}

}  // namespace
}  // namespace tv
