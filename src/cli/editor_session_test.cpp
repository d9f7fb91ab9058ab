// The real program in a real window under an X server of its own (Xvfb), driven by real input
// (xdotool's XTEST events):
// the question before leaving with unsaved changes, Ctrl+S, a crash (SIGKILL) after which
// the restarted editor offers the recovery and Ctrl+Z walks back through the edits, and a
// three-track song edited, mixed and exported from the track bar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "audio/wav.h"
#include "bank/bank_fixture.h"
#include "core/process.h"
#include "core/project_file.h"
#include "core/recovery.h"
#include "platform/image.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool haveTools() {
  auto found = RunProcess({"sh", "-c", "command -v Xvfb && command -v xdotool"});
  return found && found->Succeeded();
}

// An X server of the test's own, so no other test's window lies over ours or takes the
// keyboard: the scripted input goes where the test means it to.
class PrivateX {
 public:
  PrivateX() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateX() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Waits until done() holds or the time is up; returns done().
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  return done();
}

// One run of the editor in work, with the hooks given (the rest unset), and its window.
class Editor {
 public:
  Editor(const fs::path& work, std::vector<std::string> env) {
    EXPECT_FALSE(x_.display().empty()) << "Xvfb did not start";
    env.push_back("DISPLAY=" + x_.display());
    env.push_back("SDL_AUDIODRIVER=dummy");
    for (const char* unset : {"TOLVARINE_PAGE", "TOLVARINE_SEL", "TOLVARINE_MULTI",
                              "TOLVARINE_EDITLYRIC", "TOLVARINE_SHOT"}) {
      bool given = false;
      for (const std::string& e : env) given |= e.rfind(std::string(unset) + "=", 0) == 0;
      if (!given) env.push_back(std::string(unset) + "=");
    }
    std::string binary = std::string(TV_BINARY_DIR) + "/src/cli/tolvarine";
    std::string log = (work / "editor.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(work.c_str()) != 0) _exit(127);
      for (std::string& e : env) putenv(e.data());
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid_, 0);
    // The renderer may replace the first window the program opens with another one, so a
    // window found early can vanish under the keys sent to it: ours is the one that holds the
    // keyboard, found again after the start guard.
    for (auto pause : {0ms, 800ms}) {
      std::this_thread::sleep_for(pause);
      EXPECT_TRUE(waitFor([&] { return waitExit(0ms) != -1 || focusWindow(); }, 60s))
          << "no window; the editor said:\n"
          << test::ReadFile(log);
      EXPECT_EQ(waitExit(0ms), -1) << "the editor ended at start; it said:\n"
                                   << test::ReadFile(log);
    }
    std::this_thread::sleep_for(100ms);
  }
  ~Editor() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto r = RunProcess(args, xOptions());
    ASSERT_TRUE(r && r->Succeeded()) << (r ? r->err : r.error().text());
  }
  // A click at logical (x, y): the window shows the 1180 × 740 screen at its own size.
  void click(int x, int y) {
    xdo({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(60ms);
    xdo({"click", "1"});
    std::this_thread::sleep_for(120ms);
  }
  void doubleClick(int x, int y) {
    xdo({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(60ms);
    xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    std::this_thread::sleep_for(150ms);
  }
  // A chord such as ctrl+z pressed and let go at once, as a quick hand does.
  void quick(const std::string& chord) {
    xdo({"key", "--delay", "0", chord});
    std::this_thread::sleep_for(150ms);
  }
  void key(const std::string& k) {
    xdo({"key", "--delay", "60", k});
    std::this_thread::sleep_for(150ms);
  }
  // Ctrl held down around the key across several ticks, however late the events arrive.
  void ctrl(const std::string& k) {
    xdo({"keydown", "ctrl"});
    std::this_thread::sleep_for(100ms);
    key(k);
    xdo({"keyup", "ctrl"});
    std::this_thread::sleep_for(100ms);
  }
  void signal(int sig) { kill(pid_, sig); }
  // Finds the visible window and gives it the keyboard; true once it has it.
  bool focusWindow() {
    auto found =
        RunProcess({"xdotool", "search", "--onlyvisible", "--name", "Tolvarine"}, xOptions());
    if (!found || !found->Succeeded() || found->out.empty()) return false;
    std::string id = found->out.substr(0, found->out.find('\n'));
    auto focus = RunProcess({"xdotool", "windowfocus", id}, xOptions());
    auto holder = RunProcess({"xdotool", "getwindowfocus"}, xOptions());
    if (!focus || !focus->Succeeded() || !holder || !holder->Succeeded()) return false;
    if (holder->out.substr(0, holder->out.find('\n')) != id) return false;
    window_ = id;
    return true;
  }
  // The exit status once the program has ended, or -1 when it is still running.
  int waitExit(std::chrono::milliseconds limit = 20s) {
    if (!exited_) {
      waitFor(
          [&] {
            exited_ = exited_ || waitpid(pid_, &status_, WNOHANG) == pid_;
            return exited_;
          },
          limit);
    }
    if (!exited_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

 private:
  ProcessOptions xOptions() const {
    ProcessOptions o;
    o.env = {"DISPLAY=" + x_.display()};
    return o;
  }

  PrivateX x_;  // started first, ended last
  pid_t pid_ = -1;
  std::string window_;
  bool exited_ = false;
  int status_ = 0;
};

// A saved two-note song: "ka" (C4, beat 0) and "ze" (D4, beat 1).
std::string writeSong(const fs::path& work) {
  Project p = NewProject();
  p.Name = "晚风";
  p.Notes = {Note{60, 0, 1, "ka", {}}, Note{62, 1, 1, "ze", {}}};
  EXPECT_TRUE(SaveProject(p, (work / "projects" / "晚风.tvr").string()));
  return "projects/晚风.tvr";
}

std::vector<int64_t> pitchesOnDisk(const fs::path& work) {
  std::vector<int64_t> out;
  if (Result<Project> p = LoadProject((work / "projects" / "晚风.tvr").string())) {
    for (const Note& n : p->Notes) out.push_back(n.Pitch);
  }
  return out;
}

// Note 0 up twice, then note 1 down: three undo steps.
void threeEdits(Editor& e) {
  e.click(290, 405);  // "ka"
  e.key("Up");
  e.key("Up");
  e.click(360, 370);  // "ze"
  e.key("Down");
}

TEST(EditorSession, LeavingWithUnsavedChangesAsksAndCtrlSSaves) {
  if (!haveTools()) GTEST_SKIP() << "no Xvfb or xdotool";
  test::TempDir work;
  std::string song = writeSong(work.path());
  Editor e(work.path(), {"TOLVARINE_OPEN=" + song});
  e.click(290, 405);
  e.key("Up");
  e.click(50, 25);  // 返回
  e.key("Escape");  // 取消: still in the editor with the edit
  e.ctrl("s");
  EXPECT_TRUE(waitFor([&] { return pitchesOnDisk(work.path()) == std::vector<int64_t>{61, 62}; }));
  e.key("Up");
  e.click(50, 25);  // 返回
  e.key("Return");  // 保存, then on to the home page
  EXPECT_TRUE(waitFor([&] { return pitchesOnDisk(work.path()) == std::vector<int64_t>{62, 62}; }));
  e.click(590, 342);  // 打开工程
  e.click(300, 180);  // the song's card: nothing unsaved, so it opens without a question
  e.click(290, 369);  // "ka", two rows up now
  e.key("Up");
  // The window is closed (SDL turns SIGTERM into the same quit event): the question comes,
  // and "不保存" (Tab, Enter) ends the program without writing the file.
  e.signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(e.waitExit(500ms), -1) << "it must ask before closing";
  e.key("Tab");
  e.key("Return");
  EXPECT_EQ(e.waitExit(), 0);
  EXPECT_EQ(pitchesOnDisk(work.path()), (std::vector<int64_t>{62, 62}));
}

TEST(EditorSession, WithoutChangesClosingAsksNothing) {
  if (!haveTools()) GTEST_SKIP() << "no Xvfb or xdotool";
  test::TempDir work;
  Editor e(work.path(), {"TOLVARINE_OPEN=" + writeSong(work.path())});
  e.signal(SIGTERM);
  EXPECT_EQ(e.waitExit(), 0);
}

TEST(EditorSession, TheQuestionAsTheUserSeesIt) {
  if (!haveTools()) GTEST_SKIP() << "no Xvfb or xdotool";
  test::TempDir work;
  fs::path artifacts = test::SourceDir() / "tests" / "artifacts";
  fs::create_directories(artifacts);
  std::string png = (artifacts / "leave_dialog.png").string();
  fs::remove(png);
  // The frame is taken a few seconds in, after the scripted edit and the press on 返回.
  Editor e(work.path(), {"TOLVARINE_OPEN=" + writeSong(work.path()), "TOLVARINE_SHOT=" + png,
                         "TOLVARINE_SHOT_FRAMES=240"});
  e.click(290, 405);
  e.key("Up");
  e.click(50, 25);
  EXPECT_EQ(e.waitExit(), 0);
  auto img = platform::DecodeImageFile(png);
  ASSERT_TRUE(img.has_value());
  auto at = [&](int x, int y) {
    const uint8_t* p = (*img)->rgba.data() + (static_cast<size_t>(y) * (*img)->width + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(360, 300), (std::array<int, 3>{255, 255, 255}));  // the dialog's panel
  EXPECT_EQ(at(350, 350), (std::array<int, 3>{20, 20, 24}));     // its accent outline
}

TEST(EditorSession, AfterAKillTheRecoveryBringsBackEveryEditAndItsUndo) {
  if (!haveTools()) GTEST_SKIP() << "no Xvfb or xdotool";
  test::TempDir work;
  std::string song = writeSong(work.path());
  {
    Editor e(work.path(), {"TOLVARINE_OPEN=" + song});
    threeEdits(e);
    // The autosave follows a short pause in editing. Only a finished write counts: the
    // temporary file beside it may already be whole while the rename is still to come.
    std::string dir = (work.path() / "projects" / ".recovery").string();
    EXPECT_TRUE(waitFor([&] {
      for (const RecoveryEntry& f : ListRecoveries(dir)) {
        Result<RecoveryState> r = ReadRecovery(f.File);
        if (r && r->History.size() == 3) return true;
      }
      return false;
    })) << "no autosave";
    e.signal(SIGKILL);
    EXPECT_EQ(e.waitExit(), 128 + SIGKILL);
  }
  EXPECT_EQ(pitchesOnDisk(work.path()), (std::vector<int64_t>{60, 62}));

  Editor e(work.path(), {"TOLVARINE_OPEN=" + song});
  e.key("Return");  // "恢复未保存的修改", the default answer of the open step
  e.ctrl("s");
  EXPECT_TRUE(waitFor([&] {
    return pitchesOnDisk(work.path()) == std::vector<int64_t>{62, 61};
  })) << "the editor said:\n"
      << test::ReadFile(work.path() / "editor.log");
  for (std::vector<int64_t> before : {std::vector<int64_t>{62, 62}, {61, 62}, {60, 62}}) {
    e.ctrl("z");
    e.ctrl("s");
    EXPECT_TRUE(waitFor([&] { return pitchesOnDisk(work.path()) == before; }))
        << "after undo: " << before[0] << " " << before[1];
  }
  e.signal(SIGTERM);  // everything is saved: no question
  EXPECT_EQ(e.waitExit(), 0);
}

// Three tracks as a song would have them; the third sings a C4 at −6 dB panned hard right.
std::string writeThreeTracks(const fs::path& work) {
  test::WriteBank(work / "voicebanks" / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  test::WriteFile(work / "settings.json",
                  R"({"voicebank_dir": "voicebanks", "export_dir": "exports", "export_tracks": true})");
  Project p = NewProject();
  p.Name = "三轨";
  p.Tracks[0].Name = "主唱";
  p.Notes = {Note{64, 0, 2, "a", {}}};
  p.AddTrack("和声", "");
  p.Notes = {Note{67, 0, 2, "a", {}}};
  p.AddTrack("低音", "");
  p.Notes = {Note{60, 0, 1, "a", {}}};
  p.Tracks[2].VolumeDb = -6;
  p.Tracks[2].Pan = 1;
  p.SwitchTrack(0);
  EXPECT_TRUE(SaveProject(p, (work / "projects" / "三轨.tvr").string()));
  return "projects/三轨.tvr";
}

std::optional<Project> threeTracksOnDisk(const fs::path& work) {
  Result<Project> p = LoadProject((work / "projects" / "三轨.tvr").string());
  if (!p || p->Tracks.size() != 3) return std::nullopt;
  return *p;
}

// Peaks of the left and right channel of a WAV file; -1 when it cannot be read.
std::pair<double, double> peaks(const fs::path& path) {
  Result<WavData> w = ReadWAV(path);
  if (!w || w->Stereo.empty()) return {-1, -1};
  double l = 0, r = 0;
  for (size_t i = 0; i + 1 < w->Stereo.size(); i += 2) {
    l = std::max(l, std::abs(w->Stereo[i]));
    r = std::max(r, std::abs(w->Stereo[i + 1]));
  }
  return {l, r};
}

TEST(EditorSession, ThreeTracksEditedMixedAndExportedFromTheTrackBar) {
  if (!haveTools()) GTEST_SKIP() << "no Xvfb or xdotool";
  test::TempDir work;
  Editor e(work.path(), {"TOLVARINE_OPEN=" + writeThreeTracks(work.path())});
  auto saved = [&](const std::function<bool(const Project&)>& holds) {
    e.ctrl("s");
    return waitFor([&] {
      std::optional<Project> p = threeTracksOnDisk(work.path());
      return p && holds(*p);
    });
  };
  // The lanes' down arrow brings track 3 onto the second lane; a click selects it.
  e.click(1128, 75);
  e.click(600, 106);
  EXPECT_TRUE(saved([](const Project& p) { return p.Active == 2; })) << "track 3 not selected";

  // Its note, in the lyric box: P, Space and a quick Ctrl+Z are text there and nothing else.
  e.doubleClick(290, 405);
  e.key("p");
  e.key("space");
  e.quick("ctrl+z");
  e.key("Return");
  // Then an edit, a quick Ctrl+Z that undoes it and a quick Ctrl+Y that brings it back.
  e.key("Up");
  e.quick("ctrl+z");
  EXPECT_TRUE(saved([](const Project& p) {
    return p.Notes.size() == 1 && p.Notes[0].Pitch == 60 && p.Notes[0].Lyric == "ap ";
  })) << "the lyric box or the quick undo";
  e.quick("ctrl+y");
  EXPECT_TRUE(saved([](const Project& p) { return p.Notes[0].Pitch == 61; })) << "quick redo";

  // Mute and solo from its lane, each kept in the file.
  e.click(105, 121);
  EXPECT_TRUE(saved([](const Project& p) { return p.Tracks[2].Muted; })) << "mute";
  e.click(105, 121);
  e.click(129, 121);
  EXPECT_TRUE(saved([](const Project& p) { return !p.Tracks[2].Muted && p.Tracks[2].Solo; }))
      << "solo";

  // The export: the soloed track alone, on the right at half the usual peak, and its own file.
  e.click(906, 26);
  fs::path exports = work.path() / "exports";
  EXPECT_TRUE(waitFor([&] { return fs::exists(exports / "三轨 - 音轨 3 低音.wav"); }, 60s));
  auto [mixL, mixR] = peaks(exports / "三轨.wav");
  EXPECT_EQ(mixL, 0);
  EXPECT_NEAR(mixR, kRenderedPeak / 2, 0.01);
  auto [stemL, stemR] = peaks(exports / "三轨 - 音轨 3 低音.wav");
  EXPECT_EQ(stemL, 0);
  EXPECT_NEAR(stemR, mixR, 1e-3);
  EXPECT_FALSE(fs::exists(exports / "三轨 - 音轨 1 主唱.wav"));
  EXPECT_FALSE(fs::exists(exports / "三轨 - 音轨 2 和声.wav"));
  e.signal(SIGKILL);
}

}  // namespace
}  // namespace tv
