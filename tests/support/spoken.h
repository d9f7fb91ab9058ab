// Speech this project did not make, for tests of analysis and synthesis on a real voice:
// espeak-ng (installed by scripts/setup) holding the five Japanese vowels one by one, made once
// per test process, so every clone has it.
#pragma once

#include <filesystem>
#include <vector>

namespace tv::test {

// The recording as espeak-ng wrote it (22 050 Hz, mono, 16-bit); empty when espeak-ng is
// missing, which a test reports as a failure.
std::filesystem::path SpokenVowelsWav();

// The recording at sampleRate, from its first to its last 10 ms frame louder than 5 % of the
// loudest; empty when it cannot be made.
std::vector<double> SpokenVowels(int sampleRate);

}  // namespace tv::test
