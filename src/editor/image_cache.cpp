/*
 * Finds pictures by path or folder, releasing the lock to decode and taking it again to store. Two
 * threads missing the same path may therefore both decode it, and the later store replaces the
 * earlier. Portraits are loaded through the image cache, without holding both locks at once.
 */
#include "editor/image_cache.h"

#include <map>
#include <mutex>

#include "bank/art.h"
#include "platform/image.h"

namespace tv::editor {

namespace {

std::mutex imageCacheMu;
std::map<std::string, platform::ImagePtr> imageCache;
std::mutex portraitMu;
std::map<std::string, platform::ImagePtr> portraitCache;

}  // namespace

platform::ImagePtr LoadImageCached(const std::string& path) {
  if (path.empty()) return nullptr;
  {
    std::lock_guard lock(imageCacheMu);
    if (auto it = imageCache.find(path); it != imageCache.end()) return it->second;
  }
  // SDL_image reads BMP as well as PNG, JPEG and WebP.
  Result<platform::ImagePtr> decoded = platform::DecodeImageFile(path);
  // A failed decode becomes null and is stored like a picture.
  platform::ImagePtr image = decoded ? *decoded : nullptr;
  std::lock_guard lock(imageCacheMu);
  imageCache[path] = image;
  return image;
}

void ClearImageCache() {
  std::lock_guard lock(imageCacheMu);
  imageCache.clear();
}

platform::ImagePtr LoadPortrait(const std::string& dir) {
  if (dir.empty()) return nullptr;
  {
    std::lock_guard lock(portraitMu);
    if (auto it = portraitCache.find(dir); it != portraitCache.end()) return it->second;
  }
  platform::ImagePtr image = LoadImageCached(DetectBankArt(dir).Portrait);
  // Also reached when no portrait was detected, since an empty path loads as null.
  if (!image) image = LoadImageCached(findPortrait(dir));
  std::lock_guard lock(portraitMu);
  portraitCache[dir] = image;
  return image;
}

}  // namespace tv::editor
