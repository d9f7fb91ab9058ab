// Lyric editing: the small lyric box opened on a note, and filling the active track's notes
// one character each from recognised text.
#include <algorithm>
#include <fmt/format.h>

#include "core/text.h"
#include "editor/game.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

using platform::Key;
using platform::MouseButton;

namespace {

constexpr size_t kLyricBoxMaxChars = 24;
constexpr size_t kNoticeTextChars = 24;

// Spacing and punctuation dropped from recognised text before it becomes lyrics.
bool droppedFromLyrics(char32_t c) {
  // The numbers are Unicode code points: tab, line breaks and space, then ASCII marks, then the
  // dash, ellipsis and full-width marks. Anything not listed, such as a hyphen or an apostrophe,
  // stays and uses up a note.
  switch (c) {
    case 9: case 10: case 13: case 32:
    case 33: case 44: case 46: case 58: case 59: case 63:
    case 8212: case 8230: case 12289: case 12290:
    case 65281: case 65292: case 65306: case 65307: case 65311:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works on a copy in lyricBuf, so the note keeps its old lyric until lyricBoxInput commits.
void Game::beginLyricEdit(int i) {
  if (!isNote(i)) return;
  editingLyric = true;
  lyricNote = i;
  lyricBuf = proj.Notes[static_cast<size_t>(i)].Lyric;
  dragMode = 0;
  playing = false;  // the play head stops; the player keeps sounding
}

// Worked out afresh from the note and the scroll position on each call, so drawing and hit testing
// agree. Without a valid note the rectangle is empty, which drawLyricEditor takes as nothing to
// draw.
Rect Game::lyricBoxRect() const {
  if (!isNote(lyricNote)) return {};
  const Note& n = proj.Notes[static_cast<size_t>(lyricNote)];
  double x = beatToX(n.Beat);
  if (x + 150 > 1170) x = 1020;
  if (x < 250) x = 254;
  double y0 = pitchToY(static_cast<double>(n.Pitch));
  // The box goes 24 below the note's top, or 46 above it when its bottom would pass 700, that is
  // when y0 is over 636.
  double y = y0 + 18 + 6;
  if (y0 + 18 + 6 + 40 > 700) y = y0 - 40 - 6;
  return {x, y, 150, 40};
}

void Game::lyricBoxInput(int mx, int my) {
  for (char32_t c : in->Typed()) {
    // The limit counts characters, not bytes, so 24 Chinese characters fit as well as 24 letters.
    if (c >= 32 && c != 127 && RuneCount(lyricBuf) < kLyricBoxMaxChars) lyricBuf += EncodeUtf8(c);
  }
  if (in->KeyPressed(Key::Backspace)) popLastRune(lyricBuf);
  // The note is looked up again because lyricNote is only an index. No history is pushed, so a
  // commit adds no undo step.
  auto commit = [&] {
    if (isNote(lyricNote)) {
      proj.Notes[static_cast<size_t>(lyricNote)].Lyric = lyricBuf;
      dirtyAt = now();
    }
    editingLyric = false;
  };
  if (in->KeyPressed(Key::Enter)) commit();
  if (in->KeyPressed(Key::Escape)) editingLyric = false;
  // Testing editingLyric again keeps a click in the same tick as Escape from committing the
  // cancelled text.
  if (editingLyric && in->ButtonPressed(MouseButton::Left) && frames > kStartGuardTicks) {
    Rect r = lyricBoxRect();
    bool inside = mx >= r.x && mx <= r.x + r.w && my >= r.y && my <= r.y + r.h;
    if (!inside) commit();
  }
}

void Game::drawLyricEditor(platform::Canvas& screen) const {
  Rect r = lyricBoxRect();
  if (r.w == 0) return;
  auto f = [](double v) { return static_cast<float>(v); };
  screen.FillRect(f(r.x + 3), f(r.y + 3), f(r.w), f(r.h), Color{0, 0, 0, 40});
  screen.FillRect(f(r.x), f(r.y), f(r.w), f(r.h), colPanel);
  screen.StrokeRect(f(r.x), f(r.y), f(r.w), f(r.h), 1, colAccent);
  txt(screen, "改歌词 (回车确认)", colDim, r.x + 10, r.y + 5, 9);
  txt(screen, lyricBuf.empty() ? std::string("（空）") : lyricBuf, colText, r.x + 10, r.y + 20, 15);
  if ((frames / 30) % 2 == 0) {
    // Measured from lyricBuf, not the placeholder, so an empty box has its caret at the left.
    double cx = r.x + 10 + platform::TextWidth(lyricBuf, 15) + 1;
    screen.FillRect(f(cx), f(r.y + 18), 2, 22, colAccent);
  }
}

void Game::applyLyrics(std::string_view text) {
  std::vector<char32_t> chars = DecodeUtf8(text);
  std::erase_if(chars, droppedFromLyrics);
  std::string remaining = EncodeUtf8(chars);
  if (chars.empty()) {
    setNotice("没有识别到歌词");
    return;
  }
  if (proj.Notes.empty()) {
    setNotice(fmt::format("识别到「{}」，但当前音轨没有音符", remaining));
    return;
  }
  // Pushed only after both early returns, so a call that changes nothing leaves no undo step.
  pushHistory();
  // The shorter side decides: four characters on five notes leave the fifth lyric alone, and seven
  // characters on five notes lose the last two.
  size_t filled = std::min(proj.Notes.size(), chars.size());
  for (size_t i = 0; i < filled; ++i) proj.Notes[i].Lyric = EncodeUtf8(chars[i]);
  dirtyAt = now();
  setNotice(fmt::format("识别到「{}」，已填入 {} 个音符",
                        ellipsize(remaining, kNoticeTextChars, kNoticeTextChars), filled));
}

}  // namespace tv::editor
