// Crash recovery: while a project has unsaved changes the editor keeps one recovery file for it
// in recoveryDir(), holding the live project and its undo history, so that after a crash both
// the edits and the way back through them return. The file is binary: a header, the live
// project in full, then each history state as a small delta against the next newer one (most
// edits touch a few notes, so 200 steps of a 3 000-note song add only kilobytes), and a CRC-32
// of all of it, so a torn or damaged file is always recognised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace tv {

struct RecoveryState {
  std::string ProjectPath;  // the project's own file; empty for one never saved
  Project Live;             // the project as the user left it (its active track synced)
  std::vector<std::shared_ptr<const Project>> History;  // undo states, oldest first
  int64_t Pos = -1;  // the history state the live project came from; -1 with no history
};

// One file found in recoveryDir().
struct RecoveryEntry {
  std::string File;         // path of the recovery file
  std::string ProjectPath;  // as stored in it
  std::string Name;         // the project's name
  int64_t ModTimeNs = 0;    // when it was written, nanoseconds since the Unix epoch
  std::string Damage;       // why it cannot be read; empty for a readable file
};

// "projects/.recovery": inside the projects folder but not a project file, so the project list
// never shows it.
std::string recoveryDir();

std::string EncodeRecovery(const RecoveryState& s);
// The state in bytes, or "恢复文件已损坏: <reason>". Bounded: never allocates far beyond what
// the bytes can describe.
Result<RecoveryState> DecodeRecovery(std::string_view bytes);

// Writes through a temporary file and a rename, so the previous recovery survives a crash
// during the write.
Status WriteRecovery(const std::string& path, const RecoveryState& s);
// Reads a regular file of bounded size and decodes it. The history states carry ProjectPath.
Result<RecoveryState> ReadRecovery(const std::string& path);
// Every recovery file in dir, damaged ones included, newest first.
std::vector<RecoveryEntry> ListRecoveries(const std::string& dir = recoveryDir());
// A fresh file name in dir for a project called name: readable, and unique to this process and
// moment so two sessions (or a damaged file left behind) never share one.
std::string NewRecoveryFile(std::string_view name, const std::string& dir = recoveryDir());
// The CRC-32 (IEEE) that ends every recovery file, taken over everything before it.
uint32_t RecoveryChecksum(std::string_view bytes);
// Modification time of a file in nanoseconds since the Unix epoch; 0 when it has none.
int64_t FileModTimeNs(const std::string& path);

}  // namespace tv
