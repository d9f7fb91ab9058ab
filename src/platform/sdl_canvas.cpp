/*
 * Turns canvas calls into SDL render calls. Rectangles go to the renderer directly; lines, discs
 * and rings first collect triangles in verts_ and indices_, which flush() submits and empties
 * before the method moves on. Text and images are drawn from cached textures that hold no tint, so
 * the colour is set again for each draw. face() links the text cache to the current face source
 * and drops it when that source changes.
 */
#include "platform/sdl_canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::platform {

namespace {

constexpr size_t kMaxCachedTexts = 2048;
constexpr size_t kMaxCachedImages = 64;

// Alpha is separate from the colour so that a feather's outer edge can be 0. The texture
// coordinates stay zero because the geometry is drawn without a texture.
SDL_Vertex vertex(float x, float y, Color c, uint8_t alpha) {
  return SDL_Vertex{SDL_FPoint{x, y}, SDL_Color{c.r, c.g, c.b, alpha}, SDL_FPoint{0, 0}};
}

// Radius 10 gives 40 segments; radius 2 is raised to 16 and radius 30 is cut to 96.
int circleSegments(float radius) { return std::clamp(static_cast<int>(radius * 4), 16, 96); }

}  // namespace

SdlCanvas::SdlCanvas(SDL_Renderer* renderer) : renderer_(renderer) {
  // Untextured geometry uses this mode as well, so without it the feathered edges would not fade.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// The textures belong to the renderer, which the canvas does not own: the canvas has to be
// destroyed while the renderer still exists.
SdlCanvas::~SdlCanvas() {
  dropTextCache();
  dropFaces();
  for (auto& [id, tex] : images_) SDL_DestroyTexture(tex);
}

void SdlCanvas::flush() {
  if (!indices_.empty()) {
    SDL_RenderGeometry(renderer_, nullptr, verts_.data(), static_cast<int>(verts_.size()),
                       indices_.data(), static_cast<int>(indices_.size()));
  }
  verts_.clear();
  indices_.clear();
}

void SdlCanvas::FillRect(float x, float y, float w, float h, Color c) {
  if (w <= 0 || h <= 0) return;
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  SDL_FRect r{x, y, w, h};
  SDL_RenderFillRectF(renderer_, &r);
}

void SdlCanvas::StrokeRect(float x, float y, float w, float h, float s, Color c) {
  // Whole-pixel offset so a 1-px outline at whole coordinates covers exactly one row.
  float hs = std::floor(s / 2);
  // With s = 1 the offset is 0 and the top edge is exactly row y; with s = 3 it starts one pixel
  // above. The sides begin below the top band and stop where the bottom one starts, so a
  // translucent colour is not blended twice at the corners.
  FillRect(x - hs, y - hs, w + s, s, c);
  FillRect(x - hs, y + h - hs, w + s, s, c);
  FillRect(x - hs, y - hs + s, s, h - s, c);
  FillRect(x + w - hs, y - hs + s, s, h - s, c);
}

// Appends one segment as a quad; with antialias, a one-pixel feather on both long sides.
void SdlCanvas::segment(PointF a, PointF b, float width_px, Color c, bool antialias) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::hypot(dx, dy);
  // A repeated point has no direction and would divide by zero below.
  if (len <= 0) return;
  float ux = -dy / len, uy = dx / len;  // unit normal
  // A width of 4 gives a solid half of 1.5 and a feather out to 2.5, so alpha is halfway down at
  // the true edge of 2. At width 1 the core is 0 and only the two feathers are drawn.
  float core = antialias ? std::max(width_px / 2 - 0.5f, 0.0f) : width_px / 2;
  auto quad = [&](float o0, float o1, uint8_t alpha0, uint8_t alpha1) {
    // Indices count from the vertices already waiting, which lets many segments share one batch.
    int base = static_cast<int>(verts_.size());
    verts_.push_back(vertex(a.x + ux * o0, a.y + uy * o0, c, alpha0));
    verts_.push_back(vertex(b.x + ux * o0, b.y + uy * o0, c, alpha0));
    verts_.push_back(vertex(b.x + ux * o1, b.y + uy * o1, c, alpha1));
    verts_.push_back(vertex(a.x + ux * o1, a.y + uy * o1, c, alpha1));
    for (int i : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + i);
  };
  if (core > 0) quad(-core, core, c.a, c.a);
  if (antialias) {
    quad(core, core + 1, c.a, 0);
    quad(-core, -core - 1, c.a, 0);
  }
}

void SdlCanvas::Line(float x0, float y0, float x1, float y1, float width_px, Color c) {
  segment({x0, y0}, {x1, y1}, width_px, c, false);
  flush();
}

void SdlCanvas::Polyline(std::span<const PointF> points, float width_px, Color c,
                         bool antialias) {
  // All segments go out in one draw call; fewer than two points draw nothing.
  for (size_t i = 1; i < points.size(); ++i) segment(points[i - 1], points[i], width_px, c, antialias);
  flush();
  // Round joints so thick bends have no notches.
  if (width_px >= 2) {
    // Only inner points get a disc, so the two ends stay flat.
    for (size_t i = 1; i + 1 < points.size(); ++i) Disc(points[i].x, points[i].y, width_px / 2, c);
  }
}

void SdlCanvas::Disc(float cx, float cy, float radius, Color c) {
  if (radius <= 0) return;
  int n = circleSegments(radius);
  // For radius 10 the colour is full up to 9.5 and fades to nothing at 10.5.
  float core = std::max(radius - 0.5f, 0.0f), outer = radius + 0.5f;
  int center = static_cast<int>(verts_.size());
  verts_.push_back(vertex(cx, cy, c, c.a));
  for (int i = 0; i < n; ++i) {
    float t = 2 * std::numbers::pi_v<float> * i / n;
    verts_.push_back(vertex(cx + core * std::cos(t), cy + core * std::sin(t), c, c.a));
    verts_.push_back(vertex(cx + outer * std::cos(t), cy + outer * std::sin(t), c, 0));
  }
  for (int i = 0; i < n; ++i) {
    int in0 = center + 1 + 2 * i, out0 = in0 + 1;
    // The modulo joins the last step to the first: with 16 segments, step 15 shares its far side
    // with step 0.
    int in1 = center + 1 + 2 * ((i + 1) % n), out1 = in1 + 1;
    // One wedge of the solid core, then two triangles for the piece of feather outside it.
    for (int k : {center, in0, in1, in0, out0, out1, in0, out1, in1}) indices_.push_back(k);
  }
  flush();
}

void SdlCanvas::StrokeCircle(float cx, float cy, float radius, float width_px, Color c) {
  int n = circleSegments(radius);
  // When the stroke is wider than the diameter the inner radius stops at 0 and the ring becomes a
  // filled disc.
  float r0 = std::max(radius - width_px / 2, 0.0f), r1 = radius + width_px / 2;
  int base = static_cast<int>(verts_.size());
  for (int i = 0; i < n; ++i) {
    float t = 2 * std::numbers::pi_v<float> * i / n;
    verts_.push_back(vertex(cx + r0 * std::cos(t), cy + r0 * std::sin(t), c, c.a));
    verts_.push_back(vertex(cx + r1 * std::cos(t), cy + r1 * std::sin(t), c, c.a));
  }
  for (int i = 0; i < n; ++i) {
    int a0 = base + 2 * i, a1 = a0 + 1, b0 = base + 2 * ((i + 1) % n), b1 = b0 + 1;
    for (int k : {a0, a1, b1, a0, b1, b0}) indices_.push_back(k);
  }
  flush();
}

void SdlCanvas::DrawImage(const ImagePtr& image, float x, float y, float scale_x, float scale_y,
                          ColorScale tint) {
  if (!image || image->width <= 0 || image->height <= 0) return;
  // Only the id is looked up, so changed pixels under a known id would not be uploaded again.
  auto it = images_.find(image->id);
  if (it == images_.end()) {
    if (images_.size() >= kMaxCachedImages) {
      for (auto& [id, tex] : images_) SDL_DestroyTexture(tex);
      images_.clear();
    }
    SDL_Texture* tex = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32,
                                         SDL_TEXTUREACCESS_STATIC, image->width, image->height);
    // A failure is not cached; the next draw of this image tries again.
    if (!tex) return;
    SDL_UpdateTexture(tex, nullptr, image->rgba.data(), image->width * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    it = images_.emplace(image->id, tex).first;
  }
  auto channel = [](float f) { return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255); };
  // The tint stays on the shared texture, so it is set before each copy, even for plain white.
  SDL_SetTextureColorMod(it->second, channel(tint.r), channel(tint.g), channel(tint.b));
  SDL_SetTextureAlphaMod(it->second, channel(tint.a));
  SDL_FRect dst{x, y, image->width * scale_x, image->height * scale_y};
  SDL_RenderCopyF(renderer_, it->second, nullptr, &dst);
}

TTF_Font* SdlCanvas::face(int size_px) {
  std::shared_ptr<const FaceSource> source = CurrentFaceSource();
  if (source != source_) {
    // Cached text was drawn with the old faces, and those faces read the bytes owned by source_,
    // so both go before source_ is replaced.
    dropTextCache();
    dropFaces();
    source_ = source;
  }
  if (!source_) return nullptr;
  auto it = faces_.find(size_px);
  if (it != faces_.end()) return it->second;
  SDL_RWops* rw =
      SDL_RWFromConstMem(source_->bytes.data(), static_cast<int>(source_->bytes.size()));
  // The 1 hands rw to the font, which closes it.
  TTF_Font* font = rw ? TTF_OpenFontIndexRW(rw, 1, size_px, 0) : nullptr;
  // A null is stored too, so a size that fails to open is not tried again on each draw.
  faces_[size_px] = font;
  return font;
}

void SdlCanvas::Text(std::string_view text, float x, float y, float size_px, Color c) {
  if (text.empty()) return;
  int size = std::max(1, static_cast<int>(std::lround(size_px)));
  // Has to come before the lookup in texts_, since a changed source empties that map.
  TTF_Font* font = face(size);
  if (!font) return;
  // The separator keeps size 1 with text "2a" apart from size 12 with text "a".
  std::string key = std::to_string(size) + '\x1f' + std::string(text);
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    if (texts_.size() >= kMaxCachedTexts) dropTextCache();
    std::string owned(text);
    // Rendered in white so that one texture serves all colours through the colour mod below.
    SDL_Surface* surf = TTF_RenderUTF8_Blended(font, owned.c_str(), SDL_Color{255, 255, 255, 255});
    TextTexture tt;
    if (surf) {
      tt.texture = SDL_CreateTextureFromSurface(renderer_, surf);
      tt.w = surf->w;
      tt.h = surf->h;
      SDL_FreeSurface(surf);
      if (tt.texture) SDL_SetTextureBlendMode(tt.texture, SDL_BLENDMODE_BLEND);
    }
    // A failed rendering is kept with a null texture, so it is skipped from then on.
    it = texts_.emplace(std::move(key), tt).first;
  }
  const TextTexture& tt = it->second;
  if (!tt.texture) return;
  SDL_SetTextureColorMod(tt.texture, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(tt.texture, c.a);
  SDL_FRect dst{x, y, static_cast<float>(tt.w), static_cast<float>(tt.h)};
  SDL_RenderCopyF(renderer_, tt.texture, nullptr, &dst);
}

void SdlCanvas::dropTextCache() {
  for (auto& [key, tt] : texts_) {
    if (tt.texture) SDL_DestroyTexture(tt.texture);
  }
  texts_.clear();
}

void SdlCanvas::dropFaces() {
  for (auto& [size, font] : faces_) {
    if (font) TTF_CloseFont(font);
  }
  faces_.clear();
}

}  // namespace tv::platform
