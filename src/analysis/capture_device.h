// The small interface the microphone recorder captures through: a backend (the audio context)
// lists capture devices and opens one as a stream that delivers raw buffers to a callback on
// the backend's own thread. SDL2 serves it in the program; tests may drive it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace tv {

struct MicDevice {
  std::string Name;
  std::string ID;  // what the backend opens the device by (SDL: the device name)
  bool IsDefault = false;
};

// Runs on the backend's audio thread with one buffer of signed 16-bit little-endian samples.
using CaptureCallback = std::function<void(std::span<const uint8_t> bytes)>;

struct CaptureConfig {
  int sampleRate = 44100;
  int channels = 1;
  std::optional<std::string> deviceID;  // none: the system default
};

// One open capture stream; destroying it stops and releases the device, after which the
// callback is never called again.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual Status Start() = 0;
  virtual void Stop() = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual Result<std::vector<MicDevice>> ListDevices() = 0;
  virtual Result<std::unique_ptr<CaptureDevice>> Open(const CaptureConfig& config,
                                                      CaptureCallback callback) = 0;
};

// SDL2 capture (signed 16-bit samples whatever the hardware does; SDL converts).
// SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILEIN reads the "microphone" from a raw file.
Result<std::unique_ptr<CaptureBackend>> NewSDLCaptureBackend();

}  // namespace tv
