// The editor toolbar: back to the home page, the project name, the recording and file tools
// (with AI assist), play/stop, save, export, and the tempo and engine labels.
#include <fmt/format.h>

#include <filesystem>

#include "core/project_file.h"
#include "core/text.h"
#include "editor/controls.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

using platform::Canvas;

namespace {

// Where a project saved for the first time goes: NAME.tvr in the projects folder, or NAME-2.tvr,
// NAME-3.tvr, … when another project (say, the same song imported before) already has it.
std::string freeProjectPath(const std::string& stem) {
  const std::string base = projectsDir() + "/" + stem;
  std::string path = base + ".tvr";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(path, ec); ++n) path = fmt::format("{}-{}.tvr", base, n);
  return path;
}

void drawPlayBtn(const Game& g, Canvas& c, const Rect& r) {
  fillRect(c, r, colAccent);
  double cy = r.y + r.h / 2;
  drawLine(c, r.x + 16, cy - 7, r.x + 16, cy + 7, 4, colWhite);
  drawLine(c, r.x + 16, cy + 7, r.x + 27, cy, 4, colWhite);
  drawLine(c, r.x + 27, cy, r.x + 16, cy - 7, 4, colWhite);
  g.txt(c, "播放", colWhite, r.x + 38, r.y + 7, 13);
}

void drawStopBtn(const Game& g, Canvas& c, const Rect& r) {
  fillRect(c, r, colBtn);
  strokeRect(c, r, 1, colLine);
  fillRect(c, {r.x + 16, r.y + r.h / 2 - 7, 13, 13}, colText);
  g.txt(c, "停止", colText, r.x + 36, r.y + 7, 13);
}

void drawRecordBtn(const Game& g, Canvas& c, const Rect& r) {
  fillRect(c, r, colBtn);
  strokeRect(c, r, 1, colLine);
  c.Disc(static_cast<float>(r.x + 20), static_cast<float>(r.y + r.h / 2), 6, colRec);
  g.txt(c, "录音", colText, r.x + 34, r.y + 7, 13);
}

bool backHot(int x, int y) { return x >= 10 && x <= 84 && y >= 10 && y <= 42; }

}  // namespace

// The play, save and export buttons sit further right when the AI tools take their place.
double Game::toolbarButtonsX() const { return settings && settings->UseAIAssist ? 738 : 540; }

void Game::drawEditorToolbar(Canvas& screen) const {
  fillRect(screen, {0, 0, 1180, 52}, colPanel);
  drawLine(screen, 0, 52, 1180, 52, 1, colLine);

  Color back = backHot(lastMouse.x, lastMouse.y) ? colAccent : colDim;
  drawLine(screen, 28, 19, 20, 26, 2, back);
  drawLine(screen, 20, 26, 28, 33, 2, back);
  txt(screen, "返回", back, 34, 18, 12);

  std::vector<char32_t> name = DecodeUtf8(proj.Name.empty() ? "未命名工程" : proj.Name);
  if (name.size() > 16) {
    name.resize(15);
    name.push_back(U'…');
  }
  std::string shown = EncodeUtf8(name);
  txt(screen, shown, colText, 100, 16, 15);
  if (proj.Path.empty() || hasUnsavedChanges()) {
    txt(screen, "未保存", colDim, 100 + platform::TextWidth(shown, 15) + 10, 19, 11);
  }

  if (settings && settings->UseAIAssist) {
    Rect rec{540, 11, 92, 30};
    if (isRecording()) {
      btnAccent(screen, fmt::format("停止 {:.0f}s", recordedSeconds()), colRec, rec);
    } else if (micBusy) {
      btnPlain(*this, screen, "识别中…", true, rec);
    } else {
      drawRecordBtn(*this, screen, rec);
    }
    btnPlain(*this, screen, "选择文件", false, {638, 11, 92, 30});
  }

  double px = toolbarButtonsX();
  Rect play{px, 11, 70, 30};
  if (playing) {
    drawStopBtn(*this, screen, play);
  } else if (rendering) {
    btnPlain(*this, screen, "渲染中", true, play);
  } else {
    drawPlayBtn(*this, screen, play);
  }
  btnPlain(*this, screen, "保存", false, {px + 78, 11, 62, 30});
  // The label is centred left of the arrow, which opens the menu of the other formats.
  btnPlain(*this, screen, "", exporting, {px + 148, 11, 62, 30});
  drawTextCentred(screen, exporting ? "导出中" : "导出", exporting ? colDim : colText,
                  {px + 148, 11, 46, 30}, 13);
  Color arrow = exportMenu ? colAccent : colDim;
  drawLine(screen, px + 198, 23, px + 202, 28, 1.5, arrow);
  drawLine(screen, px + 202, 28, px + 206, 23, 1.5, arrow);
  txt(screen, fmt::format("{} BPM", static_cast<int64_t>(proj.Tempo)), colDim, px + 222, 19, 12);
  const char* engine = dsLoading ? "加载中" : activeKind == "DiffSinger" ? "DiffSinger" : "WORLD";
  txt(screen, engine, colDim, px + 310, 19, 12);
}

void Game::handleEditorToolbar(int mx, int my) {
  if (backHot(mx, my)) {
    askBeforeLeaving([this] {
      stopPlayback();
      page = 0;
    });
    return;
  }
  if (my < 11 || my > 41) return;
  if (settings && settings->UseAIAssist) {
    if (mx >= 540 && mx <= 632) {
      if (isRecording()) {
        stopRecording();
      } else if (!micBusy) {
        startRecording();
      }
      return;
    }
    if (mx >= 638 && mx <= 730) {
      bool lyrics = aiMode % 2 == 1;
      pickFileFor(lyrics ? "stt" : "tonotes",
                  lyrics ? "选择要识别歌词的音频" : "选择要转成音符的音频", "正在打开音频文件…");
      return;
    }
  }
  double px = toolbarButtonsX();
  if (mx >= px && mx <= px + 70) {
    if (playing || rendering) {
      stopPlayback();
      rendering = false;
    } else {
      Play();
    }
  } else if (mx >= px + 78 && mx <= px + 140) {
    saveProject();
  } else if (mx >= px + 194 && mx <= px + 210) {
    exportMenu = true;
  } else if (mx >= px + 148 && mx < px + 194) {
    exportProject();
  }
}

bool Game::saveProject() {
  std::string path = proj.Path;
  if (path.empty()) path = freeProjectPath(SanitizeFileName(proj.Name));
  // A project opened from a UTAU file is saved beside it as a project file: x.ust → x.ust.tvr.
  path = ProjectSavePath(path);
  if (Status st = SaveProject(proj, path); !st) {
    setNotice("保存失败: " + st.error().text());
    return false;
  }
  proj.Path = path;
  savedPrint = proj.ContentFingerprint();
  dropRecoveriesAfterSave();
  setNotice("已保存到 " + path);
  return true;
}

}  // namespace tv::editor
