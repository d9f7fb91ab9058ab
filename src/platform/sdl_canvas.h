// The canvas over an SDL renderer. Thick lines, polylines, discs and rings are triangles
// (SDL_RenderGeometry); antialiased edges get a one-pixel feather that fades to transparent.
// Text textures and image textures are cached by content; the caches are emptied wholesale
// when they grow large. Runs on the window thread only.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/canvas.h"
#include "platform/fonts.h"

namespace tv::platform {

class SdlCanvas : public Canvas {
 public:
  explicit SdlCanvas(SDL_Renderer* renderer);
  ~SdlCanvas() override;
  SdlCanvas(const SdlCanvas&) = delete;
  SdlCanvas& operator=(const SdlCanvas&) = delete;

  void FillRect(float x, float y, float w, float h, Color c) override;
  void StrokeRect(float x, float y, float w, float h, float stroke_px, Color c) override;
  void Line(float x0, float y0, float x1, float y1, float width_px, Color c) override;
  void Polyline(std::span<const PointF> points, float width_px, Color c, bool antialias) override;
  void Disc(float cx, float cy, float radius, Color c) override;
  void StrokeCircle(float cx, float cy, float radius, float width_px, Color c) override;
  void DrawImage(const ImagePtr& image, float x, float y, float scale_x, float scale_y,
                 ColorScale tint) override;
  void Text(std::string_view text, float x, float y, float size_px, Color c) override;

 private:
  struct TextTexture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
  };
  void segment(PointF a, PointF b, float width_px, Color c, bool antialias);
  void flush();
  TTF_Font* face(int size_px);
  void dropTextCache();
  void dropFaces();

  SDL_Renderer* renderer_;
  std::vector<SDL_Vertex> verts_;
  std::vector<int> indices_;
  std::shared_ptr<const FaceSource> source_;  // the source the faces were made from
  std::map<int, TTF_Font*> faces_;
  std::unordered_map<std::string, TextTexture> texts_;
  std::unordered_map<uint64_t, SDL_Texture*> images_;
};

}  // namespace tv::platform
