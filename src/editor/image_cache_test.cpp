/*
 * Checks the picture caches against real files written to a temporary folder. The caches outlive
 * each test, so the tests use their own folders and clear the image cache where a fresh decode
 * matters.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "editor/image_cache.h"
#include "support/temp_dir.h"

namespace tv::editor {
namespace {

// Creates the parent folders too, which is how the portrait test gets its bank folder. A failed
// ASSERT here leaves only this helper, not the calling test.
void writePng(const std::string& path, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 100, 50, 255));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
  SDL_FreeSurface(s);
}

void writeBmp(const std::string& path, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 1, 2, 3));
  ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
  SDL_FreeSurface(s);
}

TEST(ImageCache, FailuresStayCachedUntilCleared) {
  test::TempDir dir;
  std::string path = dir / "later.png";
  EXPECT_EQ(LoadImageCached(""), nullptr);
  EXPECT_EQ(LoadImageCached(path), nullptr);
  // The file now exists, so the next null can only come from the cache.
  writePng(path, 4, 3);
  EXPECT_EQ(LoadImageCached(path), nullptr);  // the miss is remembered
  ClearImageCache();
  platform::ImagePtr img = LoadImageCached(path);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(LoadImageCached(path), img);  // the same image, not a new decode

  std::string bmp = dir / "icon.bmp";
  writeBmp(bmp, 5, 2);
  ASSERT_NE(LoadImageCached(bmp), nullptr);
  EXPECT_EQ(LoadImageCached(bmp)->width, 5);
  test::WriteFile(dir / "broken.png", "not a picture");
  EXPECT_EQ(LoadImageCached(dir / "broken.png"), nullptr);
}

TEST(ImageCache, PortraitOfABankFolderIsKeptOnceFound) {
  test::TempDir dir;
  std::string bank = dir / "bank";
  writePng(bank + "/icon.png", 10, 10);
  writePng(bank + "/stand.png", 60, 200);
  test::WriteFile(bank + "/character.txt", "name=测试\nimage=icon.png\n");
  platform::ImagePtr p = LoadPortrait(bank);
  ASSERT_NE(p, nullptr);
  // The height tells the pictures apart: stand.png is 200 high, while the icon named in
  // character.txt is 10.
  EXPECT_EQ(p->height, 200);
  std::filesystem::remove(bank + "/stand.png");
  // With the file deleted and the image cache emptied, only the portrait cache can still return
  // the same pointer.
  ClearImageCache();
  EXPECT_EQ(LoadPortrait(bank), p);
  EXPECT_EQ(LoadPortrait(""), nullptr);
  EXPECT_EQ(LoadPortrait(dir / "nothing-here"), nullptr);
}

TEST(ImageCache, ConcurrentLoadsAgree) {
  test::TempDir dir;
  std::string path = dir / "a.png";
  writePng(path, 8, 8);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own slot and the vector never
  // reallocates under them.
  std::vector<platform::ImagePtr> got(8);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = LoadImageCached(path); });
  }
  for (auto& t : threads) t.join();
  // Pointers are not compared, because threads that miss together may each decode their own image.
  for (const auto& img : got) {
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 8);
  }
}

}  // namespace
}  // namespace tv::editor
