/*
 * Keeps undo history as a list of project snapshots with pos marking the current one; entries
 * after pos are what Redo can return to. Fingerprints stand in for comparing whole projects. Undo
 * and Redo first record unsaved edits through syncCurrent, and CanUndo and CanRedo predict that
 * outcome without changing the list.
 */
#include "core/history.h"

#include <algorithm>

namespace tv {

void History::trimRedo() {
  if (pos + 1 < Depth()) stack.resize(static_cast<size_t>(pos + 1));
}

void History::Push(Project* p) {
  if (!p) return;
  trimRedo();
  uint64_t fp = p->Fingerprint();
  // The redo entries are already gone here, even when the project equals the current snapshot and
  // nothing is added.
  if (pos >= 0 && pos < Depth() && stack[static_cast<size_t>(pos)].fp == fp) return;
  stack.push_back({std::make_shared<const Project>(p->Clone()), fp});
  pos = Depth() - 1;
  if (Depth() > max) {
    stack.erase(stack.begin());
    pos = Depth() - 1;
  }
}

void History::syncCurrent(Project* cur) {
  if (!cur) return;
  uint64_t fp = cur->Fingerprint();
  if (pos < 0) {
    stack.push_back({std::make_shared<const Project>(cur->Clone()), fp});
    pos = 0;
    return;
  }
  if (pos >= Depth()) pos = Depth() - 1;
  if (stack[static_cast<size_t>(pos)].fp == fp) return;
  trimRedo();
  stack.push_back({std::make_shared<const Project>(cur->Clone()), fp});
  pos = Depth() - 1;
}

std::optional<Project> History::Undo(Project* cur) {
  // With only A stored and cur edited to B, this makes the list A, B with pos 1; the step back
  // returns A, and B stays for Redo.
  syncCurrent(cur);
  if (pos < 1) return std::nullopt;
  --pos;
  return Project(*stack[static_cast<size_t>(pos)].p);
}

std::optional<Project> History::Redo(Project* cur) {
  syncCurrent(cur);
  if (pos + 1 >= Depth()) return std::nullopt;
  ++pos;
  return Project(*stack[static_cast<size_t>(pos)].p);
}

bool History::editedSinceSnapshot(const Project* cur) const {
  return cur && pos >= 0 && pos < Depth() &&
         cur->Fingerprint() != stack[static_cast<size_t>(pos)].fp;
}

bool History::CanUndo(const Project* cur) const {
  if (editedSinceSnapshot(cur)) return true;
  return pos > 0;
}

bool History::CanRedo(const Project* cur) const {
  // Redo would record the edit first and so discard the entries after pos.
  if (editedSinceSnapshot(cur)) return false;
  return pos + 1 < Depth();
}

std::vector<History::Snapshot> History::Snapshots() const {
  std::vector<Snapshot> out;
  out.reserve(stack.size());
  for (const snapEntry& e : stack) out.push_back(e.p);
  return out;
}

void History::Restore(std::vector<Snapshot> snaps, int64_t at) {
  stack.clear();
  for (Snapshot& s : snaps) {
    if (!s) continue;
    uint64_t fp = s->Fingerprint();
    stack.push_back({std::move(s), fp});
  }
  // The oldest entries go first and the position shifts with them: 5 snapshots with max 3 drop 2,
  // so at = 3 becomes pos 1.
  int64_t drop = Depth() > max ? Depth() - max : 0;
  stack.erase(stack.begin(), stack.begin() + drop);
  pos = Depth() == 0 ? -1 : std::clamp<int64_t>(at - drop, 0, Depth() - 1);
}

void History::Reset(Project*) {
  stack.clear();
  pos = -1;
}

}  // namespace tv
