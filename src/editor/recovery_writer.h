// Recovery files are written and removed by background jobs, so the loop thread only takes a
// snapshot. Requests for one file take effect in the order they were made: a write that
// finishes late never brings back a file removed after it was asked for.
#pragma once

#include <memory>
#include <string>

#include "core/recovery.h"

namespace tv::editor {

void QueueRecoveryWrite(std::string file, std::shared_ptr<const RecoveryState> state);
void QueueRecoveryRemove(std::string file);
// Removes file and every readable recovery of projectPath (a save made them needless);
// damaged files stay where they are.
void QueueRecoveryCleanup(std::string file, std::string projectPath);

}  // namespace tv::editor
