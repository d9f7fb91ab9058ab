// The microphone recorder: captures signed 16-bit mono at 44100 Hz into memory while the
// editor polls the elapsed time. A take stops growing at 60 s; the device keeps running until
// Stop. `mu` guards `samples` and `recording` only; devices are started, stopped and released
// outside it, so the audio thread never waits on them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/capture_device.h"
#include "core/error.h"

namespace tv {

inline constexpr uint32_t kMicSampleRate = 44100;
inline constexpr uint32_t kMicMaxSeconds = 60;

class MicRecorder {
 public:
  explicit MicRecorder(std::unique_ptr<CaptureBackend> ctx);
  ~MicRecorder();
  MicRecorder(const MicRecorder&) = delete;
  MicRecorder& operator=(const MicRecorder&) = delete;

  Result<std::vector<MicDevice>> ListDevices();
  // The device for the next Start; none means the system default.
  void SetDevice(std::optional<std::string> id);
  int SampleRate() const { return static_cast<int>(sampleRate); }
  bool IsRecording();
  // Captured seconds of the current (or last) take.
  double Duration();

  Status Start();
  // Ends the take and returns it; the take stays until the next Start.
  std::vector<double> Stop();
  // Ends the take and discards it.
  void Cancel();
  // Stop, then release the audio context.
  void Close();

 private:
  // Runs on the audio thread: no allocation beyond the reserve, lock held only to append.
  void onCapture(std::span<const uint8_t> bytes);
  void endTake();

  std::unique_ptr<CaptureBackend> ctx;
  std::unique_ptr<CaptureDevice> device;
  std::mutex mu;
  std::vector<float> samples;
  bool recording = false;
  uint32_t sampleRate = kMicSampleRate;
  std::optional<std::string> DeviceID;
};

// A recorder on the SDL2 audio context; failure "初始化音频上下文失败: %w".
Result<std::unique_ptr<MicRecorder>> NewMicRecorder();

}  // namespace tv
