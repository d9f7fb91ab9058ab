/*
 * Fetches one model over HTTP with libcurl on a detached thread and publishes its progress under a
 * lock. Downloader::Start claims the single slot, then the thread enters Download::run, which
 * performs the transfer; libcurl hands each block to DownloadBody::onData, which writes it to the
 * ".part" file and advances the counters. Errors met inside the callback are parked in Transfer
 * and turned into the final error by run. Each path through run ends in fail or succeed, which is
 * what frees the slot for the next Start.
 */
#include "models/downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/file_io.h"
#include "core/running_count.h"

namespace tv {

namespace {

// Never destroyed: a download may still be running while the process runs its exit handlers.
RunningCount& threadCount() {
  static RunningCount* count = new RunningCount;
  return *count;
}

// libcurl's global set-up is not thread-safe, so it happens once before the first thread.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The open ".part" file and what the transfer has told us so far.
struct Transfer {
  Download* d = nullptr;
  CURL* curl = nullptr;
  int fd = -1;
  std::string partPath;
  bool started = false;  // the first body bytes of the final response arrived
  long badStatus = 0;    // the final response's status when it is not 200
  // Kept here because libcurl itself reports just a general write error when the callback gives
  // up.
  std::optional<Error> writeErr;
};

// Gives −1 both when the query fails and when the server sent no length, so callers have one value
// for "unknown".
int64_t announcedLength(CURL* curl) {
  curl_off_t len = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK) return -1;
  return len < 0 ? -1 : static_cast<int64_t>(len);
}

// A single write may take fewer bytes than asked, so the loop moves on by what was taken and
// repeats a call that a signal interrupted.
Status writeAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return SystemError("write", path, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Ok();
}

}  // namespace

// Declared outside the anonymous namespace so it can reach Download's private updates.
struct DownloadBody {
  // Returning anything other than n makes libcurl abort the transfer, so 0 serves as the stop
  // signal after the reason has been stored.
  static size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // The status is checked once, on the first block. Bodies of redirects that libcurl follows are
    // not passed to the callback, so a 302 followed by a 200 is seen here as 200.
    if (!t->started) {
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) {
        t->badStatus = status;
        return 0;  // the error page is not a model: stop here
      }
      t->started = true;
      t->d->setTotal(announcedLength(t->curl));
    }
    if (Status st = writeAll(t->fd, data, n, t->partPath); !st) {
      t->writeErr = st.error();
      return 0;
    }
    // Counted after the write, so Done never runs ahead of what the file has received.
    t->d->addDone(static_cast<int64_t>(n));
    return n;
  }
};

double Download::Progress() const {
  std::lock_guard lock(mu);
  // Covers 0 (no response yet, or an empty body) as well as −1, and avoids a division by zero.
  // With 300000 of 1048576 bytes the result is about 0.29.
  if (Total <= 0) return -1;
  return std::min(1.0, static_cast<double>(Done) / static_cast<double>(Total));
}

DownloadSnapshot Download::Snapshot() const {
  std::lock_guard lock(mu);
  return {Done, Total, Err, Done2};
}

void Download::setTotal(int64_t total) {
  std::lock_guard lock(mu);
  Total = total;
}

void Download::addDone(int64_t n) {
  std::lock_guard lock(mu);
  Done += n;
}

// Error and finished flag change under one lock, so a snapshot cannot show a failed download as
// finished without its error.
void Download::fail(Error err) {
  std::lock_guard lock(mu);
  Err = std::move(err);
  Done2 = true;
}

void Download::succeed() {
  std::lock_guard lock(mu);
  Done2 = true;
}

// Once fail or succeed has run, another Start may open the same ".part" path, so closing, removing
// or renaming the file has to come before either call.
void Download::run(DownloadLimits limits) {
  std::string folder = std::filesystem::path(Dest).parent_path().string();
  if (!folder.empty()) {
    if (Status st = MakeDirs(folder); !st) return fail(st.error());
  }
  Transfer t;
  t.d = this;
  t.partPath = Dest + ".part";
  // O_TRUNC drops whatever an earlier run left behind; a download starts from the first byte.
  t.fd = ::open(t.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) return fail(SystemError("open", t.partPath, errno));
  // Returns the error it was given so that it can be nested inside fail, which puts the clean-up
  // before the finished flag. The errno in the argument is read before close and unlink can change
  // it.
  auto discard = [&t](Error err) {
    if (t.fd >= 0) ::close(t.fd);
    t.fd = -1;
    ::unlink(t.partPath.c_str());
    return err;
  };

  t.curl = curl_easy_init();
  if (!t.curl) return fail(discard(Error("无法创建下载请求")));
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(t.curl, CURLOPT_URL, URL.c_str());
  curl_easy_setopt(t.curl, CURLOPT_USERAGENT, kDownloadUserAgent);
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 10L);
  // Models come over the web only: a redirect can never lead to a local file or another
  // protocol.
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: we are a thread
  curl_easy_setopt(t.curl, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadBlockBytes));
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  // Together with the next option this ends a transfer that stays below 1 byte per second for the
  // stall time.
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, &DownloadBody::onData);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  CURLcode res = curl_easy_perform(t.curl);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t connectTime = 0;
  // The connect time stays 0 if no connection was made, which tells the two timeout messages
  // apart. These values must be read before the handle is freed.
  curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
  int64_t length = announcedLength(t.curl);
  curl_easy_cleanup(t.curl);

  // Checked before res, because a callback that returned 0 also shows up there as a write error
  // with a less useful text.
  if (t.writeErr) return fail(discard(*t.writeErr));
  // The second half catches an error status without a body, such as an empty 404, for which onData
  // never ran.
  if (t.badStatus != 0 || (res == CURLE_OK && status != 200)) {
    return fail(discard(Error(fmt::format("HTTP {}", t.badStatus != 0 ? t.badStatus : status))));
  }
  if (res == CURLE_OPERATION_TIMEDOUT) {
    std::string why = connectTime == 0
                          ? fmt::format("连接服务器超时（{} 秒）", limits.connect.count())
                          : fmt::format("服务器 {} 秒没有发来数据", limits.stall.count());
    return fail(discard(Error(why)));
  }
  if (res != CURLE_OK) return fail(discard(Error(detail[0] ? detail : curl_easy_strerror(res))));
  if (!t.started) setTotal(length);  // an empty body never reached the data callback
  // A delayed write error can surface at close, so the result is checked before the old model is
  // replaced. The descriptor is then forgotten so that discard does not close it twice.
  if (::close(t.fd) != 0) {
    t.fd = -1;
    return fail(discard(SystemError("close", t.partPath, errno)));
  }
  t.fd = -1;
  // The ".part" lies in the same folder as Dest, so the rename swaps the file in one step: readers
  // find the old model or the complete new one.
  if (std::rename(t.partPath.c_str(), Dest.c_str()) != 0) {
    return fail(discard(SystemError("rename", t.partPath, errno)));
  }
  succeed();
}

std::shared_ptr<Download> Downloader::Current() const {
  std::lock_guard lock(mu);
  return cur;
}

// The caller must hold mu. Having no download yet counts as finished.
bool Downloader::isFinishedLocked() const { return !cur || cur->Snapshot().finished; }

Status Downloader::Start(const ModelEntry& m, const std::string& url) {
  std::shared_ptr<Download> d;
  {
    // Check and replacement share one lock, so two simultaneous calls cannot both find the slot
    // free.
    std::lock_guard lock(mu);
    if (!isFinishedLocked()) return Error("已有下载任务在进行");
    d = std::make_shared<Download>(m.Key, url, JoinPath(ModelDir(), m.Dest), ++started_);
    cur = d;
  }
  initCurlOnce();
  RunningCount& c = threadCount();
  // Counted before the thread exists; otherwise waitForDownloads right after Start could find
  // nothing running.
  c.Enter();
  // The thread holds its own reference to the record, and limits_ is copied, so neither a later
  // Start nor the end of the Downloader pulls data from under it.
  std::thread([d, limits = limits_, &c] {
    d->run(limits);
    c.Leave();
  }).detach();
  return Ok();
}

Status StartDownload(Downloader* d, const ModelEntry& m, const std::string& url) {
  if (!d) return Error("下载器未初始化");
  return d->Start(m, url);
}

bool waitForDownloads(std::chrono::milliseconds limit) {
  return threadCount().WaitIdle(limit);
}

}  // namespace tv
