/*
 * Covers the platform layer from fake input up to the real window. The canvas tests use SDL's
 * software renderer on a memory surface and the audio test uses the dummy driver, so neither needs
 * a display. The window tests hand a small App to RunWindow, skip without an X display, and check
 * the app's counters and the saved PNG once the loop has ended. Environment variables and the
 * current face source are state of the whole process, so the tests set them just before the call
 * that depends on them.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio_out.h"
#include "platform/fake_input.h"
#include "platform/fonts.h"
#include "platform/image.h"
#include "platform/input_script.h"
#include "platform/sdl_canvas.h"
#include "platform/text_measure.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

TEST(Input, EdgesLastOneTickAndHeldStateStays) {
  FakeInput in;
  in.Press(Key::P).Down(MouseButton::Left).Type("ka").Wheel(2);
  EXPECT_TRUE(in.KeyPressed(Key::P));
  EXPECT_TRUE(in.KeyHeld(Key::P));
  EXPECT_TRUE(in.ButtonPressed(MouseButton::Left));
  EXPECT_EQ(in.Typed(), (std::vector<char32_t>{U'k', U'a'}));
  EXPECT_EQ(in.WheelY(), 2);
  // Ends the tick: press edges, typed text and wheel motion are gone afterwards, while P stays
  // held until its Release.
  in.EndTick();
  in.Press(Key::P);  // still down: no second press edge
  EXPECT_FALSE(in.KeyPressed(Key::P));
  EXPECT_TRUE(in.KeyHeld(Key::P));
  EXPECT_TRUE(in.Typed().empty());
  EXPECT_EQ(in.WheelY(), 0);
  in.Release(Key::P).Up(MouseButton::Left);
  EXPECT_TRUE(in.KeyReleased(Key::P));
  EXPECT_FALSE(in.KeyHeld(Key::P));
  EXPECT_TRUE(in.ButtonReleased(MouseButton::Left));
  in.EndTick();
  EXPECT_FALSE(in.KeyReleased(Key::P));
  // The right key alone must count as Shift, and must not be taken for Ctrl.
  in.Press(Key::RightShift);
  EXPECT_TRUE(in.Shift());
  EXPECT_FALSE(in.Ctrl());
}

TEST(Fonts, SearchSkipsMissingAndBrokenFilesAndFindsChinese) {
  std::vector<std::string> candidates = FontCandidates();
  ASSERT_GE(candidates.size(), 5u);
  EXPECT_EQ(candidates.front(), "C:\\Windows\\Fonts\\simhei.ttf");
  EXPECT_EQ(candidates.back(), "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");

  test::TempDir dir;
  test::WriteFile(dir / "broken.ttf", "not a font at all");
  std::vector<std::string> list = {dir / "missing.ttf", dir / "broken.ttf"};
  // With only a missing and an unreadable file to try, the search has to report an error.
  EXPECT_FALSE(LoadFaceSource(list).has_value());
  // The two bad entries stay in front of the real candidates, so success proves that the search
  // goes past both kinds of failure. One of the candidate fonts must be installed on the machine.
  list.insert(list.end(), candidates.begin(), candidates.end());
  auto source = LoadFaceSource(list);
  ASSERT_TRUE(source.has_value()) << source.error().text();
  EXPECT_FALSE((*source)->bytes.empty());
  EXPECT_NE((*source)->path, dir / "broken.ttf");
}

// Software rendering into a surface: the SDL canvas's real pixels, no window needed.
class SoftCanvas : public ::testing::Test {
 protected:
  // The renderer draws straight into surface_, so the surface has to outlive it. Clearing to
  // opaque black makes an untouched pixel read (0, 0, 0, 255).
  void SetUp() override {
    // RGBA32 names the byte order in memory, not the bit order of an integer, which lets at() read
    // red, green, blue and alpha as bytes 0 to 3.
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_RGBA32);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  void TearDown() override {
    // The renderer goes first because it still refers to the surface.
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
  }
  Color at(int x, int y) {
    // SDL may hold draw calls back in a batch; without the flush the surface could still show the
    // pixels from before them.
    SDL_RenderFlush(renderer_);
    // Rows are stepped by pitch, not by width * 4, since a surface may pad its rows.
    const uint8_t* p = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch + x * 4;
    return Color{p[0], p[1], p[2], p[3]};
  }
  // The box is half-open: x1 and y1 are not looked at. Red alone is enough to test because the
  // text is drawn white on black.
  bool anyLit(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y).r > 60) return true;
    return false;
  }
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

TEST_F(SoftCanvas, ShapesLandWhereAsked) {
  SdlCanvas c(renderer_);
  const Color red{255, 0, 0, 255};
  c.FillRect(10, 10, 20, 10, red);
  EXPECT_EQ(at(15, 15), red);
  // The rectangle covers x 10 to 29, so x 35 lies outside it.
  EXPECT_EQ(at(35, 15), (Color{0, 0, 0, 255}));
  c.Line(50, 50, 90, 50, 4, red);  // 4 px thick: rows 48..51
  EXPECT_EQ(at(70, 49).r, 255);
  EXPECT_EQ(at(70, 51).r, 255);
  EXPECT_EQ(at(70, 54).r, 0);
  c.Disc(150, 50, 10, red);
  EXPECT_EQ(at(150, 50).r, 255);
  // Seven pixels above the centre is inside the radius of 10; the next check, 13 below it, is
  // outside even with the soft edge.
  EXPECT_EQ(at(150, 43).r, 255);
  EXPECT_EQ(at(150, 63).r, 0);
  c.StrokeRect(100, 80, 40, 15, 1, red);
  EXPECT_GT(at(120, 80).r, 0);
  // Row 87 lies between the top and bottom edges, where an outline must leave the background
  // alone.
  EXPECT_EQ(at(120, 87).r, 0);
  std::vector<uint8_t> white(4 * 4 * 4, 255);
  // Scaled by 2, the 4x4 image fills x 180 to 187 and y 10 to 17, so (187, 17) is its last pixel.
  // Half of white's 255 in red gives about 127, and green is untouched.
  c.DrawImage(MakeImage(4, 4, white), 180, 10, 2, 2, ColorScale{0.5f, 1, 1, 1});
  EXPECT_NEAR(at(187, 17).r, 127, 2);
  EXPECT_EQ(at(187, 17).g, 255);
}

TEST_F(SoftCanvas, TextNeedsAFaceSource) {
  SdlCanvas c(renderer_);
  // The face source is shared by the whole process, so it is cleared here instead of relying on
  // what ran before.
  SetFaceSource(nullptr);
  c.Text("汐鐘", 10, 10, 20, Color{255, 255, 255, 255});
  EXPECT_FALSE(anyLit(10, 10, 60, 40));
  auto source = LoadFaceSource(FontCandidates());
  ASSERT_TRUE(source.has_value());
  SetFaceSource(*source);
  // The same canvas is used again on purpose: it has to notice the new source and not go on
  // drawing nothing.
  c.Text("汐鐘", 10, 10, 20, Color{255, 255, 255, 255});
  EXPECT_TRUE(anyLit(10, 10, 60, 40));
  // Two characters of about 20 px starting at x 10 end near x 50, so nothing may be lit from x 80
  // on.
  EXPECT_FALSE(anyLit(80, 10, 200, 40));
  SetFaceSource(nullptr);
}

TEST(TextWidth, MeasuredWithTheFaceAndEstimatedWithout) {
  SetFaceSource(nullptr);
  EXPECT_EQ(TextWidth("Tolvarine", 50), 450);  // one em a character
  EXPECT_EQ(TextWidth("", 12), 0);
  auto source = LoadFaceSource(FontCandidates());
  ASSERT_TRUE(source.has_value());
  SetFaceSource(*source);
  // Latin letters are narrower than an em, Chinese ones about one em; wider text, wider box.
  double latin = TextWidth("Tolvarine", 50);
  EXPECT_GT(latin, 150);
  // The estimate for this text is 450, so a bound of 400 fails if the width was not really
  // measured.
  EXPECT_LT(latin, 400);
  EXPECT_NEAR(TextWidth("汐鐘", 20), 40, 4);
  EXPECT_LT(TextWidth("ii", 13), TextWidth("WW", 13));
  // Twice the size gives about twice the width; the tolerance of 2 leaves room for rounding to
  // whole pixels.
  EXPECT_NEAR(TextWidth("导出", 26), 2 * TextWidth("导出", 13), 2);
  SetFaceSource(nullptr);
}

TEST(Image, DecodesPngAndRejectsGarbage) {
  test::TempDir dir;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 10, 20, 30, 255));
  ASSERT_EQ(IMG_SavePNG(s, (dir / "a.png").c_str()), 0);
  SDL_FreeSurface(s);
  auto img = DecodeImageFile(dir / "a.png");
  ASSERT_TRUE(img.has_value()) << img.error().text();
  EXPECT_EQ((*img)->width, 3);
  EXPECT_EQ((*img)->height, 2);
  // Bytes 0 and 2 are the red and blue of the first pixel, so swapped channels would show up here.
  EXPECT_EQ((*img)->rgba[0], 10);
  EXPECT_EQ((*img)->rgba[2], 30);
  test::WriteFile(dir / "b.png", "garbage");
  EXPECT_FALSE(DecodeImageFile(dir / "b.png").has_value());
  EXPECT_FALSE(DecodeImageFile(dir / "none.png").has_value());
}

TEST(AudioOut, PlayerRunsToTheEndAndCloseStops) {
  // Must come before the context is opened, because SDL picks its driver when audio starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto cx = AudioContext::Open(44100);
  ASSERT_TRUE(cx.has_value()) << cx.error().text();
  // A frame is 4 bytes, so 4410 frames at 44100 a second last 0.1 s; the 3 extra bytes do not make
  // up another frame.
  std::vector<uint8_t> pcm(4410 * 4 + 3, 0);  // 0.1 s plus a stray partial frame
  auto player = (*cx)->NewPlayer(pcm);
  EXPECT_FALSE(player->IsPlaying());
  player->Play();
  // A player that never finishes fails the check below after ten seconds instead of hanging the
  // run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player->IsPlaying() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(player->IsPlaying());
  // 4410 / 44100 is 0.1, so the stray bytes must not count towards the position.
  EXPECT_NEAR(player->PositionSec(), 0.1, 1e-9);

  // Thirty seconds of sound cannot run out before Close, so the stop below must come from Close
  // itself.
  auto longer = (*cx)->NewPlayer(std::vector<uint8_t>(44100 * 4 * 30, 1));
  longer->Play();
  EXPECT_TRUE(longer->IsPlaying());
  longer->Close();
  EXPECT_FALSE(longer->IsPlaying());
}

// The real window under X (the test command starts Xvfb): a frame is captured by the
// screenshot hook and the app is asked to quit.
class ShotApp : public App {
 public:
  // RequestQuit only sets a flag; the app ends through the false that the next Update returns.
  bool Update(const Input&) override { return !quit_; }
  void Draw(Canvas& c) override {
    c.FillRect(0, 0, 1180, 740, Color{250, 250, 251, 255});
    // The block covers x 100 to 149 and y 100 to 119, which gives the test a second colour at a
    // known place.
    c.FillRect(100, 100, 50, 20, Color{126, 199, 240, 255});
    ++draws;
  }
  void RequestQuit() override { quit_ = true; }
  bool WantsFrame() const override { return !quiet; }
  int draws = 0;
  bool quiet = false;  // nothing ever changes

 private:
  bool quit_ = false;
};

TEST(Window, ScreenshotHookWritesTheFrameAndQuits) {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as no display.
  if (!display || !*display) GTEST_SKIP() << "no X display";
  test::TempDir dir;
  std::string shot = dir / "shot.png";
  setenv("TOLVARINE_SHOT", shot.c_str(), 1);
  setenv("TOLVARINE_SHOT_FRAMES", "3", 1);
  ShotApp app;
  Status st = RunWindow({"窗口测试", 1180, 740, 1180, 740, true}, app);
  unsetenv("TOLVARINE_SHOT");
  unsetenv("TOLVARINE_SHOT_FRAMES");
  ASSERT_TRUE(st.has_value()) << st.error().text();
  // The shot is taken after three ticks; a slow start may run several ticks per frame.
  EXPECT_GE(app.draws, 1);
  EXPECT_LE(app.draws, 3);
  auto img = DecodeImageFile(shot);
  ASSERT_TRUE(img.has_value()) << img.error().text();
  ASSERT_EQ((*img)->width, 1180);
  ASSERT_EQ((*img)->height, 740);
  auto px = [&](int x, int y) {
    const uint8_t* p = (*img)->rgba.data() + (y * (*img)->width + x) * 4;
    // Alpha is set to 255 on both sides of the comparison, so only the colour of the saved frame
    // is checked.
    return Color{p[0], p[1], p[2], 255};
  };
  EXPECT_EQ(px(10, 10), (Color{250, 250, 251, 255}));
  EXPECT_EQ(px(120, 110), (Color{126, 199, 240, 255}));
}

TEST(Window, AQuietAppIsNotRedrawn) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  test::TempDir dir;
  std::string shot = dir / "shot.png";
  setenv("TOLVARINE_SHOT", shot.c_str(), 1);
  setenv("TOLVARINE_SHOT_FRAMES", "60", 1);
  int draws[2] = {0, 0};
  for (bool quiet : {false, true}) {
    ShotApp app;
    app.quiet = quiet;
    ASSERT_TRUE(RunWindow({"窗口测试", 1180, 740, 1180, 740, true}, app).has_value());
    // The flag doubles as the index: the busy run is stored in draws[0] and the quiet one in
    // draws[1].
    draws[quiet] = app.draws;
  }
  unsetenv("TOLVARINE_SHOT");
  unsetenv("TOLVARINE_SHOT_FRAMES");
  // A second of ticks: the busy app draws at least every fourth tick, the quiet one only its
  // first frames (the window being shown) and the screenshot.
  EXPECT_GE(draws[0], 15);
  EXPECT_LE(draws[1], 6);
}

// Always resting: the loop sleeps through a few ticks at a time and runs them together.
class RestingApp : public App {
 public:
  // Reaching tick 10 releases the thread that presses the key. After Escape the app runs five more
  // ticks: pressed at tick 12, Update returns false at tick 17. If the key never arrives, tick 600
  // ends the run.
  bool Update(const Input& in) override {
    ++ticks;
    if (in.KeyPressed(Key::Escape)) escapeAt = ticks;
    if (ticks == 10) asleep.store(true);
    return ticks < (escapeAt ? escapeAt + 5 : 600);
  }
  void Draw(Canvas& c) override { c.FillRect(0, 0, 1180, 740, Color{250, 250, 251, 255}); }
  void RequestQuit() override {}
  bool WantsFrame() const override { return false; }
  bool Resting() const override { return true; }
  int ticks = 0, escapeAt = 0;
  // Atomic because the pressing thread polls it while the window loop runs; ticks and escapeAt are
  // read by the test only after RunWindow has returned.
  std::atomic<bool> asleep{false};
};

TEST(Window, ARestingAppStillGetsItsTicksAndTheInputThatWakesIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the window's GL driver threads are invisible to ThreadSanitizer";
#endif
  RestingApp app;
  // A key pressed from another thread while the loop sleeps between ticks.
  std::thread presser([&] {
    while (!app.asleep.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
    // SDL allows events to be pushed from any thread.
    SDL_PushEvent(&e);
  });
  Status st = RunWindow({"休眠测试", 1180, 740, 1180, 740, true}, app);
  // Joined before the assertions, since a failed one returns at once and destroying a thread that
  // is still joinable ends the process.
  presser.join();
  ASSERT_TRUE(st.has_value()) << st.error().text();
  // The key is pushed only after tick 10 has begun, so it cannot be seen earlier than tick 11.
  EXPECT_GT(app.escapeAt, 10);
  EXPECT_EQ(app.ticks, app.escapeAt + 5);
}

// Records what the scripted input delivered.
class ScriptedApp : public App {
 public:
  bool Update(const Input& in) override {
    // The position is taken on the press edge, so the scripted move has to have arrived by the
    // time the button goes down.
    if (in.ButtonPressed(MouseButton::Left)) presses.push_back({in.CursorX(), in.CursorY()});
    if (in.KeyPressed(Key::Escape)) ++escapes;
    return !quit_;
  }
  void Draw(Canvas& c) override { c.FillRect(0, 0, 1180, 740, Color{10, 200, 30, 255}); }
  void RequestQuit() override { quit_ = true; }
  // Quiet: a screenshot the script asks for is drawn all the same.
  bool WantsFrame() const override { return false; }
  std::vector<std::pair<int, int>> presses;
  int escapes = 0;

 private:
  bool quit_ = false;
};

TEST(Window, ScriptedInputGoesThroughTheEventQueue) {
  EXPECT_TRUE(InputScript::Parse("wait 2\nclick 1 2\nkey escape\nshot a.png\nquit # done\n"));
  for (const char* bad : {"jump 1 2", "click 1", "key f13", "wait -1", "shot"}) {
    Result<InputScript> s = InputScript::Parse(std::string("wait 1\n") + bad);
    ASSERT_FALSE(s) << bad;
    // rfind with position 0 matches only at the start, which makes this a prefix check.
    EXPECT_EQ(s.error().text().rfind("输入脚本第 2 行无法识别: ", 0), 0u) << s.error().text();
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
#ifdef __SANITIZE_THREAD__
  // Mesa's own threads behind the X window are not instrumented and show up as races.
  GTEST_SKIP() << "the window's GL driver threads are invisible to ThreadSanitizer";
#endif
  test::TempDir dir;
  std::string shot = dir / "scripted.png";
  // One click comes before the screenshot and one after it, which shows that the script carries on
  // past a shot and that the presses keep their order.
  test::WriteFile(dir / "script.txt", "wait 5\nclick 300 200\nkey escape\nwait 2\nshot " +
                                          shot + "\nclick 40 50\nquit\n");
  setenv("TOLVARINE_SCRIPT", (dir / "script.txt").c_str(), 1);
  ScriptedApp app;
  Status st = RunWindow({"脚本测试", 1180, 740, 1180, 740, true}, app);
  unsetenv("TOLVARINE_SCRIPT");
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(app.presses, (std::vector<std::pair<int, int>>{{300, 200}, {40, 50}}));
  EXPECT_EQ(app.escapes, 1);
  auto img = DecodeImageFile(shot);
  ASSERT_TRUE(img.has_value()) << img.error().text();
  // Green of the first pixel: Draw fills the frame with (10, 200, 30).
  EXPECT_EQ((*img)->rgba[1], 200);

  // A script that does not parse has to make RunWindow itself return an error.
  test::WriteFile(dir / "script.txt", "hop\n");
  setenv("TOLVARINE_SCRIPT", (dir / "script.txt").c_str(), 1);
  st = RunWindow({"脚本测试", 1180, 740, 1180, 740, true}, app);
  unsetenv("TOLVARINE_SCRIPT");
  EXPECT_FALSE(st.has_value());
}

}  // namespace
}  // namespace tv::platform
