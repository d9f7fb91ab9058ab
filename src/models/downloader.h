// The background model downloader: one download at a time, each on a thread of its own,
// streamed into Dest + ".part" and moved over Dest only once the whole body arrived.
//
// Two locks: the downloader's mu guards cur, each download's mu guards its fields. Start
// takes the downloader's lock and then reads the current download under its own lock (the
// only nesting, always in that order); the download thread takes only its download's lock,
// for single field updates, so the editor's reads never wait on the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "models/catalogue.h"

namespace tv {

inline constexpr const char* kDownloadUserAgent = "Tolvarine/0.4";
inline constexpr size_t kDownloadBlockBytes = 65536;

// How long a download may wait: for the connection to be made, and for the next byte once
// the transfer runs. Without them one silent server would hold the single download slot
// until the program restarts.
struct DownloadLimits {
  std::chrono::seconds connect{20};
  std::chrono::seconds stall{60};
};

struct DownloadSnapshot {
  int64_t done = 0;
  int64_t total = 0;
  std::optional<Error> err;
  bool finished = false;
};

class Download {
 public:
  Download(std::string key, std::string url, std::string dest, uint64_t serial = 0)
      : Key(std::move(key)), URL(std::move(url)), Dest(std::move(dest)), Serial(serial) {}

  const std::string Key;
  const std::string URL;
  const std::string Dest;  // model folder joined with the entry's Dest
  const uint64_t Serial;   // 1 for the downloader's first record, 2 for the next, …

  // Fraction done 0 … 1, or −1 while the size is not announced.
  double Progress() const;
  DownloadSnapshot Snapshot() const;

 private:
  friend class Downloader;
  friend struct DownloadBody;
  void run(DownloadLimits limits);
  void setTotal(int64_t total);
  void addDone(int64_t n);
  void fail(Error err);
  void succeed();

  mutable std::mutex mu;
  int64_t Total = 0;  // −1 when the server did not say; 0 before the response
  int64_t Done = 0;
  std::optional<Error> Err;
  bool Done2 = false;
};

class Downloader {
 public:
  explicit Downloader(DownloadLimits limits = {}) : limits_(limits) {}

  // The current or last download; none before the first.
  std::shared_ptr<Download> Current() const;
  // Begins downloading url into the destination of m on a background thread; "已有下载任务在进行"
  // while another one runs.
  Status Start(const ModelEntry& m, const std::string& url);

 private:
  bool isFinishedLocked() const;

  mutable std::mutex mu;
  std::shared_ptr<Download> cur;
  uint64_t started_ = 0;
  DownloadLimits limits_;
};

// "下载器未初始化" for a missing downloader, else d->Start(m, url).
Status StartDownload(Downloader* d, const ModelEntry& m, const std::string& url);

// Waits until no download thread runs or the time is up; true when none runs. Tests call it
// before their server and folders go away.
bool waitForDownloads(std::chrono::milliseconds limit);

}  // namespace tv
