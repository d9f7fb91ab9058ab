// Running part of a test in a process of its own, for state a process sets once: SDL's audio
// driver, the ONNX Runtime library it loaded.
#pragma once

#include <functional>

namespace tv::test {

// Runs body in this test binary started afresh for the current test alone (gtest's
// "threadsafe" death-test style): what the test did before the call runs again there, and
// nothing earlier tests did. A failure inside body fails the test.
void InFreshProcess(const std::function<void()>& body);

}  // namespace tv::test
