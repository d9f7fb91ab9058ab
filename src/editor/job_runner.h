// Background jobs of the editor: each request runs on its own thread. The runner counts the
// jobs still running so that the editor (when its window closes) and the tests (before they
// end) can let them finish instead of tearing the process down under them.
#pragma once

#include <chrono>
#include <functional>

namespace tv::editor {

// Runs work on a new thread that nobody joins.
void startJob(std::function<void()> work);
// Waits until no job runs or the time is up; true when none runs.
bool waitForJobs(std::chrono::milliseconds limit);

}  // namespace tv::editor
