/*
 * Stores each canvas call as one DrawOp at the end of ops_ and draws nothing. The drawing methods
 * get their entry from add() and then fill the fields their shape uses, leaving the others at
 * their defaults. Nothing is dropped or clipped, so empty shapes are recorded too.
 */
#include "platform/recording_canvas.h"

namespace tv::platform {

// The reference points into a vector that may move when it grows, so callers finish with it before
// the next add().
DrawOp& RecordingCanvas::add(DrawKind kind, Color c) {
  DrawOp& op = ops_.emplace_back();
  op.kind = kind;
  op.color = c;
  return op;
}

void RecordingCanvas::FillRect(float x, float y, float w, float h, Color c) {
  DrawOp& op = add(DrawKind::FillRect, c);
  op.x = x, op.y = y, op.w = w, op.h = h;
}

void RecordingCanvas::StrokeRect(float x, float y, float w, float h, float stroke_px, Color c) {
  DrawOp& op = add(DrawKind::StrokeRect, c);
  op.x = x, op.y = y, op.w = w, op.h = h, op.width = stroke_px;
}

void RecordingCanvas::Line(float x0, float y0, float x1, float y1, float width_px, Color c) {
  DrawOp& op = add(DrawKind::Line, c);
  op.x = x0, op.y = y0, op.x2 = x1, op.y2 = y1, op.width = width_px;
}

// The points are copied because a span does not own them; the antialias flag is not recorded.
void RecordingCanvas::Polyline(std::span<const PointF> points, float width_px, Color c, bool) {
  DrawOp& op = add(DrawKind::Polyline, c);
  op.width = width_px;
  op.points.assign(points.begin(), points.end());
}

void RecordingCanvas::Disc(float cx, float cy, float radius, Color c) {
  DrawOp& op = add(DrawKind::Disc, c);
  op.x = cx, op.y = cy, op.w = radius;
}

void RecordingCanvas::StrokeCircle(float cx, float cy, float radius, float width_px, Color c) {
  DrawOp& op = add(DrawKind::StrokeCircle, c);
  op.x = cx, op.y = cy, op.w = radius, op.width = width_px;
}

void RecordingCanvas::DrawImage(const ImagePtr& image, float x, float y, float scale_x,
                                float scale_y, ColorScale tint) {
  DrawOp& op = add(DrawKind::Image, Color{});
  op.x = x, op.y = y;
  // Records the drawn size: an image 4 wide at scale 2 gives 8. A null image still leaves an
  // entry, with size 0.
  op.w = image ? image->width * scale_x : 0;
  op.h = image ? image->height * scale_y : 0;
  op.image = image;
  op.tint = tint;
}

void RecordingCanvas::Text(std::string_view text, float x, float y, float size_px, Color c) {
  DrawOp& op = add(DrawKind::Text, c);
  op.x = x, op.y = y, op.width = size_px;
  op.text = text;
}

// The pointers lead into ops_, so a further drawing call or Clear() can invalidate them.
std::vector<const DrawOp*> RecordingCanvas::TextsEqual(std::string_view s) const {
  std::vector<const DrawOp*> out;
  for (const DrawOp& op : ops_) {
    if (op.kind == DrawKind::Text && op.text == s) out.push_back(&op);
  }
  return out;
}

int RecordingCanvas::Count(DrawKind kind) const {
  int n = 0;
  for (const DrawOp& op : ops_) n += op.kind == kind;
  return n;
}

}  // namespace tv::platform
