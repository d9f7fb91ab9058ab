// Frame pacing: the window draws a frame only when a tick changed something on screen. Input
// always counts; without input, the state below is compared with the last frame's, which
// catches job results (a finished render, a loaded bank, a notice) and the timers (a notice
// going away, a caret blinking). Between frames the app rests while nothing moves and no job
// runs, so the window may sleep through a few ticks at a time.
#include "editor/game.h"
#include "editor/job_runner.h"
#include "models/downloader.h"

namespace tv::editor {

namespace {

struct Hash {
  uint64_t h = 0xCBF29CE484222325ULL;
  void mix(uint64_t v) { h = (h ^ v) * 0x100000001B3ULL; }
  void mix(std::string_view s) {
    for (char c : s) mix(static_cast<uint64_t>(static_cast<unsigned char>(c)));
    mix(uint64_t{0xFF});
  }
};

}  // namespace

bool Game::Update(const platform::Input& input) {
  bool keepRunning = updateTick(input);
  if (input.Active() || animating() || visibleStateKey() != drawnKey) frameWanted = true;
  return keepRunning;
}

bool Game::Resting() const {
  return !frameWanted && !playing && waitForJobs(std::chrono::milliseconds(0));
}

bool Game::animating() const {
  if (playing) return true;
  if (page != 7 || frames % 15 != 0 || !downloader) return false;
  // The toolbox shows the progress of a running download.
  std::shared_ptr<Download> d = downloader->Current();
  return d && !d->Snapshot().finished;
}

uint64_t Game::visibleStateKey() const {
  Hash k;
  k.mix(tickPrint);
  k.mix(static_cast<uint64_t>(proj.Active));
  k.mix(proj.Tracks.size());
  k.mix(static_cast<uint64_t>(page));
  k.mix(static_cast<uint64_t>(selected));
  k.mix(selSet.size());
  k.mix(notice);
  k.mix(static_cast<uint64_t>(!notice.empty() && nowUnix() - noticeAt <= 3));
  k.mix(static_cast<uint64_t>(playing) | rendering << 1 | exporting << 2 | dsLoading << 3 |
        micBusy << 4 | warming << 5 | (dsPipe != nullptr) << 6);
  k.mix(activeKind);
  k.mix(jobProgressText());
  k.mix(static_cast<uint64_t>(lastAutoSave.time_since_epoch().count()));
  k.mix(banks.size());
  k.mix(pendingDelete);
  k.mix(static_cast<uint64_t>(singerChecking) | static_cast<uint64_t>(singerCheck.has_value())
                                                    << 1);
  k.mix(singerCheckDir);
  k.mix(proj.Path);
  k.mix(savedPrint);  // the unsaved mark
  k.mix(static_cast<uint64_t>(ask.open) | static_cast<uint64_t>(ask.focus) << 1);
  k.mix(ask.message);
  k.mix(recoveryOffers.size());
  if (settings) {
    k.mix(static_cast<uint64_t>(settings->ShowPortrait.load()) | settings->UseAIAssist << 1 |
          settings->FastRender << 2 | settings->ExportTracks << 3);
    k.mix(settings->VoicebankDir.get());
    k.mix(settings->ExportDir.get());
  }
  // The record button counts the seconds of the take.
  if (isRecording()) k.mix(static_cast<uint64_t>(recordedSeconds()) + 1);
  // The caret of a text field blinks every half second.
  if (page == 1 || renameTrack || editingLyric) k.mix(static_cast<uint64_t>(frames / 30 % 2));
  return k.h;
}

}  // namespace tv::editor
