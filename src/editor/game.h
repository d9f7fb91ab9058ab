// The editor's whole state: one Game record, created once per process (NewGame) and driven
// by the window loop: Update 60 times a second, Draw once per frame. Behaviour lives in one
// file per page or panel; this header lists every operation next to the file that holds it.
// The Game holds editor state only; the Project holds what a project file holds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bank/bank_check.h"
#include "bank/library.h"
#include "core/bounded_queue.h"
#include "core/history.h"
#include "core/model.h"
#include "core/project_file.h"
#include "core/recovery.h"
#include "core/settings.h"
#include "core/work_progress.h"
#include "editor/predicted_pitch.h"
#include "platform/canvas.h"
#include "platform/input.h"
#include "platform/window.h"

namespace tv {
class MicRecorder;
class DSPipeline;
class Downloader;
}  // namespace tv

namespace tv::platform {
class Player;
class AudioContext;
}  // namespace tv::platform

namespace tv::editor {

struct toolboxTool;

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;  // the zero value means "never"

struct Vec2 {
  double x = 0, y = 0;
};
struct IVec2 {
  int x = 0, y = 0;
};
using platform::Color;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// A result of a picker or tool job: what kind of result (tag) and its text.
struct Picked {
  std::string tag, text;
};

// What the song-to-project job hands back: the new project, or why there is none.
struct SongOutcome {
  std::optional<Project> song;
  std::string notice;  // the summary, or the failure
};

// A modal question with three answers, drawn over any page (ask_dialog.cpp). The first answer
// is the accent default; Enter takes the focused one, Escape the last, Tab and the arrows move
// the focus.
struct AskDialog {
  bool open = false;
  std::string title, message;
  std::array<std::string, 3> answers;
  int focus = 0;
  std::function<void(int answer)> onAnswer;
};

// Logical screen size; the window scales it to whatever size the user gives the window.
inline constexpr int kScreenW = 1180;
inline constexpr int kScreenH = 740;
// Clicks and Space are ignored for this many ticks after start.
inline constexpr int kStartGuardTicks = 20;

// A bounded queue from background jobs to the loop. Jobs hold their own reference, so a job
// still running when the editor closes never touches a destroyed queue.
template <typename T>
using Queue = std::shared_ptr<BoundedQueue<T>>;
template <typename T>
Queue<T> makeQueue(size_t capacity) {
  return std::make_shared<BoundedQueue<T>>(capacity);
}

struct Game : platform::App {
  Project proj;
  double scrollBeat = 0;
  double scrollPitch = 0;  // rows scrolled down from pitch 96; 0 … 60 − 532/18
  bool vscrollDrag = false;
  bool vscrollHot = false;
  int selected = -1;
  int dragMode = 0;  // 0 none, 1 moving notes, 2 resizing notes
  std::map<int, Note> dragSnapshot;
  Vec2 dragStart;
  Note dragNote;
  TimePoint playStart;
  bool playing = false;
  IVec2 lastMouse;
  bool showPitch = false;
  bool rendering = false;
  Queue<std::vector<uint8_t>> renderCh = makeQueue<std::vector<uint8_t>>(2);
  // How far the playback render and the export have come; each job counts on its own.
  std::shared_ptr<WorkProgress> renderProgress = std::make_shared<WorkProgress>();
  std::shared_ptr<WorkProgress> exportProgress = std::make_shared<WorkProgress>();
  uint64_t lastPrint = 0;
  TimePoint dirtyAt;
  bool warming = false;
  int warmGen = 0;
  Queue<int> warmDoneCh = makeQueue<int>(4);
  std::shared_ptr<MicRecorder> mic;
  bool micBusy = false;
  Queue<std::vector<Note>> micNotesCh = makeQueue<std::vector<Note>>(1);
  std::string activeKind;  // "UTAU" or "DiffSinger"
  std::shared_ptr<DSPipeline> dsPipe;
  Queue<std::shared_ptr<DSPipeline>> dsReadyCh = makeQueue<std::shared_ptr<DSPipeline>>(1);
  bool dsLoading = false;
  int frames = 0;
  std::string newProjName;
  double newProjTempo = 0;
  bool exporting = false;
  bool exportMenu = false;  // the export button's menu is open
  Queue<std::string> exportCh = makeQueue<std::string>(1);
  History history;
  int dragParam = 0;
  bool quitting = false;
  std::shared_ptr<Downloader> downloader;
  std::string lastDLKey;
  Queue<std::vector<Note>> notesCh = makeQueue<std::vector<Note>>(1);
  // The song-to-project job: its stages as it enters them, then its outcome.
  bool songBusy = false;
  std::string songStage;
  Queue<std::string> songStageCh = makeQueue<std::string>(4);
  Queue<SongOutcome> songCh = makeQueue<SongOutcome>(1);
  bool trackMenu = false;
  int trackMenuIdx = 0;
  float trackMenuX = 0, trackMenuY = 0;
  bool renameTrack = false;
  int renameIdx = 0;
  std::string renameBuf;
  int compareTrack = -1;
  int toolMode = 0;  // 0 select, 1 note pencil, 2 pitch-curve tools
  int pitTool = 0;
  bool pitMenu = false;
  int aiMode = 0;
  bool aiMenu = false;
  bool singerPicker = false;
  TimePoint lastAutoSave;  // the last autosave written; the tool bar shows it
  bool pitDrawing = false;
  int pitNote = 0;
  double pitStartT = 0, pitStartO = 0;  // seconds into the note, semitones
  std::set<int> selSet;
  bool boxActive = false;
  IVec2 boxStart;
  bool boxMoved = false;
  TimePoint lastClickTime;
  IVec2 lastClickPos;
  bool editingLyric = false;
  std::string lyricBuf;
  int lyricNote = 0;
  std::string pendingDelete;
  std::string lastDrop;
  Settings* settings = nullptr;  // the process-wide settings record
  Queue<Picked> pickedCh = makeQueue<Picked>(1);
  int page = 0;
  std::vector<BankInfo> banks;
  // The track bar shows kTrackLanes tracks from trackScroll on; it follows the active track
  // whenever that changes (revealedActive is the one it last followed).
  int trackScroll = 0;
  int64_t revealedActive = -1;
  int mixDrag = 0;  // 0 none, 1 a volume slider, 2 a pan slider is being dragged
  int mixDragTrack = -1;
  std::string notice;
  int64_t noticeAt = 0;  // Unix seconds

  // Unsaved changes: ContentFingerprint of the project as opened, created or last saved.
  uint64_t savedPrint = 0;
  AskDialog ask;
  // Crash recovery (recovery_save.cpp): this project's recovery file, the fingerprint last
  // written to it (0: nothing written), and when the project last changed.
  std::string recoveryFile;
  uint64_t recoveryPrint = 0;
  uint64_t watchPrint = 0;
  TimePoint changedAt;
  // Recovery files offered on the home page, newest first.
  std::vector<RecoveryEntry> recoveryOffers;

  // Where "now" comes from; tests replace it to step time by hand.
  std::function<TimePoint()> clock = [] { return Clock::now(); };
  // The input of the tick being handled (valid during Update only).
  const platform::Input* in = nullptr;
  // The open-project page's list, each file read once until it changes.
  mutable ProjectListCache projectList;
  // Sampled offsets of the predicted pitch line, reused while nothing they depend on changes.
  mutable PredictedPitchMemo predictedMemo;

  // --- window loop (tick.cpp, draw.cpp)
  bool Update(const platform::Input& input) override;
  void Draw(platform::Canvas& screen) override;
  bool WantsFrame() const override { return frameWanted; }
  bool Resting() const override;
  void RequestQuit() override { quitting = true; }
  // The window's close button: asks first when there are unsaved changes.
  void RequestClose() override;

  // --- frame pacing (frame_pacing.cpp): a frame is wanted only after something changed
  bool frameWanted = true;
  uint64_t drawnKey = 0;  // visibleStateKey() of the last frame drawn
  // A hash of what the pages draw that can change without input: job results, timers.
  uint64_t visibleStateKey() const;
  // Something on screen moves by itself: the play head, download progress on the toolbox
  // page.
  bool animating() const;

  // --- tick (tick.cpp)
  bool updateTick(const platform::Input& input);
  // The modal boxes, the keyboard, the left press and the roll's pointer.
  void tickInput();
  // ContentFingerprint of the project at the end of the last tick.
  uint64_t tickPrint = 0;
  bool leftPressByPage(int mx, int my);
  // A text field has the keyboard: the rename dialog, the lyric box or the project-name
  // field. Dialogs and fields added later belong here too.
  bool textFieldFocused() const;
  // Undo/redo, delete, the pitch line and play, when no field has the keyboard.
  void keyboardShortcuts();
  void renameInput();
  void typeIntoSelectedLyric();

  // --- playback (playback.cpp)
  void Play();
  void startPlayback();
  // Ends the play head once the song and a short tail have passed.
  void tickPlayHead();

  // --- shell (game.cpp)
  TimePoint now() const { return clock(); }
  int64_t nowUnix() const;
  void setNotice(std::string text);
  // A project was opened or created: the view starts at its beginning, nothing selected,
  // no comparison, the track bar at its first lane.
  void resetView();
  void pushHistory();
  void undo();
  void redo();
  void applySnapshot(Project snapshot);
  void stopPlayback();
  void drawNotice(platform::Canvas& screen) const;
  void txt(platform::Canvas& screen, std::string_view text, Color c, double x, double y,
           double size) const;

  // --- roll geometry (roll_geometry.cpp)
  double beatToX(double b) const;
  double xToBeat(double x) const;
  double pitchToY(double p) const;
  int yToPitch(double y) const;
  Rect noteRect(int i) const;
  // The note under the cursor (last drawn wins) and whether it is on its last 10 px.
  std::pair<int, bool> hitNote(double mx, double my) const;
  bool isNote(int i) const { return i >= 0 && i < static_cast<int>(proj.Notes.size()); }
  bool inRoll(int mx, int my) const;

  // --- roll input (roll_input.cpp)
  void rollKeys();
  void rollPointer(int mx, int my);
  void rightPressInRoll(int mx, int my);
  void startBand(int mx, int my);
  bool pressOnNote(int hit, bool onEdge, int mx, int my);
  void releaseBand(int mx, int my);
  void pencilNote(int mx, int my);
  void dragNotes(int mx, int my);
  void endNoteDrag();
  // Project::Sort, returning where each old index went.
  std::vector<int> sortNotesTracking();
  void rollWheel(int mx, int my);
  void deleteSelected();

  // --- roll drawing (roll_draw.cpp)
  void drawRoll(platform::Canvas& screen) const;
  void drawRuler(platform::Canvas& screen) const;
  void drawVScroll(platform::Canvas& screen) const;

  // --- editor toolbar (toolbar_top.cpp)
  void drawEditorToolbar(platform::Canvas& screen) const;
  void handleEditorToolbar(int mx, int my);
  double toolbarButtonsX() const;
  // Saves to the project's file (a new one in projects/ when it has none); false on failure.
  bool saveProject();

  // --- export job (export_job.cpp)
  void exportProject();
  void checkExport();

  // --- export menu: WAV, MIDI, UST (export_menu.cpp)
  Rect exportMenuRect() const;
  Rect exportMenuItemRect(int i) const;
  void drawExportMenu(platform::Canvas& screen) const;
  void handleExportMenu(int mx, int my);
  // Writes the project as ext (".mid" or ".ust") into the export folder.
  void exportSong(const std::string& ext);

  // --- songs of other programs (song_open.cpp)
  // Imports a MIDI or MusicXML file as a new unsaved project and shows it in the editor.
  void openSongFile(const std::string& path);

  // --- track bar, singer picker, rename dialog (track_bar.cpp)
  void drawTrackBar(platform::Canvas& screen) const;
  void handleTrackBar(int mx, int my);
  void drawRenameDialog(platform::Canvas& screen) const;
  // The track shown on lane slot, or -1 when the slot is empty.
  int laneTrack(int slot) const;
  // Keeps trackScroll in range and, when the active track changed, scrolls it into view.
  void revealActiveTrack();
  // Wheel over the bar, the scroll arrows' state, and slider drags; every tick on page 4.
  void trackBarPointer(int mx, int my);
  bool handleTrackScroll(int mx, int my);

  // --- mixer strip of a lane (track_mixer.cpp)
  void drawTrackMixer(platform::Canvas& screen, int slot, const Track& t) const;
  // A press on the lane's mute, solo or a slider; true when taken.
  bool handleTrackMixer(int mx, int my, int slot, int track);
  // A right press on a slider resets it; true when the press was on a slider.
  bool resetTrackMixer(int mx, int my, int slot, int track);
  void mixerFromMouse(int mx);
  void drawSingerPicker(platform::Canvas& screen) const;
  bool handleSingerPicker(int mx, int my);

  // --- track menu (track_menu.cpp)
  Rect trackMenuRect() const;
  Rect trackMenuItemRect(int i) const;
  void openTrackMenu(int mx, int my);
  void drawTrackMenu(platform::Canvas& screen) const;
  bool handleTrackMenuClick(int mx, int my);
  void runTrackMenu(int item);

  // --- unsaved changes and the question before leaving (leave_guard.cpp, ask_dialog.cpp)
  bool hasUnsavedChanges() const;
  // Runs proceed at once when nothing is unsaved; otherwise asks "保存" / "不保存" / "取消"
  // and runs it after a successful save or a discard.
  void askBeforeLeaving(std::function<void()> proceed);
  // Makes p the project being edited, with a history of its own. unsaved: p is not what its
  // file holds (an import or a recovery).
  void replaceProject(Project p, bool unsaved = false);
  // Opens a project file in the editor (after asking), offering its recovery when newer; a
  // MIDI or MusicXML file opens as a new unsaved project.
  void openProjectFile(const std::string& path);
  void openAsk(std::string title, std::string message, std::array<std::string, 3> answers,
               std::function<void(int)> onAnswer);
  void askInput(int mx, int my);
  void drawAskDialog(platform::Canvas& screen) const;

  // --- crash recovery (recovery_save.cpp)
  // Fills recoveryOffers and reports damaged recovery files (at start).
  void scanRecoveries();
  // Restores a recovery file: notes, tracks and the undo history.
  bool restoreRecovery(const std::string& file);
  // Removes the recovery files a save has made needless.
  void dropRecoveriesAfterSave();
  void drawRecoveryOffer(platform::Canvas& screen) const;
  bool handleRecoveryOffer(int mx, int my);

  // --- pages (home_page.cpp, new_project_page.cpp, open_project_page.cpp,
  //     settings_page.cpp, singer_page.cpp, portrait.cpp)
  void drawHome(platform::Canvas& screen) const;
  void handleHome(int mx, int my);
  void drawNewProject(platform::Canvas& screen) const;
  void handleNewProject(int mx, int my);
  void newProjectTypeName();
  void createProject();
  void drawOpenProject(platform::Canvas& screen) const;
  void handleOpenProject(int mx, int my);
  void drawSettingPage(platform::Canvas& screen) const;
  void handleSettingPage(int mx, int my);
  void drawSingerPage(platform::Canvas& screen) const;
  void handleSingerPage(int mx, int my);
  // Loads a UTAU bank and makes it the active one; false when it does not load.
  bool useUtauBank(const std::string& dir);
  // banks = the singers of the configured bank folder.
  void rescanBanks();
  // The check-up of the chosen singer (singer_check.cpp): started in the background whenever
  // the singer page shows a singer not checked yet, drawn beside the cards.
  void tickSingerCheck();
  void drawSingerCheck(platform::Canvas& screen) const;
  std::string chosenSingerDir() const;
  std::string singerCheckDir;  // the folder checked, or being checked
  bool singerChecking = false;
  std::optional<BankCheck> singerCheck;  // the last finished check of singerCheckDir
  std::string singerCheckError;          // why it could not be checked
  Queue<Result<BankCheck>> singerCheckCh = makeQueue<Result<BankCheck>>(1);
  void drawPortrait(platform::Canvas& screen) const;

  // --- background jobs (warm_job.cpp, recovery_save.cpp, ds_load_job.cpp, picked.cpp,
  //     dropped.cpp)
  void tickWarm();
  void tickAutoSave();
  void autoSave();
  void loadDSBank(const std::string& folder);
  void checkDSLoaded();
  // The loaded DiffSinger pipeline's bank folder, or empty.
  std::string dsRoot() const;

  // --- the active track's singer (current_singer.cpp)
  // Its bank folder: the track's own, else the loaded DiffSinger bank while that engine
  // sings, else the active UTAU bank; empty when there is none.
  std::string currentSingerDir() const;
  // Its name as the singer list shows it; empty when there is no singer.
  std::string currentSingerName() const;
  void checkPickedDir();
  void pickDirFor(const std::string& tag);
  // Opens the audio file dialog (titled title) on a background thread; its choice comes back
  // on pickedCh under tag. Without a dialog program the notice says so instead.
  void pickFileFor(const std::string& tag, const std::string& title, std::string_view opening);
  // False, with a notice saying so, when no dialog program is installed to pick with.
  bool dialogReady();
  void checkDropped();

  // --- song to project (song_job.cpp)
  // Turns the song at path into a new unsaved project in the background; its stages show
  // in the notice line while it runs.
  void startSongToProject(const std::string& path);
  void checkSongJob();

  // --- recording (recording.cpp)
  void startRecording();
  void stopRecording();
  void checkMicNotes();
  bool isRecording() const;
  double recordedSeconds() const;

  // --- audio tool jobs (tool_jobs.cpp)
  // Starts the job a picked file's tag names: "demucs", "rvc", "vad", "stt" or "tonotes".
  void startToolJob(const std::string& tag, const std::string& path);
  // The notes of a finished audio-to-notes job, appended as one undo step.
  void addExtractedNotes(const std::string& count);
  // The current local time as HHMMSS, for output names.
  std::string timeStamp() const;

  // --- toolbox page (toolbox_page.cpp)
  void drawToolboxPage(platform::Canvas& screen) const;
  void handleToolboxPage(int mx, int my);
  void downloadModelFor(const toolboxTool& t);
  void tickToolbox();

  // --- inspector panel (inspector.cpp)
  void drawInspector(platform::Canvas& screen) const;
  // A press on a parameter row starts dragging its slider; true when the press was taken.
  bool handleInspector(int mx, int my);
  void applyParamFromMouse(int index, int mx);

  // --- bottom tool bar (toolbar_bottom.cpp)
  void drawToolBar(platform::Canvas& screen) const;
  void handleToolBar(int mx, int my);
  std::string toolName() const;
  // "导出中 21%  42/200 个音符" while an export runs, "渲染中 …" while playback renders, else "".
  std::string jobProgressText() const;

  // --- pitch-curve tools (pitch_edit.cpp)
  std::pair<double, double> pitAt(int mx, int my) const;
  void addPitPoint(int mx, int my);
  void genPitchCurve(int index, int kind, double t0, double o0, double t1, double o1);
  void smoothPitch(int index);
  void pitInput(int mx, int my);
  void drawPitCurves(platform::Canvas& screen) const;
  void drawPitchCurve(platform::Canvas& screen) const;

  // --- lyrics (lyrics.cpp)
  void beginLyricEdit(int i);
  Rect lyricBoxRect() const;
  void lyricBoxInput(int mx, int my);
  void drawLyricEditor(platform::Canvas& screen) const;
  void applyLyrics(std::string_view text);
};

std::unique_ptr<Game> NewGame();

// The one Game of the process, made by the static initialiser.
extern std::unique_ptr<Game> g;

// Lanes shown at once in the track bar.
inline constexpr int kTrackLanes = 2;
Rect trackLaneRect(int i);
Rect trackLanePreviewRect(int i);
Rect trackScrollUpRect();
Rect trackScrollDownRect();
Rect muteButtonRect(int slot);
Rect soloButtonRect(int slot);
Rect volumeSliderRect(int slot);
Rect panSliderRect(int slot);
std::string volumeLabel(double db);
std::string panLabel(double pan);
Rect addTrackLaneRect();
Rect singerPickerRowRect(int i);
// Whether two paths name the same folder (compared as absolute paths).
bool samePath(const std::string& a, const std::string& b);

// When a recovery file was written, as the home page and the open step show it: "HH:MM" today,
// else "MM-DD HH:MM" (local time).
std::string recoveryTimeText(int64_t ns);

// Removes the last character (code point) of s, if any.
void popLastRune(std::string& s);

// Shared helpers of the roll and the pitch tools.
double snap(double b);
inline double snapDelta(double d) { return snap(d); }
double clampScrollPitch(double v);
int64_t clampInt(int64_t v, int64_t lo, int64_t hi);
bool rectsOverlap(const Rect& a, const Rect& b);
// The note area (x 250–1180, y 162–694): what the roll draws over the notes stays inside it.
inline constexpr Rect kNoteArea{250, 162, 930, 532};
// Cuts the segment a → b to the part inside r; false when no more than a point of it is.
bool clipSegment(platform::PointF& a, platform::PointF& b, const Rect& r);
bool isBlackKey(int64_t p);
std::string noteName(int64_t p);
inline constexpr double kMaxScrollPitch = 60.0 - 532.0 / 18.0;
inline constexpr double kInitialScrollPitch = 22.7;

}  // namespace tv::editor
