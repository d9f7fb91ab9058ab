// Background jobs of the editor: each request runs on its own thread. The runner counts the
// jobs still running so that the editor (when its window closes) and the tests (before they
// end) can let them finish instead of tearing the process down under them.
#pragma once

#include <chrono>
#include <functional>

namespace tv::editor {

// Runs work on a new thread that nobody joins. When work runs out of memory the job logs
// "内存不足" and ends; onOutOfMemory then posts the job's failure result, for a job whose
// result the editor waits for.
void startJob(std::function<void()> work, std::function<void()> onOutOfMemory = {});
// Waits until no job runs or the time is up; true when none runs.
bool waitForJobs(std::chrono::milliseconds limit);

}  // namespace tv::editor
