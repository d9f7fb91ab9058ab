// The editor's undo/redo: whole-project snapshots compared by fingerprint, so recording an
// unchanged state costs only a hash. Runs on the editor's thread; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/model.h"

namespace tv {

class History {
 public:
  // max: the most snapshots Push keeps (at least 1).
  explicit History(int64_t max = 100) : max(max < 1 ? 1 : max) {}

  // Records the state before an edit (nullptr: nothing).
  void Push(Project* p);
  // The previous / next snapshot as a fresh copy, or none.
  std::optional<Project> Undo(Project* cur);
  std::optional<Project> Redo(Project* cur);
  bool CanUndo(const Project* cur) const;
  bool CanRedo(const Project* cur) const;
  // Forgets everything; p is not used.
  void Reset(Project* p);
  int64_t Depth() const { return static_cast<int64_t>(stack.size()); }

  // The recorded states, oldest first, and the index the live project corresponds to (-1 when
  // empty). Snapshots are immutable, so a background writer may share them cheaply.
  using Snapshot = std::shared_ptr<const Project>;
  std::vector<Snapshot> Snapshots() const;
  int64_t Pos() const { return pos; }
  // Replaces everything with the given states (as Snapshots returned them); pos is clamped to
  // the list. States beyond max are dropped from the oldest end.
  void Restore(std::vector<Snapshot> snaps, int64_t pos);

 private:
  struct snapEntry {
    Snapshot p;   // a deep copy, never handed out
    uint64_t fp;  // fingerprint of its source when recorded
  };

  void trimRedo();
  void syncCurrent(Project* cur);
  // cur differs from the snapshot at pos (false when pos is not a valid index).
  bool editedSinceSnapshot(const Project* cur) const;

  std::vector<snapEntry> stack;  // oldest first
  int64_t pos = -1;              // the snapshot the live project corresponds to
  int64_t max;
};

}  // namespace tv
