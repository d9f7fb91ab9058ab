/*
 * Decodes picture files into tightly packed RGBA images with process-unique ids. The file is read
 * before the decode lock is taken, so only decoding and conversion are serialised, not disk
 * access.
 */
#include "platform/image.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/file_io.h"

namespace tv::platform {

namespace {
// Counting starts at 1, so MakeImage() does not hand out the 0 of a default Image.
std::atomic<uint64_t> nextImageId{1};
// SDL's surface conversion shares process-wide pixel-format state; decodes from several
// threads take turns.
std::mutex decodeMu;
}  // namespace

ImagePtr MakeImage(int width, int height, std::vector<uint8_t> rgba) {
  auto img = std::make_shared<Image>();
  img->width = width;
  img->height = height;
  img->rgba = std::move(rgba);
  img->id = nextImageId.fetch_add(1);
  return img;
}

Result<ImagePtr> DecodeImageFile(const std::string& path) {
  auto file = ReadFileBytes(path, kImageFileLimit);
  if (!file) return Error::Wrap("读取图片失败: ", file.error());
  std::lock_guard lock(decodeMu);
  SDL_RWops* rw = SDL_RWFromConstMem(file->data(), static_cast<int>(file->size()));
  SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!loaded) return Error(std::string("读取图片失败: ") + IMG_GetError());
  // RGBA32 names the byte order R, G, B, A in memory on either endianness.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) return Error(std::string("转换图片失败: ") + SDL_GetError());
  std::vector<uint8_t> bytes(static_cast<size_t>(rgba->w) * rgba->h * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < rgba->h; ++y) {
    // Rows are copied one by one because pitch may include padding: a width of 3 needs 12 bytes,
    // but the surface may step by 16.
    std::memcpy(bytes.data() + static_cast<size_t>(y) * rgba->w * 4,
                static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch,
                static_cast<size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  int w = rgba->w, h = rgba->h;
  SDL_FreeSurface(rgba);
  return MakeImage(w, h, std::move(bytes));
}

}  // namespace tv::platform
