/*
 * Runs recovery writes and removals as background jobs that may start in any order. A request
 * takes its number from one shared counter before its job is started, and the job gives up if a
 * higher number has already run for the same file. One mutex covers both that table and the disk
 * work, so no two of these operations overlap.
 */
#include "editor/recovery_writer.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "core/log.h"
#include "editor/game.h"
#include "editor/job_runner.h"

namespace tv::editor {

namespace {

std::mutex recoveryMu;
// Per file, the newest request that has taken effect (guarded by recoveryMu).
std::map<std::string, uint64_t> recoveryDone;
std::atomic<uint64_t> recoverySeq{0};

// Runs op for file unless a newer request for it already ran.
bool runInOrder(const std::string& file, uint64_t seq, const std::function<void()>& op) {
  std::lock_guard lock(recoveryMu);
  uint64_t& done = recoveryDone[file];
  // The counter hands out 1 first, so a file new to the map, at 0, passes. If removal 6 runs
  // before write 5, done is 6 and the write is skipped.
  if (done > seq) return false;
  op();
  done = seq;
  return true;
}

void removeFile(const std::string& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) Log("删除恢复文件失败: {}: {}", file, ec.message());
}

}  // namespace

void QueueRecoveryWrite(std::string file, std::shared_ptr<const RecoveryState> state) {
  uint64_t seq = ++recoverySeq;
  startJob([file = std::move(file), state = std::move(state), seq] {
    runInOrder(file, seq, [&] {
      if (Status st = WriteRecovery(file, *state); !st) Log("自动保存失败: {}", st.error().text());
    });
  });
}

void QueueRecoveryRemove(std::string file) {
  uint64_t seq = ++recoverySeq;
  startJob([file = std::move(file), seq] { runInOrder(file, seq, [&] { removeFile(file); }); });
}

void QueueRecoveryCleanup(std::string file, std::string projectPath) {
  uint64_t seq = ++recoverySeq;
  startJob([file = std::move(file), projectPath = std::move(projectPath), seq] {
    runInOrder(file, seq, [&] { removeFile(file); });
    // The job's one number serves for every file found, so a recovery that a later request has
    // already rewritten is kept.
    for (const RecoveryEntry& r : ListRecoveries()) {
      if (r.Damage.empty() && !r.ProjectPath.empty() && samePath(r.ProjectPath, projectPath)) {
        runInOrder(r.File, seq, [&] { removeFile(r.File); });
      }
    }
  });
}

}  // namespace tv::editor
