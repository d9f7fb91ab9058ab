// The settings page: three switches (portrait, AI assist, fast render), the bank and export
// folders with their folder dialogs, and the per-track export switch. Every change is saved at
// once.
#include <atomic>

#include "editor/game.h"
#include "editor/palette.h"
#include "editor/widgets.h"

namespace tv::editor {

namespace {

// The switch itself and the wider strip with its title and description; a click on either flips
// the setting.
struct settingRow {
  Rect toggle, row;
};
// Fixed page coordinates, shared by drawing and click handling. Moving a control here moves its
// picture and its click area together; changing a number in only one of those functions would
// separate them.
struct settingsLayout {
  settingRow portrait{{524, 132, 84, 30}, {60, 124, 560, 46}};
  settingRow aiAssist{{524, 186, 84, 30}, {60, 178, 560, 46}};
  settingRow fastRender{{524, 240, 84, 30}, {60, 232, 560, 46}};
  Rect bankBrowse{530, 344, 84, 32};
  Rect expBrowse{530, 398, 84, 32};
  Vec2 bankRow{170, 349};
  Vec2 expRow{170, 403};
  settingRow exportTracks{{524, 450, 84, 30}, {60, 442, 560, 46}};
  // Heights of the two section headings: the editing switches first, the folders second.
  double sectionY[2] = {96, 310};
};
settingsLayout settingsRect() { return {}; }

void drawToggleRow(Canvas& c, const settingRow& r, std::string_view title, std::string_view desc,
                   bool on) {
  drawText(c, title, colText, r.row.x, r.row.y + 2, 15);
  drawText(c, desc, colDim, r.row.x, r.row.y + 24, 11);
  const Rect& t = r.toggle;
  fillRect(c, t.x, t.y, t.w, t.h, on ? colAccent : colBtn);
  // The knob sits 20 px from one end: with a switch at x 524 and 84 wide, its centre is 544 when
  // off and 588 when on.
  double knobX = on ? t.x + t.w - 20 : t.x + 20;
  c.Disc(static_cast<float>(knobX), static_cast<float>(t.y + t.h / 2), 12, colPanel);
  // Off, the light switch and its knob need edges to stand out from the page.
  if (!on) {
    strokeRect(c, t.x, t.y, t.w, t.h, 1, colLine);
    c.StrokeCircle(static_cast<float>(knobX), static_cast<float>(t.y + t.h / 2), 12, 1, colLine);
  }
}

bool onRow(int mx, int my, const settingRow& r) {
  return inside(mx, my, r.toggle) || inside(mx, my, r.row);
}

// Returns the new value, so the caller can report it without reading the flag again.
bool flip(std::atomic<bool>& flag) {
  bool now = !flag.load();
  flag = now;
  return now;
}

}  // namespace

void Game::drawSettingPage(Canvas& screen) const {
  settingsLayout l = settingsRect();
  drawSubHeader(screen, "设置", "显示、性能与目录", lastMouse);
  drawText(screen, "编辑", colDim, 60, l.sectionY[0], 13);
  // Without loaded settings the page shows the defaults. They need a named local, since s is a
  // reference that is read until the end of the function.
  Settings fallback = DefaultSettings();
  const Settings& s = settings ? *settings : fallback;
  drawToggleRow(screen, l.portrait, "显示立绘", "制作时在编曲界面显示歌姬立绘", s.ShowPortrait);
  drawToggleRow(screen, l.aiAssist, "AI 辅助", "开启后在编辑页显示录制 / 生成音高 / 语音识别工具",
                s.UseAIAssist);
  drawToggleRow(screen, l.fastRender, "加速渲染",
                "最大化复用缓存：空闲预热 + 整曲缓存，重复播放几乎瞬间", s.FastRender);

  drawText(screen, "目录", colDim, 60, l.sectionY[1], 13);
  drawText(screen, "声库目录", colText, 60, l.bankRow.y - 2, 13);
  drawText(screen, ellipsize(s.VoicebankDir.get(), 40, 39), colDim, l.bankRow.x, l.bankRow.y, 13);
  btnPlain(*this, screen, "浏览", false, l.bankBrowse);
  drawText(screen, "导出目录", colText, 60, l.expRow.y - 2, 13);
  drawText(screen, ellipsize(s.ExportDir.get(), 40, 39), colDim, l.expRow.x, l.expRow.y, 13);
  btnPlain(*this, screen, "浏览", false, l.expBrowse);
  drawToggleRow(screen, l.exportTracks, "分轨导出", "导出时为每条音轨另存一个 WAV（含音量与声像）",
                s.ExportTracks);

  drawText(screen, "Tolvarine 汐鐘 v0.4 · 引擎 WORLD / DiffSinger", colDim, 60, 694, 10);
}

void Game::handleSettingPage(int mx, int my) {
  settingsLayout l = settingsRect();
  // Tested before the settings check below, so the page can be left even when no settings are
  // loaded.
  if (my < 56 && onSubHeaderBack(mx, my)) {
    page = 0;
    return;
  }
  // From here on everything needs the settings; without them the folder buttons do nothing either.
  if (!settings) return;
  // One chain, so a click acts on at most one control. The flag is flipped before Save, which
  // therefore writes the new value.
  if (onRow(mx, my, l.portrait)) {
    flip(settings->ShowPortrait);
    (void)settings->Save();
  } else if (onRow(mx, my, l.aiAssist)) {
    flip(settings->UseAIAssist);
    (void)settings->Save();
  } else if (onRow(mx, my, l.fastRender)) {
    bool on = flip(settings->FastRender);
    (void)settings->Save();
    // Unlike the first two switches, this one and the track export also announce their new state.
    setNotice(std::string("加速渲染：") + (on ? "开" : "关"));
  } else if (onRow(mx, my, l.exportTracks)) {
    bool on = flip(settings->ExportTracks);
    (void)settings->Save();
    setNotice(std::string("分轨导出：") + (on ? "开" : "关"));
  } else if (inside(mx, my, l.bankBrowse)) {
    // Passes on only which folder is wanted; nothing is changed or saved at this point.
    pickDirFor("voicebank");
  } else if (inside(mx, my, l.expBrowse)) {
    pickDirFor("export");
  }
}

}  // namespace tv::editor
