// The inspector panel left of the roll: the singer, phonemizer and engine indicators and one
// slider per voice parameter. Slider changes are live for every engine and not undoable.
#include <algorithm>
#include <fmt/format.h>

#include "bank/active_bank.h"
#include "core/text.h"
#include "editor/controls.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"
#include "render/params.h"

namespace tv::editor {

namespace {

constexpr Color kSliderTrack{224, 228, 234, 255};

// Top of parameter i's label row; the groups are set apart by their headings.
double paramRowY(size_t i) { return 312.0 + 32.0 * static_cast<double>(i) + (i >= 4 ? 18 : 0) + (i >= 8 ? 18 : 0); }


}  // namespace

void Game::drawInspector(platform::Canvas& screen) const {
  fillRect(screen, {0, 136, 204, 558}, colPanel);
  drawLine(screen, 204, 136, 204, 694, 1, colLine);
  txt(screen, "歌手名称", colDim, 14, 150, 9);
  std::string singer = currentSingerName();
  txt(screen, singer.empty() ? std::string("（未加载）") : ellipsize(singer, 12, 11), colText, 14,
      164, 13);
  // Any other kind, including an empty one, shows the UTAU and WORLD labels.
  bool ds = activeKind == "DiffSinger";
  txt(screen, "音素器", colDim, 14, 186, 9);
  drawDropdown(*this, screen, ds ? "(DiffSinger) ZH" : "(UTAU) JA VCV", {14, 200, 176, 24});
  txt(screen, "渲染引擎", colDim, 14, 230, 9);
  drawDropdown(*this, screen, ds ? "DiffSinger" : "WORLD", {14, 244, 176, 24});
  txt(screen, "音符编辑", colText, 14, 274, 11);
  // Each heading sits 16 above its group's first row: paramRowY gives 312, 458 and 604 for indices
  // 0, 4 and 8.
  txt(screen, "颤音", colDim, 14, 296, 9);
  txt(screen, "音高过渡", colDim, 14, 442, 9);
  txt(screen, "音色", colDim, 14, 588, 9);
  for (size_t i = 0; i < VoiceParamMeta.size(); ++i) {
    const ParamMeta& meta = VoiceParamMeta[i];
    double y = paramRowY(i), v = curParams().Get(meta.Key);
    txt(screen, meta.Label, colDim, 14, y, 9);
    std::string value = meta.Format(v);
    // Right-aligned to 190, where the track starting at 72 with width 118 ends.
    txt(screen, value, colText, 190 - platform::TextWidth(value, 9), y - 1, 9);
    fillRect(screen, {72, y + 21, 118, 4}, kSliderTrack);
    // An empty range would divide by zero, so it shows as 0. Values outside the range stop at the
    // track's ends; halfway, the fill is 59 wide and the knob sits at 131.
    double p = meta.Max > meta.Min ? std::clamp((v - meta.Min) / (meta.Max - meta.Min), 0.0, 1.0) : 0;
    fillRect(screen, {72, y + 21, 118 * p, 4}, colAccent);
    screen.Disc(static_cast<float>(72 + 118 * p), static_cast<float>(y + 23), 5, colAccent);
  }
  btnPlain(*this, screen, "编辑音符", false, {14, 638, 176, 30});
}

// Returns true only when the press lands on a parameter row, which then becomes the dragged one
// and takes its value from the mouse at once.
bool Game::handleInspector(int mx, int my) {
  if (mx > 204) return false;
  for (size_t i = 0; i < VoiceParamMeta.size(); ++i) {
    double y = paramRowY(i);
    // The bands are 42 high but rows within a group are 32 apart, so they overlap and the lower
    // index wins: my = 340 belongs to row 0, though row 1 starts at 338.
    if (my >= y - 6 && my <= y + 36) {
      dragParam = static_cast<int>(i);
      applyParamFromMouse(dragParam, mx);
      return true;
    }
  }
  return false;
}

void Game::applyParamFromMouse(int index, int mx) {
  if (index < 0 || index >= static_cast<int>(VoiceParamMeta.size())) return;
  const ParamMeta& meta = VoiceParamMeta[static_cast<size_t>(index)];
  // Inverse of the drawing above, so 72 and 118 must match the track there. mx = 131 gives 0.5,
  // and a mouse beyond either end gives that end's value.
  curParams().Set(meta.Key, meta.ValueAt(std::clamp((mx - 72) / 118.0, 0.0, 1.0)));
  dirtyAt = now();
}

}  // namespace tv::editor
