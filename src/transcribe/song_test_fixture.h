// What the song-transcription tests share: a working folder holding the stand-in models
// (made at build time) and the real Silero VAD, and test songs sung by the formant voice.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "audio/wav.h"
#include "render/formant.h"
#include "support/audio_measure.h"
#include "support/temp_dir.h"

namespace tv::test {

namespace fs = std::filesystem;

// Seven notes at 120 BPM in two phrases (a rest of two beats between them), lyric "a".
inline std::vector<Note> TwoPhraseMelody() {
  return {MakeNote(60, 1, 1, "a"), MakeNote(62, 2, 1, "a"), MakeNote(64, 3, 1, "a"),
          MakeNote(65, 4, 2, "a"), MakeNote(67, 8, 1, "a"), MakeNote(64, 9, 1, "a"),
          MakeNote(60, 10, 2, "a")};
}

inline std::vector<double> Noise(size_t n, double amp) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g(0, amp);
  std::vector<double> y(n);
  for (double& v : y) v = std::clamp(g(rng), -1.0, 1.0);
  return y;
}

// A WAV header claiming seconds of 8-bit mono audio at rate; the file has that size but its
// data is a hole (no disk space is used).
inline void WriteLongWavHeader(const fs::path& path, uint32_t seconds, uint32_t rate) {
  const uint32_t dataLen = seconds * rate;
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::string h = "RIFF" + le32(36 + dataLen) + "WAVEfmt " + le32(16);
  h += std::string("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate) +
       std::string("\x01\x00\x08\x00", 4);
  h += "data" + le32(dataLen);
  WriteFile(path, h);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(h.size() + dataLen)), 0);
}

struct ModelSet {
  bool separation = false;
  bool speech = false;
  bool activity = false;  // the real Silero VAD
};

struct SongShape {
  bool backing = false;  // a bass drone (E2) under the voice, which separation must remove
  int rate = 44100;
  bool stereo = true;
};

// The pitch model always, the others as asked, below dir/models where the finders look.
inline void InstallSongModels(const fs::path& dir, ModelSet set) {
  const fs::path models = dir / "models";
  const fs::path made = fs::path(TV_BINARY_DIR) / "test-models/song_models";
  fs::create_directories(models / "demucs");
  fs::copy_file(made / "rmvpe.onnx", models / "rmvpe.onnx");
  if (set.separation) fs::copy_file(made / "htdemucs.onnx", models / "demucs/htdemucs.onnx");
  if (set.speech) fs::copy(made / "sensevoice", models / "sensevoice");
  if (set.activity) {
    const fs::path silero = SourceDir() / "runtime/silero_vad.onnx";
    ASSERT_TRUE(fs::is_regular_file(silero)) << "scripts/setup installs " << silero;
    fs::copy_file(silero, models / "silero_vad.onnx");
  }
}

// The notes sung by the formant voice at 120 BPM, written as a WAV file at path.
inline void WriteSongWav(const fs::path& path, const std::vector<Note>& notes, SongShape shape) {
  Project p = NewProject();
  p.Notes = notes;
  std::vector<double> voice = LeftChannel(synthesizeFormant(p, ""));
  voice.resize(voice.size() + 44100 / 2, 0.0);  // a breath of silence after the last note
  if (shape.backing) {
    for (size_t i = 0; i < voice.size(); ++i) {
      const double t = static_cast<double>(i) / 44100;
      voice[i] = 0.6 * voice[i] + 0.35 * std::sin(2 * std::numbers::pi * 82.4 * t);
    }
  }
  const std::vector<double> y = ResampleTo(voice, 44100, shape.rate);
  ASSERT_TRUE(shape.stereo ? WriteWAVFloat(path, y, shape.rate)
                           : WriteWAVMono(path, y, shape.rate));
}

// A working folder of its own; the runtime found through TOLVARINE_ORT, no model paths set.
class SongFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"TOLVARINE_MODELS", "TOLVARINE_VAD", "TOLVARINE_STT", "TOLVARINE_DEMUCS"})
      unsetenv(name);
    setenv("TOLVARINE_ORT", (SourceDir() / "runtime/libonnxruntime.so").c_str(), 1);
  }
  void TearDown() override { unsetenv("TOLVARINE_ORT"); }

  void installModels(ModelSet set) { InstallSongModels(dir.path(), set); }
  void writeSong(const std::string& name, const std::vector<Note>& notes, SongShape shape) {
    WriteSongWav(dir.path() / name, notes, shape);
  }

  TempDir dir;
  ScopedChdir in{dir.path()};
};

}  // namespace tv::test
