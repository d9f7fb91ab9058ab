// Audio output: one SDL device at a fixed rate, 16-bit stereo, and players over in-memory
// PCM (16-bit little-endian stereo frames). Players are mixed with saturation on the audio
// thread; the loop thread creates, starts and closes them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/error.h"

namespace tv::platform {

class AudioContext;

class Player {
 public:
  ~Player();
  void Play();
  // Stops and forgets the sound; the player cannot be restarted.
  void Close();
  bool IsPlaying() const;
  double PositionSec() const;

 private:
  friend class AudioContext;
  struct State;
  explicit Player(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class AudioContext {
 public:
  // Opens the default output device. Fails when there is no usable audio driver.
  static Result<std::shared_ptr<AudioContext>> Open(int sample_rate_hz);
  ~AudioContext();
  AudioContext(const AudioContext&) = delete;
  AudioContext& operator=(const AudioContext&) = delete;

  int SampleRate() const { return sample_rate_hz_; }
  // A stopped player over pcm; trailing bytes of an incomplete frame are ignored.
  std::unique_ptr<Player> NewPlayer(std::vector<uint8_t> pcm);

  struct Device;  // the SDL device and its player list (audio_out.cpp)

 private:
  AudioContext() = default;
  std::shared_ptr<Device> device_;
  int sample_rate_hz_ = 0;
};

}  // namespace tv::platform
