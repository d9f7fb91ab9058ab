// The singer page: the current singer, the installed singers as cards (make current, remove
// after a confirmation) and "+ 添加歌姬", which installs a folder chosen in a dialog.
#include <fmt/format.h>

#include <algorithm>

#include "bank/active_bank.h"
#include "bank/install.h"
#include "core/shell.h"
#include "editor/game.h"
#include "editor/image_cache.h"
#include "editor/job_runner.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

namespace {

// The drawing loop and the press handler both stop at this count, so a card that isn't drawn can't
// be pressed. Further banks still count in the heading.
constexpr size_t kMaxCards = 8;
constexpr Color kCurrentBox{246, 249, 255, 255};
constexpr Color kDsTag{20, 20, 24, 255};
constexpr Color kUtauTag{238, 239, 241, 255};

// Two columns 306 apart and rows 112 apart: card 3 lands at x 598, y 300.
Rect singerCardRect(int i) { return {292 + (i % 2) * 306.0, 188 + (i / 2) * 112.0, 290, 96}; }
// Must match the button rectangle in drawSingerPage: 792 + 96 = 888 and 122 + 30 = 152.
bool onAddSinger(int mx, int my) { return mx >= 792 && mx <= 888 && my >= 122 && my <= 152; }

}  // namespace

// Loads before it changes anything, so a false return leaves the active bank, the kind and the
// settings as they were. Without settings the switch still happens but isn't stored.
bool Game::useUtauBank(const std::string& dir) {
  Result<std::shared_ptr<Voicebank>> bank = LoadVoicebank(dir);
  if (!bank) return false;
  SetActiveBank(*bank);
  activeKind = "UTAU";
  if (settings) {
    settings->Engine = "world";
    settings->Singer = dir;  // new projects start with it, also after a restart
    (void)settings->Save();
  }
  return true;
}

void Game::rescanBanks() {
  std::string root = settings ? settings->VoicebankDir.get() : "";
  // Replaces the whole list, so an index or reference into the old one must not be kept across
  // this call.
  banks = ScanVoicebanksIn(root.empty() ? "voicebanks" : root);
}

void Game::drawSingerPage(Canvas& screen) const {
  drawSubHeader(screen, "歌姬管理", "安装、切换与删除虚拟歌姬声库", lastMouse);
  drawText(screen, "当前歌姬", colDim, 292, 60, 12);
  fillRect(screen, 292, 78, 596, 34, kCurrentBox);
  strokeRect(screen, 292, 78, 596, 34, 1, colAccent);
  std::shared_ptr<Voicebank> bank = ActiveBank();
  std::string name = "未选择", desc;
  // A loaded bank takes precedence; the DiffSinger folder is named only when there is none.
  if (bank) {
    name = bank->Name;
    desc = fmt::format("UTAU · {} 个音节", bank->Entries.size());
  } else if (std::string root = dsRoot(); !root.empty()) {
    name = "DiffSinger";
    desc = root;
  }
  drawText(screen, name, colText, 308, 87, 14);
  if (!desc.empty()) {
    drawText(screen, desc, colDim, 888 - platform::TextWidth(desc, 10) - 16, 89, 10);
  }

  // Comes before the early return for an empty list, so it runs with no bank installed too.
  drawSingerCheck(screen);

  drawText(screen, fmt::format("已安装的歌姬（{}）", banks.size()), colDim, 292, 128, 12);
  btnAccent(screen, "+ 添加歌姬", colAccent, {792, 122, 96, 30});
  if (banks.empty()) {
    drawText(screen, "还没有安装任何声库", colDim, 292, 218, 14);
    drawText(screen, "点右上角「+ 添加歌姬」选一个声库文件夹", colDim, 292, 246, 11);
    return;
  }
  for (size_t i = 0; i < std::min(kMaxCards, banks.size()); ++i) {
    const BankInfo& b = banks[i];
    Rect r = singerCardRect(static_cast<int>(i));
    double right = r.x + 290, rowB = r.y + 62;
    bool current = bank && samePath(bank->Dir, b.Dir);
    bool hot = inside(lastMouse.x, lastMouse.y, r);
    fillRect(screen, r.x, r.y, r.w, r.h, current ? cardBgCur : hot ? cardBgHot : cardBg);
    strokeRect(screen, r.x, r.y, r.w, r.h, 1, current ? colAccent : cardLine);
    if (current) fillRect(screen, r.x, r.y, 3, 96, colAccent);

    platform::ImagePtr avatar = LoadImageCached(b.Art.Avatar);
    if (avatar && avatar->width > 0 && avatar->height > 0) {
      // The smaller ratio fits the whole picture into 64 x 64 undistorted: 128 x 64 gives 0.5,
      // drawn as 64 x 32 and moved down 16 to centre it. The size test above keeps zero out of the
      // divisions.
      double s = std::min(64.0 / avatar->width, 64.0 / avatar->height);
      double w = avatar->width * s, h = avatar->height * s;
      screen.DrawImage(avatar, static_cast<float>(r.x + 14 + (64 - w) / 2),
                       static_cast<float>(r.y + 16 + (64 - h) / 2), static_cast<float>(s),
                       static_cast<float>(s), {});
    } else {
      strokeRect(screen, r.x + 14, r.y + 16, 64, 64, 1, colLine);
    }
    drawText(screen, ellipsize(b.Name, 15, 14), colText, r.x + 90, r.y + 14, 15);
    bool ds = b.Kind == "DiffSinger";
    double tagW = platform::TextWidth(b.Kind, 9) + 14;
    fillRect(screen, r.x + 90, r.y + 46, tagW, 17, ds ? kDsTag : kUtauTag);
    drawText(screen, b.Kind, ds ? colWhite : kDsTag, r.x + 97, r.y + 48, 9);
    std::string count = fmt::format("{} 音节", b.Count);
    if (!b.Aliases.empty()) count += " · " + b.Aliases;
    drawText(screen, count, colDim, r.x + 90 + tagW + 10, r.y + 49, 10);

    // The confirm button ends at right - 70, left of where the plain delete button starts (right -
    // 56), so a second press on the same spot doesn't confirm.
    if (!pendingDelete.empty() && samePath(pendingDelete, b.Dir)) {
      drawText(screen, "确认？", colRec, r.x + 90, r.y + 72, 10);
      btnAccent(screen, "删除", colRec, {right - 116, rowB, 46, 24});  // the real confirm
      btnPlain(*this, screen, "取消", false, {right - 62, rowB, 46, 24});
    } else {
      btnPlain(*this, screen, "删除", false, {right - 56, rowB, 46, 24});
    }
  }
  // Rows are rounded up: 3 banks make 2 rows and put the hint at 428, below the second row's end
  // at 396. Nine banks would give 764, so it is left out.
  double hintY = static_cast<double>((banks.size() + 1) / 2) * 112 + 204;
  if (hintY < 700) drawText(screen, "也可以把声库文件夹直接拖进窗口来安装", colDim, 292, hintY, 10);
}

void Game::handleSingerPage(int mx, int my) {
  if (onSubHeaderBack(mx, my)) {
    page = 0;
    return;
  }
  if (onAddSinger(mx, my)) {
    if (!dialogReady()) return;
    setNotice("正在打开文件夹选择框…");
    // Captures the channel rather than the Game, so the job hands over its result without touching
    // editor state.
    startJob([out = pickedCh] { out->Push({"install", pickFolder("选择声库文件夹", "")}); });
    return;
  }
  for (size_t i = 0; i < std::min(kMaxCards, banks.size()); ++i) {
    Rect r = singerCardRect(static_cast<int>(i));
    double right = r.x + 290, rowB = r.y + 62;
    // A copy, since rescanBanks below reassigns the list.
    BankInfo b = banks[i];
    bool pending = !pendingDelete.empty() && samePath(pendingDelete, b.Dir);
    if (pending) {  // any press ends the confirmation; only the confirm button removes
      pendingDelete.clear();
      if (mx >= right - 116 && mx <= right - 70 && my >= rowB && my <= rowB + 24) {
        std::shared_ptr<Voicebank> active = ActiveBank();
        if (Status st = RemoveVoicebank(b.Dir); !st) {
          setNotice("删除失败: " + st.error().text());
        } else {
          setNotice("已删除 " + b.Name);
          if (active && samePath(active->Dir, b.Dir)) SetActiveBank(nullptr);
        }
        // Runs after a failed removal as well, so the cards show what is on disk now.
        rescanBanks();
      }
      return;
    }
    if (!inside(mx, my, r)) continue;
    // Tested before the card's own action because the button lies inside the card; otherwise this
    // press would switch singers. It only marks the folder, and removal takes another press.
    if (mx >= right - 56 && mx <= right - 10 && my >= rowB && my <= rowB + 24) {
      pendingDelete = b.Dir;
      return;
    }
    if (b.Kind == "DiffSinger") {
      loadDSBank(b.Dir);
      return;
    }
    if (!useUtauBank(b.Dir)) return;
    // Only the current track takes the new singer; the others keep theirs.
    if (!proj.Tracks.empty()) proj.CurTrack().Singer = b.Dir;
    setNotice("已切换到 " + b.Name);
    return;
  }
}

}  // namespace tv::editor
