// The 2D drawing surface the editor paints on: rectangles, lines, polylines, discs, images
// and text, all in logical pixels of the fixed screen. The window draws through SDL; tests
// draw into a RecordingCanvas and look at what was drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tv::platform {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct PointF {
  float x = 0, y = 0;
};

// A decoded picture, 8-bit RGBA rows without padding. Immutable once made; shared by the
// image caches and the canvases (the SDL canvas keeps a texture per image id).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint64_t id = 0;  // unique per decoded image, for texture caches
};
using ImagePtr = std::shared_ptr<const Image>;

// Per-channel multipliers applied to an image's colours (1 = unchanged).
struct ColorScale {
  float r = 1, g = 1, b = 1, a = 1;
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void FillRect(float x, float y, float w, float h, Color c) = 0;
  // Outline of width stroke_px centred on the rectangle's edges.
  virtual void StrokeRect(float x, float y, float w, float h, float stroke_px, Color c) = 0;
  virtual void Line(float x0, float y0, float x1, float y1, float width_px, Color c) = 0;
  // Joined segments through the points; antialiased edges when asked.
  virtual void Polyline(std::span<const PointF> points, float width_px, Color c,
                        bool antialias) = 0;
  virtual void Disc(float cx, float cy, float radius, Color c) = 0;
  virtual void StrokeCircle(float cx, float cy, float radius, float width_px, Color c) = 0;
  // The image with its top-left at (x, y), scaled, colours multiplied by the scale.
  virtual void DrawImage(const ImagePtr& image, float x, float y, float scale_x, float scale_y,
                         ColorScale tint) = 0;
  // UTF-8 text with the top-left of its line box at (x, y), em height size_px.
  virtual void Text(std::string_view text, float x, float y, float size_px, Color c) = 0;
};

}  // namespace tv::platform
