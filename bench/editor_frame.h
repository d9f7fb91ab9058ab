// One editor frame as the window loop runs it: the mouse moves (step picks where), Update,
// then Draw into a cleared canvas.
#pragma once

#include <benchmark/benchmark.h>

#include "editor/game.h"
#include "platform/fake_input.h"
#include "platform/recording_canvas.h"

inline void EditorFrame(tv::editor::Game& g, tv::platform::FakeInput& in,
                        tv::platform::RecordingCanvas& canvas, int step) {
  in.MoveTo(300 + step % 600, 200 + step % 400);
  g.Update(in);
  in.EndTick();
  canvas.Clear();
  g.Draw(canvas);
  benchmark::DoNotOptimize(canvas.ops().size());
}
