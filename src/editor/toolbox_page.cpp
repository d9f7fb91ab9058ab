// The toolbox page (page 7): a card per audio tool, ready when its model is present; a ready
// card opens a file dialog and runs its tool in the background, a missing one downloads its
// model. The footer opens and re-checks the model folder and shows the current download.
#include <fmt/format.h>

#include "analysis/demucs.h"
#include "analysis/record_notes.h"
#include "analysis/rvc.h"
#include "analysis/stt.h"
#include "analysis/vad.h"
#include "bank/art.h"
#include "core/file_io.h"
#include "core/shell.h"
#include "editor/game.h"
#include "editor/image_cache.h"
#include "editor/palette.h"
#include "editor/toolbox.h"
#include "editor/widgets.h"
#include "models/catalogue.h"
#include "models/downloader.h"
#include "transcribe/song_to_project.h"

namespace tv::editor {

namespace {

// Readiness is asked afresh for each card on every draw and again on a click, through ready(), so
// a model put in the folder while the page is open turns its card ready on the next frame. The
// finders answer with an empty path when the model is absent.
bool haveDemucs() { return !FindDemucs().empty(); }
bool haveRVC() { return !FindRVCDir().empty(); }
bool haveVAD() { return !FindVAD().empty(); }

constexpr Rect kOpenFolderBtn{60, 662, 150, 32};
constexpr Rect kCheckBtn{220, 662, 120, 32};
constexpr double kCardX = 60, kCardW = 620, kCardH = 72;

bool ready(const toolboxTool& t) { return !t.NeedFunc || t.NeedFunc(); }

// The fallback 102 is the y the layout starts from. It is reached when a group has no tools,
// because drawToolboxPage asks for tool 0 of each group before it looks at the list.
double rowY(size_t group, size_t tool) {
  const std::vector<std::vector<double>>& ys = toolboxRowYs();
  if (group < ys.size() && tool < ys[group].size()) return ys[group][tool];
  return 102;
}

// The status line for the current download. The Chinese faces have no "✅" glyph, so the
// tick of a finished download is drawn as two strokes before its text.
void drawDownloadStatus(Canvas& c, const Download& d) {
  constexpr double x = 360, y = 692;
  // One snapshot serves the whole line, so the state tested and the numbers printed belong to the
  // same moment even while the download moves on.
  DownloadSnapshot s = d.Snapshot();
  std::string text;
  // The error is tested before the finished flag because a failed download is finished too, and
  // would otherwise be shown with a tick.
  if (s.err) {
    text = "下载失败：" + s.err->text();
  } else if (s.finished) {
    drawLine(c, x + 1, y + 7, x + 4.5, y + 10.5, 2, colAccent);
    drawLine(c, x + 4.5, y + 10.5, x + 11, y + 3, 2, colAccent);
    drawText(c, "下载完成", colAccent, x + 16, y, 10);
    return;
  } else if (s.total <= 0) {
    // Without a known length there is nothing to divide by, so the line counts megabytes of
    // 1048576 bytes: 1572864 bytes show as 1.5 MB.
    text = fmt::format("正在下载模型… {:.1f} MB", static_cast<double>(s.done) / 1048576);
  } else {
    text = fmt::format("正在下载模型… {:.0f}%",
                       static_cast<double>(s.done) / static_cast<double>(s.total) * 100);
  }
  drawText(c, text, colAccent, x, y, 10);
}

// Of a card's models ("demucs|rmvpe"), the first one absent; the first one when all are there.
std::string_view firstMissing(std::string_view keys, const std::vector<ModelEntry>& models) {
  // For "demucs|rmvpe" the first pass takes "demucs" and drops 7 characters, the separator
  // included. The second finds no separator, takes "rmvpe" whole, and the min stops the removal at
  // the 5 characters left, which ends the loop.
  for (std::string_view rest = keys; !rest.empty();) {
    const std::string_view key = rest.substr(0, rest.find('|'));
    rest.remove_prefix(std::min(rest.size(), key.size() + 1));
    // A key with no catalogue entry is passed over just like a model that is present.
    for (const ModelEntry& m : models) {
      if (m.Key == key && m.Path.empty()) return key;
    }
  }
  return keys.substr(0, keys.find('|'));
}

}  // namespace

const std::vector<toolboxGroup>& toolboxGroups() {
  static const std::vector<toolboxGroup> groups = {
      {"声音生成 / 转换",
       {{"人声分离", "把一段音频拆成人声 / 鼓 / 贝斯 / 其他", 0, "demucs", haveDemucs,
         "HTDemucs 模型缺失", "demucs"},
        {"声音转换", "用 RVC 把音色换成目标声线", 1, "rvc", haveRVC, "RVC 模型缺失", "rvc-hubert"},
        {"歌曲转工程", "把一首歌变成可编辑的工程：音符、音高线和歌词", 3, "song2project",
         SongModelsReady, "需要 HTDemucs 和 RMVPE", "demucs|rmvpe"}}},
      {"声音检测",
       {{"人声检测", "标出音频里哪几段有人在说话", 2, "vad", haveVAD, "Silero VAD 缺失", "vad"}}},
  };
  return groups;
}

// The first group's cards land at 102 + 26 = 128, then 208 and 288. After them y is 368, and 14 +
// 26 more put the second group's card at 408. Drawing and clicking both read this table, so they
// cannot drift apart.
const std::vector<std::vector<double>>& toolboxRowYs() {
  static const std::vector<std::vector<double>> rows = [] {
    std::vector<std::vector<double>> out;
    double y = 102;
    for (const toolboxGroup& grp : toolboxGroups()) {
      // These 26 units hold the group's title, drawn 22 above the first card, and the rule 4 above
      // it.
      y += 26;
      std::vector<double>& ys = out.emplace_back();
      for (size_t i = 0; i < grp.Tools.size(); ++i) {
        ys.push_back(y);
        // A card is kCardH = 72 high, which leaves a gap of 8 below it.
        y += 80;
      }
      y += 14;
    }
    return out;
  }();
  return rows;
}

int dependentModelsReady() {
  int n = 0;
  // Each true adds 1. The number of entries has to equal kDependentModels, which the footer prints
  // as the total.
  for (bool present :
       {haveVAD(), haveDemucs(), !FindRMVPE().empty(), !FindSTTModel().empty(), haveRVC()}) {
    n += present;
  }
  return n;
}

// Every shape stays within 12 units of its centre (cx, cy), and a kind without a case draws
// nothing.
void drawToolboxIcon(Canvas& c, int kind, Color col, double cx, double cy) {
  switch (kind) {
    case 0:
      for (double dy : {-7.0, 0.0, 7.0}) drawLine(c, cx - 12, cy + dy, cx + 12, cy + dy, 2, col);
      break;
    case 1:
      drawLine(c, cx - 12, cy - 6, cx + 12, cy - 6, 2, col);
      drawLine(c, cx + 12, cy - 6, cx + 6, cy - 11, 2, col);
      drawLine(c, cx + 12, cy - 6, cx + 6, cy - 1, 2, col);
      drawLine(c, cx + 12, cy + 6, cx - 12, cy + 6, 2, col);
      drawLine(c, cx - 12, cy + 6, cx - 6, cy + 1, 2, col);
      drawLine(c, cx - 12, cy + 6, cx - 6, cy + 11, 2, col);
      break;
    case 2: {
      const double wave[][2] = {{-12, 0}, {-7, 0}, {-4, -8}, {-1, 8},
                                {2, -4},  {5, 4},  {8, 0},   {12, 0}};
      std::vector<platform::PointF> pts;
      for (const auto& p : wave) {
        pts.push_back({static_cast<float>(cx + p[0]), static_cast<float>(cy + p[1])});
      }
      c.Polyline(pts, 2, col, true);
      break;
    }
    case 3:  // a note with its stem and flag
      c.Disc(static_cast<float>(cx - 5), static_cast<float>(cy + 7), 5, col);
      drawLine(c, cx, cy + 7, cx, cy - 11, 2, col);
      drawLine(c, cx, cy - 11, cx + 8, cy - 6, 2, col);
      break;
    default:
      break;
  }
}

void Game::drawToolboxPage(Canvas& screen) const {
  drawSubHeader(screen, "工具箱", "音频处理功能", lastMouse);
  const std::vector<toolboxGroup>& groups = toolboxGroups();
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const toolboxGroup& grp = groups[gi];
    double y0 = rowY(gi, 0);
    drawText(screen, grp.Title, colDim, 60, y0 - 22, 11);
    drawLine(screen, 60, y0 - 4, 680, y0 - 4, 1, colLine);
    for (size_t ti = 0; ti < grp.Tools.size(); ++ti) {
      const toolboxTool& t = grp.Tools[ti];
      double y = rowY(gi, ti);
      Rect card{kCardX, y, kCardW, kCardH};
      drawCard(screen, false, inside(lastMouse.x, lastMouse.y, card), card);
      bool ok = ready(t);
      drawToolboxIcon(screen, t.Icon, ok ? colText : colDim, 90, y + 36);
      drawText(screen, t.Name, colText, 116, y + 14, 14);
      drawText(screen, t.Desc, colDim, 116, y + 38, 10);
      // The button is only a label: the hover test above and the click test in handleToolboxPage
      // take the whole card.
      Rect btn{580, y + 20, 84, 32};
      if (ok) {
        btnAccent(screen, "开始", colAccent, btn);
      } else {
        btnPlain(*this, screen, "缺模型", true, btn);
        drawText(screen, t.NeedHint, colDim, 430, y + 29, 9);
      }
    }
  }
  btnPlain(*this, screen, "打开模型目录", false, kOpenFolderBtn);
  btnPlain(*this, screen, "检查", false, kCheckBtn);
  drawText(screen, fmt::format("依赖模型 {} / {} 就绪", dependentModelsReady(), kDependentModels),
           colDim, 360, 672, 10);
  // There may be no downloader, or no download yet. Holding the shared_ptr keeps the record alive
  // while its line is drawn.
  if (std::shared_ptr<Download> d = downloader ? downloader->Current() : nullptr) {
    drawDownloadStatus(screen, *d);
  }
}

void Game::handleToolboxPage(int mx, int my) {
  if (my < 56 && onSubHeaderBack(mx, my)) {
    page = 0;
    return;
  }
  if (inside(mx, my, kOpenFolderBtn)) {
    openInExplorer(ModelDir());
    return;
  }
  if (inside(mx, my, kCheckBtn)) {
    ClearBankArtCache();
    ClearImageCache();
    (void)ScanModels();
    setNotice("已检查模型");
    return;
  }
  const std::vector<toolboxGroup>& groups = toolboxGroups();
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    for (size_t ti = 0; ti < groups[gi].Tools.size(); ++ti) {
      const toolboxTool& t = groups[gi].Tools[ti];
      // The 8 units between two cards belong to neither, so a click there runs through both loops
      // and does nothing.
      if (!inside(mx, my, {kCardX, rowY(gi, ti), kCardW, kCardH})) continue;
      if (ready(t)) {
        pickFileFor(std::string(t.Action), "选择要处理的音频", "正在打开文件…");
      } else {
        downloadModelFor(t);
      }
      return;
    }
  }
}

void Game::downloadModelFor(const toolboxTool& t) {
  std::string where;
  // The folder is scanned again at the click, so the choice of the absent model rests on what is
  // there now.
  const std::vector<ModelEntry> models = ScanModels();
  const std::string_view key = firstMissing(t.ModelKey, models);
  // Several entries may share a key. The first one with an address is downloaded; if none has one,
  // the last one's destination goes into the notice.
  for (const ModelEntry& m : models) {
    if (m.Key != key) continue;
    if (!m.URL.empty()) {
      // A refused start, for instance while another download is running, comes back as an error
      // whose text becomes the notice.
      Status st = StartDownload(downloader.get(), m, m.URL);
      setNotice(st ? "开始下载 " + m.Name : st.error().text());
      return;
    }
    where = "：" + JoinPath(ModelDir(), m.Dest);
  }
  // No download address: say exactly where the file goes.
  setNotice(std::string(t.NeedHint) + "，请手动放进模型目录" + where);
}

void Game::tickToolbox() {
  // Nothing is marked as announced while another page is shown, so a download that ends meanwhile
  // is announced once the toolbox is open again.
  if (page != 7 || !downloader) return;
  std::shared_ptr<Download> d = downloader->Current();
  if (!d) return;
  DownloadSnapshot s = d->Snapshot();
  if (!s.finished) return;
  // The record's serial tells a retry of the same model from the download already announced.
  std::string mark = fmt::format("{}#{}|done", d->Key, d->Serial);
  // The finished record stays current, so this runs on each later tick too; the remembered mark,
  // such as "vad#2|done", keeps the notice from being set again.
  if (mark == lastDLKey) return;
  lastDLKey = mark;
  (void)ScanModels();
  setNotice(s.err ? "下载失败：" + s.err->text() : "下载完成");
}

}  // namespace tv::editor
