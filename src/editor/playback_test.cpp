/*
 * Drives playback through the editor as a user would: Space starts a background render, ticks
 * collect its result, and Space again stops the sound. One test opens an audio context on a dummy
 * driver; the other covers an empty song and an absent device. Both depend on the process-wide
 * audioCx, so the first must clear it before the second runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "editor/playback.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

// Ticks until the playback render has come back (or a generous deadline passes).
void waitForRender(EditorDriver& d) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (d.game().rendering && std::chrono::steady_clock::now() < deadline) {
    d.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(Playback, SpaceRendersThenPlaysAndSpaceStops) {
  // Has to be set before the context is opened, so that the test needs no sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto cx = platform::AudioContext::Open(kOutputRateHz);
  ASSERT_TRUE(cx.has_value()) << cx.error().text();
  audioCx = *cx;
  EditorDriver d;
  d.key(Key::Space);
  EXPECT_TRUE(d.game().rendering);
  d.game().Play();  // a second request while rendering changes nothing
  waitForRender(d);
  EXPECT_FALSE(d.game().rendering);
  ASSERT_TRUE(d.game().playing);
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(d.game().playStart, d.game().now());
  d.key(Key::Space);
  EXPECT_FALSE(d.game().playing);
  EXPECT_FALSE(player);
  // The other test asserts that audioCx is empty.
  audioCx.reset();
}

TEST(Playback, NothingToPlayOrNoDevice) {
  EditorDriver d;
  d.notes().clear();
  d.key(Key::Space);
  EXPECT_FALSE(d.game().rendering);

  EditorDriver withNotes;
  ASSERT_FALSE(audioCx);
  withNotes.key(Key::Space);
  EXPECT_TRUE(withNotes.game().rendering);
  waitForRender(withNotes);
  EXPECT_FALSE(withNotes.game().rendering);
  EXPECT_FALSE(withNotes.game().playing);  // without an audio device nothing plays
}

}  // namespace
}  // namespace tv::editor::test
