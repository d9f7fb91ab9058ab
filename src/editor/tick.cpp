// One Update tick: job results first, then the modal text boxes, the keyboard, the left
// press dispatched by page, the roll's pointer, drag and wheel handling, and last the timers
// that watch the project for changes.
#include <algorithm>

#include "core/text.h"
#include "editor/game.h"

namespace tv::editor {

using platform::Key;
using platform::MouseButton;

bool Game::updateTick(const platform::Input& input) {
  in = &input;
  if (quitting) return false;
  startPlayback();
  checkDSLoaded();
  checkMicNotes();
  tickSingerCheck();
  checkPickedDir();
  checkSongJob();
  checkDropped();
  checkExport();
  tickToolbox();
  tickPlayHead();
  ++frames;
  proj.CurTrack();  // at least one track and a valid active index, whatever was loaded
  tickInput();
  // Hashed once a tick, after its edits: the autosave, the warm-up and the frame pacing all
  // compare this print with the one they saw last.
  tickPrint = proj.ContentFingerprint();
  tickAutoSave();
  tickWarm();
  return true;
}

void Game::tickInput() {
  int mx = in->CursorX(), my = in->CursorY();
  if (ask.open) {
    askInput(mx, my);
    return;
  }
  if (renameTrack) {
    renameInput();
    return;
  }
  if (editingLyric) {
    lyricBoxInput(mx, my);
    return;
  }

  // A focused text field takes the keyboard alone; shortcuts act only without one.
  if (page == 1) newProjectTypeName();
  if (!textFieldFocused()) keyboardShortcuts();

  if (in->ButtonPressed(MouseButton::Left) && frames > kStartGuardTicks) {
    if (singerPicker) {
      handleSingerPicker(mx, my);
      return;
    }
    if (trackMenu) {
      handleTrackMenuClick(mx, my);
      return;
    }
    if (leftPressByPage(mx, my)) return;
  }
  if (page == 4 && !selSet.empty()) rollKeys();
  if (page == 4) trackBarPointer(mx, my);
  rollPointer(mx, my);
}

// The left press for the current page; true when it ends the tick.
bool Game::leftPressByPage(int mx, int my) {
  switch (page) {
    case 0:
      handleHome(mx, my);
      return true;
    case 1:
      handleNewProject(mx, my);
      return true;
    case 2:
      handleOpenProject(mx, my);
      return true;
    case 4:
      if (exportMenu) {
        handleExportMenu(mx, my);
        return true;
      }
      // An open tool bar menu lies over the inspector and takes the press first.
      if (pitMenu || aiMenu) {
        handleToolBar(mx, my);
        return true;
      }
      if (handleInspector(mx, my)) return true;
      if (vscrollHot) {
        vscrollDrag = true;
        scrollPitch = std::clamp((my - 162) / 532.0, 0.0, 1.0) * kMaxScrollPitch;
        return true;
      }
      if (my < 52) {
        handleEditorToolbar(mx, my);
        return true;
      }
      if (my < 136) {
        handleTrackBar(mx, my);
        return true;
      }
      if (my >= 694) {
        handleToolBar(mx, my);
        return true;
      }
      return false;
    case 3:
      handleSingerPage(mx, my);
      return false;
    case 5:
      handleSettingPage(mx, my);
      return true;
    case 7:
      handleToolboxPage(mx, my);
      return true;
    default:
      return true;
  }
}

bool Game::textFieldFocused() const {
  return renameTrack || editingLyric || page == 1;  // page 1 is the project-name field
}

void Game::keyboardShortcuts() {
  // A selected note takes typed letters into its lyric; then P types a "p" instead of
  // toggling the pitch line, while Space still plays.
  bool lyricTyping = page == 4 && isNote(selected);
  if (lyricTyping) typeIntoSelectedLyric();
  if (page == 4) {
    if (in->PressedWithCtrl(Key::Z)) in->PressedWithShift(Key::Z) ? redo() : undo();
    if (in->PressedWithCtrl(Key::Y)) redo();
    if (in->PressedWithCtrl(Key::S)) saveProject();
    if (in->KeyPressed(Key::Delete)) deleteSelected();
    if (in->KeyPressed(Key::P) && !lyricTyping && !in->PressedWithCtrl(Key::P)) {
      showPitch = !showPitch;
    }
    if (in->KeyPressed(Key::Space) && frames > kStartGuardTicks) {
      if (playing) {
        stopPlayback();
      } else {
        Play();
      }
    }
  }
  if (page == 7 && in->KeyPressed(Key::Escape)) page = 0;  // leaves the toolbox like 返回
}

void Game::renameInput() {
  for (char32_t c : in->Typed()) {
    if (c >= 32 && RuneCount(renameBuf) < 20) renameBuf += EncodeUtf8(c);
  }
  if (in->KeyPressed(Key::Backspace)) popLastRune(renameBuf);
  if (in->KeyPressed(Key::Enter)) {
    if (renameIdx >= 0 && renameIdx < static_cast<int>(proj.Tracks.size()) && !renameBuf.empty()) {
      pushHistory();
      proj.Tracks[static_cast<size_t>(renameIdx)].Name = renameBuf;
      dirtyAt = now();
    }
    renameTrack = false;
  }
  if (in->KeyPressed(Key::Escape)) renameTrack = false;
}

void Game::typeIntoSelectedLyric() {
  std::string& lyric = proj.Notes[static_cast<size_t>(selected)].Lyric;
  if (!in->Typed().empty()) {
    for (char32_t c : in->Typed()) {
      if (c > 32 && c != 127) lyric += EncodeUtf8(c);  // a space plays instead
    }
    std::vector<char32_t> cps = DecodeUtf8(lyric);
    if (cps.size() > 8) {
      cps.resize(8);
      lyric = EncodeUtf8(cps);
    }
  }
  if (in->KeyPressed(Key::Backspace)) popLastRune(lyric);
}

}  // namespace tv::editor
