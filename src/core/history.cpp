#include "core/history.h"

namespace tv {

void History::trimRedo() {
  if (pos + 1 < Depth()) stack.resize(static_cast<size_t>(pos + 1));
}

void History::Push(Project* p) {
  if (!p) return;
  trimRedo();
  uint64_t fp = p->Fingerprint();
  if (pos >= 0 && pos < Depth() && stack[static_cast<size_t>(pos)].fp == fp) return;
  stack.push_back({p->Clone(), fp});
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
    stack.push_back({cur->Clone(), fp});
    pos = 0;
    return;
  }
  if (pos >= Depth()) pos = Depth() - 1;
  if (stack[static_cast<size_t>(pos)].fp == fp) return;
  trimRedo();
  stack.push_back({cur->Clone(), fp});
  pos = Depth() - 1;
}

std::optional<Project> History::Undo(Project* cur) {
  syncCurrent(cur);
  if (pos < 1) return std::nullopt;
  --pos;
  return stack[static_cast<size_t>(pos)].p.Clone();
}

std::optional<Project> History::Redo(Project* cur) {
  syncCurrent(cur);
  if (pos + 1 >= Depth()) return std::nullopt;
  ++pos;
  return stack[static_cast<size_t>(pos)].p.Clone();
}

bool History::editedSinceSnapshot(const Project* cur) const {
  return cur && pos >= 0 && pos < Depth() && cur->Fingerprint() != stack[static_cast<size_t>(pos)].fp;
}

bool History::CanUndo(const Project* cur) const {
  if (editedSinceSnapshot(cur)) return true;
  return pos > 0;
}

bool History::CanRedo(const Project* cur) const {
  if (editedSinceSnapshot(cur)) return false;
  return pos + 1 < Depth();
}

void History::Reset(Project*) {
  stack.clear();
  pos = -1;
}

}  // namespace tv

