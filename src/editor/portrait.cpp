// The singer's standing portrait in the roll's bottom-right corner, slightly faded, over the
// notes and under the pop-ups.
#include "bank/active_bank.h"
#include "editor/game.h"
#include "editor/image_cache.h"
#include "editor/widgets.h"

namespace tv::editor {

void Game::drawPortrait(Canvas& screen) const {
  if (!settings || !settings->ShowPortrait) return;
  platform::ImagePtr image = LoadPortrait(currentSingerDir());
  if (!image || image->width <= 0 || image->height <= 0) return;
  double s = 310.8 / image->height;
  if (s * image->width > 354) s = 354.0 / image->width;
  double x = kScreenW - 16 - image->width * s, y = 706 - 16 - image->height * s;
  screen.DrawImage(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(s),
                   static_cast<float>(s), {0.85f, 0.85f, 0.85f, 0.85f});
}

}  // namespace tv::editor
