// The downloader against a real HTTP server on 127.0.0.1: complete bodies with and without a
// length, error statuses, bodies cut short, redirects, a second start, a silent server, and
// destinations that cannot be written.
#include "models/downloader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "support/http_server.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpServer;

// The fixed seed gives the same bytes on every run, and random content makes a lost, repeated or
// swapped block show up in the comparison.
std::string randomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Carries just what Start reads from an entry, Key and Dest; the address is passed separately.
ModelEntry entry(const std::string& dest) {
  ModelEntry m;
  m.Key = "vad";
  m.Dest = dest;
  return m;
}

// Waits for the download to finish (or a deadline, which fails the test) and returns its end.
DownloadSnapshot finish(const Download& d) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!d.Snapshot().finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken again after the loop, so that the returned counters and error belong to the finished
  // state and not to an earlier poll.
  DownloadSnapshot s = d.Snapshot();
  EXPECT_TRUE(s.finished);
  return s;
}

// Polls every 2 ms for up to 60 seconds. It returns void because ASSERT_TRUE needs that, and a
// failure leaves this helper but not the calling test.
template <typename Cond>
void waitFor(Cond cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(cond());
}

// Runs each test in a temporary working folder, so the relative "models/…" paths end up there. The
// destructor body runs before the members are destroyed, so download threads are waited for while
// folder and downloader still exist.
struct DownloadTest : ::testing::Test {
  test::TempDir dir;
  test::ScopedChdir cd{dir.path()};
  Downloader dl;
  ~DownloadTest() override { EXPECT_TRUE(waitForDownloads(std::chrono::seconds(60))); }

  std::shared_ptr<Download> start(const std::string& url, const std::string& dest = "vad/m.onnx") {
    Status st = dl.Start(entry(dest), url);
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    // Start has already replaced the current record when it returns, so this is the new download
    // even if it has finished by now.
    return dl.Current();
  }
};

TEST_F(DownloadTest, ABodyWithALengthArrivesWholeWhileProgressRises) {
  const std::string body = randomBytes(1 << 20, 1);
  HttpServer server([&](const std::string&) {
    HttpReply r;
    r.body = body;
    // The reply pauses after 300000 of 1048576 bytes until Release, about 0.29 of the whole, which
    // is why the progress is expected between 0.2 and 0.5.
    r.holdAfter = 300000;
    return r;
  });
  std::shared_ptr<Download> d = start(server.url("/silero_vad.onnx"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Key, "vad");
  EXPECT_EQ(d->Dest, "models/vad/m.onnx");
  // The total is set before the first bytes are counted, so once done has moved the total can be
  // checked too.
  waitFor([&] { return d->Snapshot().done >= 300000; });
  DownloadSnapshot mid = d->Snapshot();
  EXPECT_EQ(mid.total, static_cast<int64_t>(body.size()));
  EXPECT_FALSE(mid.finished);
  EXPECT_GT(d->Progress(), 0.2);
  EXPECT_LT(d->Progress(), 0.5);
  EXPECT_FALSE(fs::exists("models/vad/m.onnx"));  // only the ".part" while it runs
  EXPECT_TRUE(fs::exists("models/vad/m.onnx.part"));
  server.Release();
  DownloadSnapshot end = finish(*d);
  EXPECT_FALSE(end.err) << end.err->text();
  EXPECT_EQ(end.done, static_cast<int64_t>(body.size()));
  EXPECT_EQ(d->Progress(), 1.0);
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), body);
  EXPECT_FALSE(fs::exists("models/vad/m.onnx.part"));
  struct stat st;
  ASSERT_EQ(::stat("models/vad", &st), 0);
  // Only bits outside 0755 are refused. The umask may take away more, so an exact match would
  // depend on the environment.
  EXPECT_EQ(st.st_mode & 0777 & ~0755, 0u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/silero_vad.onnx");
  EXPECT_EQ(server.requests()[0].userAgent, "Tolvarine/0.4");
}

TEST_F(DownloadTest, ABodyWithoutALengthHasNoProgressAndStillCompletes) {
  const std::string body = randomBytes(200000, 2);
  HttpServer server([&](const std::string&) {
    HttpReply r;
    r.body = body;
    r.sendLength = false;
    r.holdAfter = 70000;
    return r;
  });
  std::shared_ptr<Download> d = start(server.url("/x"));
  // The answer is −1 whether or not the response has arrived: Total is 0 before it and −1 after
  // it.
  EXPECT_EQ(d->Progress(), -1);
  waitFor([&] { return d->Snapshot().done >= 70000; });
  EXPECT_EQ(d->Snapshot().total, -1);
  EXPECT_EQ(d->Progress(), -1);
  server.Release();
  DownloadSnapshot end = finish(*d);
  EXPECT_FALSE(end.err);
  // Even a finished download reports −1 here, so completion has to be read from the snapshot and
  // not from Progress.
  EXPECT_EQ(d->Progress(), -1);
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), body);
}

TEST_F(DownloadTest, FailuresLeaveNoPartAndKeepTheModelInPlace) {
  HttpServer server([](const std::string& path) {
    HttpReply r;
    if (path == "/missing") {
      r.status = 404;
      r.body = "<html>not here</html>";
    } else if (path == "/cut") {
      r.body = std::string(100000, 'x');
      // The connection ends after 40000 of 100000 bytes. The status is 200, so only libcurl's
      // comparison with the announced length reveals the failure, and its wording is not checked.
      r.cutAfter = 40000;
    } else if (path == "/empty404") {
      // Without a body the data callback never runs, which exercises the status check after the
      // transfer.
      r.status = 404;
    } else if (path == "/server-error") {
      r.status = 503;
      r.body = "busy";
    }
    return r;
  });
  struct Case {
    const char* path;
    const char* err;  // exact text, or empty for any
  } cases[] = {{"/missing", "HTTP 404"},
               {"/empty404", "HTTP 404"},
               {"/server-error", "HTTP 503"},
               {"/cut", ""}};
  // Written once and compared after each case, so damage done by any of the failures would be
  // noticed.
  test::WriteFile("models/vad/m.onnx", "the old model");
  for (const Case& c : cases) {
    std::shared_ptr<Download> d = start(server.url(c.path));
    // Waiting here is also what lets the next round start, since a running download makes Start
    // refuse.
    DownloadSnapshot end = finish(*d);
    ASSERT_TRUE(end.err) << c.path;
    if (*c.err) EXPECT_EQ(end.err->text(), c.err) << c.path;
    EXPECT_FALSE(fs::exists("models/vad/m.onnx.part")) << c.path;
    EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), "the old model") << c.path;
  }
}

TEST_F(DownloadTest, ARedirectIsFollowedAndAPresentModelIsReplacedWhenComplete) {
  // The handler needs the server's own address but is created before the server is, so it reaches
  // it through this pointer, which is set before the first request.
  HttpServer* self = nullptr;
  HttpServer server([&](const std::string& path) {
    HttpReply r;
    if (path == "/old") {
      r.status = 302;
      r.location = self->url("/new");
      // This text must neither reach the file nor count as an error page; the exact comparison
      // with "the new model" covers both.
      r.body = "moved";
    } else {
      r.body = "the new model";
    }
    return r;
  });
  self = &server;
  test::WriteFile("models/vad/m.onnx", "the old model");
  DownloadSnapshot end = finish(*start(server.url("/old")));
  EXPECT_FALSE(end.err);
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), "the new model");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].path, "/new");
}

TEST_F(DownloadTest, OneDownloadAtATime) {
  // The null check comes first, so the made-up address is never contacted.
  EXPECT_EQ(StartDownload(nullptr, entry("a"), "http://x").error().text(), "下载器未初始化");
  EXPECT_FALSE(dl.Current());
  const std::string body = randomBytes(300000, 3);
  HttpServer server([&](const std::string&) {
    HttpReply r;
    r.body = body;
    // Holding the reply after 1000 bytes keeps the first download running while the second start
    // is tried.
    r.holdAfter = 1000;
    return r;
  });
  std::shared_ptr<Download> first = start(server.url("/a"));
  Status second = StartDownload(&dl, entry("vad/other.onnx"), server.url("/b"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "已有下载任务在进行");
  // A refused start must leave the current record alone, or the running download would disappear
  // from view.
  EXPECT_EQ(dl.Current(), first);
  server.Release();
  EXPECT_FALSE(finish(*first).err);
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), body);
  EXPECT_FALSE(fs::exists("models/vad/other.onnx"));
  // Once finished it stays current until the next start replaces it.
  EXPECT_EQ(dl.Current(), first);
  std::shared_ptr<Download> next = start(server.url("/b"), "vad/other.onnx");
  // Comparing pointers is meaningful because first still keeps the old record alive, so its
  // address cannot be used again.
  EXPECT_NE(next, first);
  EXPECT_FALSE(finish(*next).err);
  EXPECT_EQ(test::ReadFile("models/vad/other.onnx"), body);
}

TEST_F(DownloadTest, DestinationsThatCannotBeWritten) {
  HttpServer server([](const std::string&) {
    HttpReply r;
    r.body = std::string(200000, 'm');
    return r;
  });
  // A file where the model's folder should be.
  test::WriteFile("models/vad", "not a folder");
  // Creating the folder fails before any transfer begins, and the error names the path in the way.
  DownloadSnapshot end = finish(*start(server.url("/m")));
  ASSERT_TRUE(end.err);
  EXPECT_NE(end.err->text().find("models/vad"), std::string::npos) << end.err->text();
  EXPECT_EQ(test::ReadFile("models/vad"), "not a folder");
  fs::remove("models/vad");

  // A folder at the destination itself: the body arrives, the final move is refused.
  test::WriteFile("models/vad/m.onnx/keep.txt", "keep");
  // A file cannot be renamed over a folder, so this failure comes after a complete transfer and
  // the finished ".part" has to be removed.
  end = finish(*start(server.url("/m")));
  ASSERT_TRUE(end.err);
  EXPECT_NE(end.err->text().find("rename"), std::string::npos) << end.err->text();
  EXPECT_FALSE(fs::exists("models/vad/m.onnx.part"));
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx/keep.txt"), "keep");
  fs::remove_all("models/vad/m.onnx");

  // A full disk: the ".part" leads to /dev/full, where every write fails.
  if (!fs::exists("/dev/full")) return;
  test::WriteFile("models/vad/m.onnx", "the old model");
  // Opening the ".part" follows the link, so the first block already fails with the out-of-space
  // error.
  fs::create_symlink("/dev/full", "models/vad/m.onnx.part");
  end = finish(*start(server.url("/m")));
  ASSERT_TRUE(end.err);
  EXPECT_NE(end.err->text().find("no space left on device"), std::string::npos) << end.err->text();
  // symlink_status looks at the link itself and not at /dev/full behind it; the clean-up removes
  // just the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status("models/vad/m.onnx.part")));
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), "the old model");
}

TEST(DownloadLimitsTest, ASilentServerEndsTheDownloadAndTheNextOneRuns) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  // The two limits differ, so the "1" in the expected message shows that the stall limit ended the
  // transfer, not the 2 second connect limit.
  Downloader dl(DownloadLimits{std::chrono::seconds(2), std::chrono::seconds(1)});
  HttpServer server([](const std::string& path) {
    HttpReply r;
    r.silent = path == "/silent";
    r.body = "model";
    return r;
  });
  ASSERT_TRUE(dl.Start(entry("vad/m.onnx"), server.url("/silent")));
  DownloadSnapshot end = finish(*dl.Current());
  ASSERT_TRUE(end.err);
  EXPECT_EQ(end.err->text(), "服务器 1 秒没有发来数据");
  EXPECT_FALSE(fs::exists("models/vad/m.onnx.part"));
  // The second start shows that the timeout gave the slot back.
  ASSERT_TRUE(dl.Start(entry("vad/m.onnx"), server.url("/ok")));
  EXPECT_FALSE(finish(*dl.Current()).err);
  EXPECT_EQ(test::ReadFile("models/vad/m.onnx"), "model");

  // Nobody listening: the connection error, and again no ".part". The port stays bound (and
  // so refused) until the end, so no other test's server can take it meanwhile.
  int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system choose a free one; getsockname then reads back which
  // it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  ASSERT_TRUE(dl.Start(entry("vad/n.onnx"), "http://127.0.0.1:" + std::to_string(port) + "/m"));
  end = finish(*dl.Current());
  ASSERT_TRUE(end.err);
  // The text comes from libcurl, so the test asks only that there is one.
  EXPECT_FALSE(end.err->text().empty());
  EXPECT_FALSE(fs::exists("models/vad/n.onnx.part"));
  EXPECT_FALSE(fs::exists("models/vad/n.onnx"));
  ::close(closed);
  // Only web addresses are fetched.
  ASSERT_TRUE(dl.Start(entry("vad/f.onnx"), "file:///etc/passwd"));
  // Start accepts any address; the protocol restriction takes effect on the download thread, so
  // the refusal appears in the record.
  EXPECT_TRUE(finish(*dl.Current()).err);
  EXPECT_FALSE(fs::exists("models/vad/f.onnx"));
  // This test has no fixture to wait for it. A record is marked finished slightly before its
  // thread leaves the count, so finish alone does not prove that the thread is done.
  EXPECT_TRUE(waitForDownloads(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace tv
