/*
 * Checks the recorder's life cycle, its length cap, its failure paths and real SDL capture. Most
 * tests use a fake backend that shares a FakeLine with the test: the recorder's callback and
 * settings land there, and deliver() pushes buffers through it on the test's own thread. This
 * makes sample counts exact and needs no waiting. The last test uses SDL itself and has to poll.
 */
#include "analysis/mic.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace tv {
namespace {

// A capture backend driven by the test: buffers are delivered by calling deliver().
struct FakeLine {
  CaptureCallback callback;
  CaptureConfig config;
  bool started = false;
  // Set when the device object is destroyed, which is how a test sees that the recorder let go of
  // it.
  bool released = false;
};

class FakeDevice : public CaptureDevice {
 public:
  FakeDevice(FakeLine* line, bool failStart) : line_(line), failStart_(failStart) {}
  ~FakeDevice() override {
    line_->released = true;
    // Drops the recorder's callback together with the device, so a test must not deliver after the
    // take has ended.
    line_->callback = nullptr;
  }
  Status Start() override {
    if (failStart_) return Error("busy");
    line_->started = true;
    return Ok();
  }
  void Stop() override { line_->started = false; }

 private:
  // Not owned. Each test declares its line before the recorder, so the line is destroyed last and
  // the device can still write to it.
  FakeLine* line_;
  bool failStart_;
};

class FakeBackend : public CaptureBackend {
 public:
  FakeBackend(FakeLine* line, bool failOpen = false, bool failStart = false)
      : line_(line), failOpen_(failOpen), failStart_(failStart) {}
  Result<std::vector<MicDevice>> ListDevices() override {
    return std::vector<MicDevice>{{"USB", "usb", false}, {"Built-in", "bi", true}};
  }
  Result<std::unique_ptr<CaptureDevice>> Open(const CaptureConfig& config,
                                              CaptureCallback callback) override {
    if (failOpen_) return Error("no such device");
    line_->config = config;
    line_->callback = std::move(callback);
    // Reset on each opening, because one line serves several takes in a row.
    line_->released = false;
    return std::unique_ptr<CaptureDevice>(new FakeDevice(line_, failStart_));
  }

 private:
  FakeLine* line_;
  bool failOpen_, failStart_;
};

void deliver(FakeLine& line, size_t samples, int16_t value = 16384) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < samples; ++i) {
    // Splits each sample low byte first, the order onCapture reads. The default 16384 arrives as
    // 16384 / 32768 = 0.5.
    bytes.push_back(static_cast<uint8_t>(value & 0xff));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
  }
  line.callback(bytes);
}

TEST(MicRecorder, TakeLifecycle) {
  FakeLine line;
  MicRecorder rec(std::make_unique<FakeBackend>(&line));
  EXPECT_EQ(rec.SampleRate(), 44100);
  rec.SetDevice("usb");
  ASSERT_TRUE(rec.Start());
  EXPECT_EQ(line.config.sampleRate, 44100);
  EXPECT_EQ(line.config.channels, 1);
  EXPECT_EQ(line.config.deviceID, "usb");
  EXPECT_TRUE(line.started);
  EXPECT_TRUE(rec.IsRecording());
  deliver(line, 441, -32768);
  // An empty buffer must change nothing: the duration below is still 441 / 44100 = 0.01 s.
  deliver(line, 0);
  EXPECT_DOUBLE_EQ(rec.Duration(), 0.01);
  // A second Start is refused and leaves the take alone.
  Status again = rec.Start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "已经在录音");
  deliver(line, 441, 16384);
  const std::vector<double> take = rec.Stop();
  EXPECT_TRUE(line.released);
  EXPECT_FALSE(rec.IsRecording());
  ASSERT_EQ(take.size(), 882u);
  // The first half was delivered at −32768 and the second at 16384, so the two ends show the
  // scaling and that the refused Start cleared nothing.
  EXPECT_EQ(take.front(), -1.0);
  EXPECT_EQ(take.back(), 0.5);
  EXPECT_EQ(rec.Stop(), take);  // the take stays until the next Start
  ASSERT_TRUE(rec.Start());
  // A new take starts empty even though the last one was still held.
  EXPECT_EQ(rec.Duration(), 0);
  deliver(line, 100);
  rec.Cancel();
  // After Cancel the samples are gone, so Stop has nothing to return.
  EXPECT_TRUE(rec.Stop().empty());
}

TEST(MicRecorder, StopsGrowingAtSixtySeconds) {
  FakeLine line;
  MicRecorder rec(std::make_unique<FakeBackend>(&line));
  ASSERT_TRUE(rec.Start());
  double last = 0;
  for (int i = 0; i < 1400; ++i) {  // 1400 × 2048 samples ≈ 65 s offered
    deliver(line, 2048);
    const double d = rec.Duration();
    // The duration either stands still or grows by one whole buffer; a partly stored buffer would
    // show up here.
    if (d != last) {
      EXPECT_NEAR(d - last, 2048.0 / 44100, 1e-9);
    }
    last = d;
  }
  // The buffer that crosses 2 646 000 samples is kept whole, later ones are dropped.
  EXPECT_EQ(rec.Stop().size(), (2646000 / 2048 + 1) * 2048u);
}

TEST(MicRecorder, DeviceFailuresLeaveItIdle) {
  {
    FakeLine line;
    MicRecorder rec(std::make_unique<FakeBackend>(&line, true, false));
    Status s = rec.Start();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "打开麦克风失败: no such device");
    // The flag is raised before the device opens, so this checks that a failed opening lowers it
    // again.
    EXPECT_FALSE(rec.IsRecording());
  }
  {
    FakeLine line;
    MicRecorder rec(std::make_unique<FakeBackend>(&line, false, true));
    Status s = rec.Start();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "启动录音失败: busy");
    EXPECT_FALSE(rec.IsRecording());
    // Here the device was opened and only its start failed, so it also has to be destroyed.
    EXPECT_TRUE(line.released);
  }
  // A recorder without a backend is in the same state as one after Close.
  MicRecorder closed(nullptr);
  auto devices = closed.ListDevices();
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().text(), "录音器未初始化");
}

// The real SDL capture path, with the "microphone" read from a raw file by SDL's disk driver.
TEST(MicRecorder, CapturesThroughSDLDiskDriver) {
  test::TempDir dir;
  std::string raw;
  // Half a second of samples alternating between −0.25 and 0.25, so a shift by one sample or
  // swapped bytes would be noticed.
  for (int i = 0; i < 22050; ++i) {
    const int16_t v = static_cast<int16_t>(i % 2 ? 8192 : -8192);
    raw.push_back(static_cast<char>(v & 0xff));
    raw.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  test::WriteFile(dir.path() / "mic.raw", raw);
  // The driver settings must be in place before NewMicRecorder brings up SDL audio.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir.path() / "mic.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  auto rec = NewMicRecorder();
  ASSERT_TRUE(rec) << rec.error().text();
  auto devices = (*rec)->ListDevices();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_TRUE((*devices)[0].IsDefault);
  ASSERT_TRUE((*rec)->Start());
  // Without delay the driver races through the file, then delivers silence up to the cap.
  for (int i = 0; i < 2000 && (*rec)->Duration() < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<double> take = (*rec)->Stop();
  ASSERT_GE(take.size(), 2646000u);
  // The overshoot must stay within the 65536 samples of headroom that Start reserves.
  EXPECT_LT(take.size(), 2646000u + 65536);
  EXPECT_EQ(take[0], -0.25);
  EXPECT_EQ(take[1], 0.25);
  EXPECT_EQ(take[22049], 0.25);
  // The first sample after the file's 22050 is silence.
  EXPECT_EQ(take[22050], 0);
}

}  // namespace
}  // namespace tv
