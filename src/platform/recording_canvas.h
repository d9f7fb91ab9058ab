// A canvas that only records its calls, so headless tests can check what a frame drew.
#pragma once

#include <string>
#include <vector>

#include "platform/canvas.h"

namespace tv::platform {

enum class DrawKind { FillRect, StrokeRect, Line, Polyline, Disc, StrokeCircle, Image, Text };

struct DrawOp {
  DrawKind kind = DrawKind::FillRect;
  float x = 0, y = 0, w = 0, h = 0;  // rectangles; lines use (x, y) → (x2, y2); discs (x, y, r=w)
  float x2 = 0, y2 = 0;
  float width = 0;  // stroke or line width; text size
  Color color;
  std::string text;
  std::vector<PointF> points;
  ImagePtr image;
  ColorScale tint;
};

class RecordingCanvas : public Canvas {
 public:
  void FillRect(float x, float y, float w, float h, Color c) override;
  void StrokeRect(float x, float y, float w, float h, float stroke_px, Color c) override;
  void Line(float x0, float y0, float x1, float y1, float width_px, Color c) override;
  void Polyline(std::span<const PointF> points, float width_px, Color c, bool antialias) override;
  void Disc(float cx, float cy, float radius, Color c) override;
  void StrokeCircle(float cx, float cy, float radius, float width_px, Color c) override;
  void DrawImage(const ImagePtr& image, float x, float y, float scale_x, float scale_y,
                 ColorScale tint) override;
  void Text(std::string_view text, float x, float y, float size_px, Color c) override;

  const std::vector<DrawOp>& ops() const { return ops_; }
  void Clear() { ops_.clear(); }
  // Text ops whose text equals s, in drawing order.
  std::vector<const DrawOp*> TextsEqual(std::string_view s) const;
  // Index of the first op of this kind whose fields satisfy pred, or -1.
  template <typename Pred>
  int Find(DrawKind kind, Pred pred) const {
    for (size_t i = 0; i < ops_.size(); ++i) {
      if (ops_[i].kind == kind && pred(ops_[i])) return static_cast<int>(i);
    }
    return -1;
  }
  int Count(DrawKind kind) const;

 private:
  DrawOp& add(DrawKind kind, Color c);
  std::vector<DrawOp> ops_;
};

}  // namespace tv::platform
