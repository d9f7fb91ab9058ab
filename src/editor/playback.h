// The process-wide audio output: the 44 100 Hz context made by the editor launch (absent
// when the machine has no audio device) and the one current player. Loop thread only.
#pragma once

#include <memory>

#include "platform/audio_out.h"

namespace tv::editor {

inline constexpr int kOutputRateHz = 44100;

extern std::shared_ptr<platform::AudioContext> audioCx;
extern std::unique_ptr<platform::Player> player;

}  // namespace tv::editor
