/*
 * Records one microphone take at a time into memory. Start opens a device from the backend, whose
 * callback appends samples on the audio thread, and Stop, Cancel and Close all end the take
 * through endTake. A non-null device marks a take in progress; the recording flag, under the lock,
 * decides whether arriving buffers are kept.
 */
#include "analysis/mic.h"

namespace tv {

MicRecorder::MicRecorder(std::unique_ptr<CaptureBackend> ctx) : ctx(std::move(ctx)) {}

MicRecorder::~MicRecorder() { Close(); }

Result<std::unique_ptr<MicRecorder>> NewMicRecorder() {
  auto backend = NewSDLCaptureBackend();
  if (!backend) return Error::Wrap("初始化音频上下文失败: ", backend.error());
  return std::make_unique<MicRecorder>(std::move(*backend));
}

Result<std::vector<MicDevice>> MicRecorder::ListDevices() {
  if (!ctx) return Error("录音器未初始化");
  return ctx->ListDevices();
}

// Read only when Start opens a device, so a running take keeps its own.
void MicRecorder::SetDevice(std::optional<std::string> id) { DeviceID = std::move(id); }

bool MicRecorder::IsRecording() {
  std::lock_guard lock(mu);
  return recording;
}

double MicRecorder::Duration() {
  std::lock_guard lock(mu);
  return static_cast<double>(samples.size()) / sampleRate;
}

void MicRecorder::onCapture(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mu);
  // The cap is tested once per buffer, so the buffer that crosses 2646000 samples is kept whole.
  if (!recording || samples.size() >= static_cast<size_t>(sampleRate) * kMicMaxSeconds) return;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first: 0x00 0x80 is −32768, which scales to −1.0. An odd last byte is ignored.
    const int16_t v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
}

Status MicRecorder::Start() {
  // Tested before anything is cleared, so a second Start leaves the running take intact.
  if (device) return Error("已经在录音");
  if (!ctx) return Error("录音器未初始化");
  {
    std::lock_guard lock(mu);
    samples.clear();
    // Room for the whole take plus the buffer that crosses the cap, so the audio thread does
    // not reallocate.
    samples.reserve(static_cast<size_t>(sampleRate) * kMicMaxSeconds + 65536);
    // Set before the device opens so that its first buffers are not dropped; both failure paths
    // below must take it back.
    recording = true;
  }
  CaptureConfig config;
  config.sampleRate = static_cast<int>(sampleRate);
  config.channels = 1;
  config.deviceID = DeviceID;
  auto opened = ctx->Open(config, [this](std::span<const uint8_t> b) { onCapture(b); });
  if (!opened) {
    std::lock_guard lock(mu);
    recording = false;
    return Error::Wrap("打开麦克风失败: ", opened.error());
  }
  std::unique_ptr<CaptureDevice> dev = std::move(*opened);
  if (Status started = dev->Start(); !started) {
    // Released before the lock is taken: a callback still running may need the lock to finish.
    dev.reset();
    std::lock_guard lock(mu);
    recording = false;
    return Error::Wrap("启动录音失败: ", started.error());
  }
  device = std::move(dev);
  return Ok();
}

void MicRecorder::endTake() {
  {
    std::lock_guard lock(mu);
    // Lowering the flag first makes late buffers bounce off while the device shuts down without
    // the lock held.
    recording = false;
  }
  if (device) {
    device->Stop();
    device.reset();
  }
}

std::vector<double> MicRecorder::Stop() {
  endTake();
  std::lock_guard lock(mu);
  // Returns a copy, so calling Stop again gives the same take.
  return std::vector<double>(samples.begin(), samples.end());
}

void MicRecorder::Cancel() {
  endTake();
  std::lock_guard lock(mu);
  samples.clear();
}

void MicRecorder::Close() {
  // The device goes before the backend that opened it.
  endTake();
  ctx.reset();
}

}  // namespace tv
