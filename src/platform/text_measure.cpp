#include "platform/text_measure.h"

#include <SDL2/SDL_ttf.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/text.h"
#include "platform/fonts.h"

namespace tv::platform {

namespace {

// A frame measures the same labels again and again, and the face's own glyph cache is small
// (Chinese glyphs would be loaded afresh each time): widths are kept by size and text.
constexpr size_t kMaxKeptWidths = 4096;

// Faces of the sizes asked for and the widths measured, both for the face source they were
// made from.
struct Measures {
  std::shared_ptr<const FaceSource> source;
  std::map<int, TTF_Font*> faces;
  std::unordered_map<std::string, double> widths;  // size, a separator, the text
  ~Measures() { reset(nullptr); }
  void reset(std::shared_ptr<const FaceSource> to) {
    for (auto& [size, font] : faces) {
      if (font) TTF_CloseFont(font);
    }
    faces.clear();
    widths.clear();
    source = std::move(to);
  }
  TTF_Font* face(int size) {
    auto it = faces.find(size);
    if (it != faces.end()) return it->second;
    SDL_RWops* rw = SDL_RWFromConstMem(source->bytes.data(), static_cast<int>(source->bytes.size()));
    TTF_Font* font = rw ? TTF_OpenFontIndexRW(rw, 1, size, 0) : nullptr;
    faces[size] = font;
    return font;
  }
};

std::mutex measuresMu;

}  // namespace

double TextWidth(std::string_view text, double size_px) {
  if (text.empty()) return 0;
  const double estimate = static_cast<double>(RuneCount(text)) * size_px;
  // The size the canvas draws at.
  int size = std::max(1, static_cast<int>(std::lround(size_px)));
  std::shared_ptr<const FaceSource> source = CurrentFaceSource();
  if (!source || !TTF_WasInit()) return estimate;
  static Measures m;
  std::lock_guard lock(measuresMu);
  if (source != m.source) m.reset(source);
  std::string key = std::to_string(size) + '\x1f' + std::string(text);
  if (auto it = m.widths.find(key); it != m.widths.end()) return it->second;
  TTF_Font* font = m.face(size);
  int w = 0, h = 0;
  double width = font && TTF_SizeUTF8(font, key.c_str() + key.find('\x1f') + 1, &w, &h) == 0
                     ? static_cast<double>(w)
                     : estimate;
  if (m.widths.size() >= kMaxKeptWidths) m.widths.clear();
  m.widths.emplace(std::move(key), width);
  return width;
}

}  // namespace tv::platform
