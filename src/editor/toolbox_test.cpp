// The toolbox page through real Update ticks: cards and readiness, the footer, downloads from
// a local HTTP server announced once, the back control and Esc, and cards that open the file
// dialog and run their tool.
#include "editor/toolbox.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "editor/page_fixture.h"
#include "editor/palette.h"
#include "editor/test_driver.h"
#include "models/downloader.h"
#include "neural/onnx_runtime.h"
#include "support/fake_dialogs.h"
#include "support/http_server.h"

namespace tv::editor::test {
namespace {

namespace fs = std::filesystem;
using platform::DrawKind;
using platform::DrawOp;
using platform::RecordingCanvas;
using ::tv::test::HttpReply;
using ::tv::test::HttpServer;

std::string sileroModel() { return (::tv::test::SourceDir() / "runtime/silero_vad.onnx").string(); }
std::string testModel(const std::string& name) {
  return std::string(TV_BINARY_DIR) + "/test-models/analysis_models/" + name;
}

// Texts drawn at (x, y).
std::vector<std::string> textsAt(const RecordingCanvas& c, float x, float y) {
  std::vector<std::string> out;
  for (const DrawOp& op : c.ops()) {
    // Exact float comparison works here because the page places these texts at whole numbers. A
    // label moved by one unit gives an empty list, which fails the caller's comparison.
    if (op.kind == DrawKind::Text && op.x == x && op.y == y) out.push_back(op.text);
  }
  return out;
}
// The labels drawn inside the button of the card whose top is at cardY.
std::vector<std::string> buttonTexts(const RecordingCanvas& c, float cardY) {
  std::vector<std::string> out;
  for (const DrawOp& op : c.ops()) {
    // The bounds are the button's own rectangle, 84 by 32 and 20 below the card's top. The hint at
    // x 430 falls outside, so only the label is returned wherever it is centred.
    if (op.kind == DrawKind::Text && op.x >= 580 && op.x < 664 && op.y >= cardY + 20 &&
        op.y < cardY + 52) {
      out.push_back(op.text);
    }
  }
  return out;
}
bool drawsText(const RecordingCanvas& c, std::string_view s) { return !c.TextsEqual(s).empty(); }

template <typename Done>
void tickUntil(EditorDriver& d, Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop ends on the condition or after 60 seconds, and the short sleep leaves the download
  // thread time to work between ticks.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    d.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // This turns a timeout into a failure. A fatal assertion in a helper leaves only the helper, so
  // the test body still runs on.
  ASSERT_TRUE(done());
}

// The runtime is found relative to the repository, before the test moves into its folder.
struct ToolboxTest : ::testing::Test {
  // Members are built in the order declared: the runtime is loaded first, then the working folder
  // is entered, and the editor comes last so that it starts inside that folder. Reordering them
  // breaks this.
  bool ort = static_cast<bool>(InitONNX());
  WorkDir work;
  EditorDriver d;
  ToolboxTest() { d.game().page = 7; }
  // The destructor body runs before the members are destroyed, so downloads are waited for while
  // the editor and the folder they write into still exist.
  ~ToolboxTest() override { EXPECT_TRUE(waitForDownloads(std::chrono::seconds(60))); }
};

TEST_F(ToolboxTest, WithoutModelsEveryCardIsMissingAndTheBackControlLeaves) {
  RecordingCanvas c = d.draw();
  EXPECT_TRUE(drawsText(c, "工具箱"));
  EXPECT_TRUE(drawsText(c, "音频处理功能"));
  // Titles sit 22 above their group's first card: 128 - 22 = 106 here, and 408 - 22 = 386 for the
  // second group.
  EXPECT_EQ(textsAt(c, 60, 106), std::vector<std::string>{"声音生成 / 转换"});
  EXPECT_EQ(textsAt(c, 60, 386), std::vector<std::string>{"声音检测"});
  struct Card {
    float y;
    const char* name;
    const char* hint;
  } cards[] = {{128, "人声分离", "HTDemucs 模型缺失"},
               {208, "声音转换", "RVC 模型缺失"},
               {288, "歌曲转工程", "需要 HTDemucs 和 RMVPE"},
               {408, "人声检测", "Silero VAD 缺失"}};
  for (const Card& k : cards) {
    EXPECT_EQ(textsAt(c, 116, k.y + 14), std::vector<std::string>{k.name});
    EXPECT_EQ(buttonTexts(c, k.y), std::vector<std::string>{"缺模型"}) << k.name;
    EXPECT_EQ(textsAt(c, 430, k.y + 29), std::vector<std::string>{k.hint});
    // The icon is drawn dim while the model is missing.
    EXPECT_TRUE(std::any_of(c.ops().begin(), c.ops().end(), [&](const DrawOp& op) {
      // A polyline keeps its coordinates in its points, so its height is read from the first of
      // them; a line has its own y.
      float y = op.kind == DrawKind::Polyline && !op.points.empty() ? op.points[0].y : op.y;
      bool icon = op.kind == DrawKind::Line || op.kind == DrawKind::Polyline;
      return icon && y > k.y && y < k.y + 72 && op.color == colDim;
    })) << k.name;
  }
  EXPECT_FALSE(drawsText(c, "开始"));
  EXPECT_TRUE(drawsText(c, "打开模型目录"));
  EXPECT_TRUE(drawsText(c, "检查"));
  EXPECT_EQ(textsAt(c, 360, 672), std::vector<std::string>{"依赖模型 0 / 5 就绪"});
  EXPECT_TRUE(textsAt(c, 360, 692).empty());  // no download yet

  // The first card ends at 128 + 72 = 200 and the second starts at 208, so y 204 hits neither.
  d.click(300, 204);  // between the two cards of the first group: nothing
  EXPECT_EQ(d.game().page, 7);
  EXPECT_EQ(d.game().notice, "");
  d.click(250, 680);  // 检查
  EXPECT_EQ(d.game().notice, "已检查模型");
  d.click(40, 28);  // 返回
  EXPECT_EQ(d.game().page, 0);
  d.game().page = 7;
  d.key(Key::Escape);
  EXPECT_EQ(d.game().page, 0);
}

TEST_F(ToolboxTest, ReadinessFollowsTheModelFolderEveryFrame) {
  fs::create_directories("models");
  // Only the RVC files are there at first, so exactly one card turns ready and the footer counts
  // one of five.
  fs::copy(testModel("rvc"), "models/rvc");
  RecordingCanvas c = d.draw();
  EXPECT_EQ(buttonTexts(c, 128), std::vector<std::string>{"缺模型"});
  EXPECT_EQ(textsAt(c, 430, 128 + 29), std::vector<std::string>{"HTDemucs 模型缺失"});
  EXPECT_EQ(buttonTexts(c, 208), std::vector<std::string>{"开始"});
  EXPECT_TRUE(textsAt(c, 430, 208 + 29).empty());
  EXPECT_EQ(textsAt(c, 360, 672), std::vector<std::string>{"依赖模型 1 / 5 就绪"});

  // Placed by hand while the page is open: ready on the next frame.
  fs::create_directories("models/demucs");
  // The song card needs this model and the next one together, so it turns ready only once both are
  // in place.
  fs::copy_file(testModel("htdemucs.onnx"), "models/demucs/htdemucs_fp16weights.onnx");
  fs::copy_file(testModel("rmvpe.onnx"), "models/rmvpe.onnx");
  fs::copy(testModel("sensevoice"), "models/sensevoice");
  fs::create_directories("models/vad");
  fs::copy_file(sileroModel(), "models/vad/silero_vad.onnx");
  c = d.draw();
  for (float y : {128.f, 208.f, 288.f, 408.f})
    EXPECT_EQ(buttonTexts(c, y), std::vector<std::string>{"开始"});
  EXPECT_EQ(textsAt(c, 360, 672), std::vector<std::string>{"依赖模型 5 / 5 就绪"});
}

TEST_F(ToolboxTest, AMissingModelWithoutAnAddressSaysWhereToPutIt) {
  // The point is well left of the button at x 580, which also shows that the whole card takes the
  // click.
  d.click(300, 160);  // the separation card
  EXPECT_EQ(d.game().notice,
            "HTDemucs 模型缺失，请手动放进模型目录：models/demucs/htdemucs_fp16weights.onnx");
  EXPECT_FALSE(d.game().downloader->Current());
}

TEST_F(ToolboxTest, AClickDownloadsTheModelAndTheCardTurnsReady) {
  const std::string model = ::tv::test::ReadFile(sileroModel());
  HttpServer server([&](const std::string& path) {
    HttpReply r;
    // Any other path gets a 404, so the download succeeds only if the address is put together from
    // the host, the owner setting and the model's path exactly like this.
    if (path != "/snakers4/silero-vad/resolve/main/src/silero_vad/data/silero_vad.onnx") {
      r.status = 404;
      return r;
    }
    r.body = model;
    // The server stops halfway until Release(), which holds the progress still long enough to
    // check the 50% line and the refused second press.
    r.holdAfter = model.size() / 2;
    return r;
  });
  // The settings are shared by the whole process, so the test puts the defaults back at its end
  // for those that follow.
  AppSettings().ModelHost = server.url("");
  AppSettings().OwnerSileroVAD = "snakers4";
  d.click(300, 440);  // the VAD card
  EXPECT_EQ(d.game().notice, "开始下载 Silero VAD");
  std::shared_ptr<Download> dl = d.game().downloader->Current();
  ASSERT_TRUE(dl);
  tickUntil(d, [&] { return dl->Snapshot().done >= static_cast<int64_t>(model.size() / 2); });
  EXPECT_EQ(textsAt(d.draw(), 360, 692), std::vector<std::string>{"正在下载模型… 50%"});
  d.click(300, 440);  // a second press while it runs
  EXPECT_EQ(d.game().notice, "已有下载任务在进行");

  server.Release();
  tickUntil(d, [&] { return d.game().notice == "下载完成"; });
  RecordingCanvas c = d.draw();
  // The text of a finished download starts 16 right of the usual 360, leaving room for the tick.
  EXPECT_EQ(textsAt(c, 376, 692), std::vector<std::string>{"下载完成"});
  // The two strokes start at (361, 699) and (364.5, 702.5), inside the box tested here.
  EXPECT_EQ(std::count_if(c.ops().begin(), c.ops().end(),
                          [](const DrawOp& op) {
                            return op.kind == DrawKind::Line && op.color == colAccent &&
                                   op.x >= 360 && op.x < 376 && op.y > 692 && op.y < 706;
                          }),
            2);  // its tick, drawn: the Chinese faces have no "✅"
  EXPECT_EQ(buttonTexts(c, 408), std::vector<std::string>{"开始"});
  EXPECT_EQ(textsAt(c, 360, 672), std::vector<std::string>{"依赖模型 1 / 5 就绪"});
  EXPECT_EQ(::tv::test::ReadFile("models/vad/silero_vad.onnx"), model);
  // With the notice emptied, a second announcement in the following ticks would show up as new
  // text.
  d.game().notice.clear();
  for (int i = 0; i < 5; ++i) d.tick();
  EXPECT_EQ(d.game().notice, "");  // announced once
  AppSettings() = DefaultSettings();
}

TEST_F(ToolboxTest, WithoutALengthTheStatusLineCountsMegabytes) {
  HttpServer server([](const std::string&) {
    HttpReply r;
    // The body is 2 MB, but no length is sent, so the status line has no total and must take its
    // megabyte form. The hold at 3 << 19 = 1572864 bytes gives the 1.5.
    r.body = std::string(2 << 20, 'v');
    r.sendLength = false;
    r.holdAfter = 3 << 19;  // 1.5 MB
    return r;
  });
  AppSettings().ModelHost = server.url("");
  AppSettings().OwnerSileroVAD = "someone";
  d.click(300, 440);
  std::shared_ptr<Download> dl = d.game().downloader->Current();
  ASSERT_TRUE(dl);
  tickUntil(d, [&] { return dl->Snapshot().done >= (3 << 19); });
  EXPECT_EQ(textsAt(d.draw(), 360, 692), std::vector<std::string>{"正在下载模型… 1.5 MB"});
  server.Release();
  tickUntil(d, [&] { return d.game().notice == "下载完成"; });
  AppSettings() = DefaultSettings();
}

TEST_F(ToolboxTest, TheModelFolderOpensInTheFileBrowser) {
  ::tv::test::FakeDialogs programs;
  programs.install("xdg-open", "", 0);
  ::setenv("TOLVARINE_MODELS", "my models", 1);
  // The variable is set only around the click, because the handler asks for the model folder at
  // that moment.
  d.click(100, 678);  // 打开模型目录
  ::unsetenv("TOLVARINE_MODELS");
  // The relative folder has to reach the program as an absolute path, and the space in its name
  // shows that it arrives as a single argument.
  const std::string want = (fs::current_path() / "my models").string() + "\n";
  // The browser program is started without waiting for it, so its recorded arguments are polled
  // for up to 500 × 10 ms = 5 seconds.
  for (int i = 0; i < 500 && programs.args("xdg-open") != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(programs.args("xdg-open"), want);
  EXPECT_TRUE(fs::is_directory("my models"));  // created for the browser to show
  EXPECT_EQ(d.game().page, 7);
}

TEST_F(ToolboxTest, FailuresAreAnnouncedOnceEachEvenForTheSameModel) {
  HttpServer server([](const std::string&) {
    HttpReply r;
    r.status = 404;
    return r;
  });
  AppSettings().ModelHost = server.url("");
  AppSettings().OwnerHTDemucs = "someone";
  d.game().page = 0;  // a download that ends while another page is shown…
  // The download is started directly because no toolbox card can be clicked on page 0. Entry 1 has
  // to be HTDemucs, the model of the card pressed below, for the retry to concern the same model.
  ASSERT_TRUE(StartDownload(d.game().downloader.get(), ScanModels()[1], ScanModels()[1].URL));
  while (!d.game().downloader->Current()->Snapshot().finished) d.tick();
  // One more tick after the end gives the announcement its chance, and page 0 has to hold it back.
  d.tick();
  EXPECT_EQ(d.game().notice, "");
  d.game().page = 7;  // …is announced when the toolbox is shown again
  d.tick();
  EXPECT_EQ(d.game().notice, "下载失败：HTTP 404");
  EXPECT_EQ(textsAt(d.draw(), 360, 692), std::vector<std::string>{"下载失败：HTTP 404"});
  d.game().notice.clear();
  d.tick();
  EXPECT_EQ(d.game().notice, "");
  // The retry has the same key but a new serial, so its mark differs from the one already
  // announced.
  d.press(300, 160);  // the user tries again: that one is announced too
  EXPECT_EQ(d.game().notice, "开始下载 HTDemucs");  // (it may end by the next tick)
  d.release(300, 160);
  tickUntil(d, [&] { return d.game().notice == "下载失败：HTTP 404"; });
  AppSettings() = DefaultSettings();
}

TEST_F(ToolboxTest, ASilentServerTimesOutWhileTheEditorKeepsTicking) {
  // The short limits replace the usual ones before any download starts, so the silence is noticed
  // after the 1 second that the failure text names.
  d.game().downloader = std::make_shared<Downloader>(
      DownloadLimits{std::chrono::seconds(2), std::chrono::seconds(1)});
  HttpServer server([](const std::string& path) {
    HttpReply r;
    // The owner is part of the requested path, so changing that setting switches the server
    // between saying nothing and answering.
    r.silent = path.find("silent") != std::string::npos;
    r.body = "vad";
    return r;
  });
  AppSettings().ModelHost = server.url("");
  AppSettings().OwnerSileroVAD = "silent";
  d.click(300, 440);
  int ticks = 0;
  tickUntil(d, [&] {
    // The condition is checked once per loop, so this counts how often the editor ticked while the
    // server was silent.
    ++ticks;
    return d.game().notice.starts_with("下载失败");
  });
  EXPECT_GT(ticks, 10);  // the loop went on while the server said nothing
  EXPECT_EQ(d.game().notice, "下载失败：服务器 1 秒没有发来数据");
  AppSettings().OwnerSileroVAD = "talks";
  d.press(300, 440);
  EXPECT_EQ(d.game().notice, "开始下载 Silero VAD");
  d.release(300, 440);
  tickUntil(d, [&] { return d.game().notice == "下载完成"; });
  AppSettings() = DefaultSettings();
}

// The page redraws by itself only to show a running download's progress, four times a second.
TEST_F(ToolboxTest, OnlyARunningDownloadRedrawsThePageWithoutInput) {
  d.game().downloader = std::make_shared<Downloader>(
      DownloadLimits{std::chrono::seconds(2), std::chrono::seconds(1)});
  HttpServer server([](const std::string&) {
    HttpReply r;
    r.silent = true;
    return r;
  });
  // This draws only when the editor asks for a frame and returns how many times it did.
  auto framesOver = [&](int ticks) {
    int frames = 0;
    for (int i = 0; i < ticks; ++i) {
      d.tick();
      if (d.game().WantsFrame()) {
        ++frames;
        d.draw();
      }
    }
    return frames;
  };
  // Resetting the time keeps a recent notice from asking for a frame of its own, which would spoil
  // the count of zero.
  d.game().noticeAt = 0;
  d.draw();
  EXPECT_EQ(framesOver(60), 0);
  AppSettings().ModelHost = server.url("");
  AppSettings().OwnerHTDemucs = "someone";
  ASSERT_TRUE(StartDownload(d.game().downloader.get(), ScanModels()[1], ScanModels()[1].URL));
  // Sixty ticks count as one second, so four redraws a second means one every 15 ticks. The server
  // sends nothing, so these frames do not depend on data arriving.
  EXPECT_EQ(framesOver(60), 4);
  tickUntil(d, [&] { return d.game().notice.starts_with("下载失败"); });
  d.game().noticeAt = 0;  // the failure's notice has had its frame
  d.draw();
  EXPECT_EQ(framesOver(60), 0);
  AppSettings() = DefaultSettings();
}

TEST_F(ToolboxTest, AReadyCardOpensTheDialogAndRunsItsTool) {
  fs::create_directories("models/vad");
  fs::copy_file(sileroModel(), "models/vad/silero_vad.onnx");
  {
    ::tv::test::FakeDialogs none;  // no dialog program at all
    d.click(300, 440);
    EXPECT_EQ(d.game().notice, "没有找到文件选择框程序，请安装 zenity 或 kdialog");
  }
  ::tv::test::FakeDialogs dialogs;
  // Exit status 1 from the dialog program stands for a cancelled dialog.
  dialogs.install("zenity", "", 1);  // cancelled: nothing happens
  d.click(300, 440);
  EXPECT_EQ(d.game().notice, "正在打开文件…");
  // The dialog runs as a background job. Waiting for it and then ticking once gives the editor the
  // chance to take its result, and the notice must still be unchanged.
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(30)));
  d.tick();
  EXPECT_EQ(d.game().notice, "正在打开文件…");
  // The title is the text the card's click passes to pickFileFor, and each argument is recorded on
  // a line of its own.
  EXPECT_EQ(dialogs.args("zenity"),
            "--file-selection\n--title=选择要处理的音频\n--file-filter=音频文件 | *.wav\n"
            "--file-filter=所有文件 | *.*\n");
}

}  // namespace
}  // namespace tv::editor::test
