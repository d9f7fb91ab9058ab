// A recorded song to an editable project: the vocals separated from the backing, the sung
// phrases found by voice activity, notes cut from each phrase's pitch with the sung pitch line
// kept as pitch points, the notes snapped to a beat grid, and each phrase's recognised lyrics
// spread over its notes. The command-line tool and the editor's job share it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace tv {

// Longer songs are refused before their audio is read: separation holds the whole song in
// memory several times over.
inline constexpr double kMaxSongSec = 600;

struct SongOptions {
  std::string Path;      // the song's WAV file
  int Language = 3;      // speech-recognition language code, as --stt takes it
  bool Solo = false;     // already a solo voice: no separation
  double Tempo_bpm = 0;  // 0: estimated from the note onsets
};

struct SongProject {
  Project Song;  // never saved: Path is empty
  double Tempo_bpm = 0;
  bool TempoEstimated = false;
  double Shift_sec = 0;  // the whole song moved by this to sit on the grid
  size_t Phrases = 0;
  size_t Unsure = 0;                 // notes marked as uncertain in pitch
  std::vector<std::string> Remarks;  // models that were missing and what was done instead
  double Total_sec = 0;              // the whole run
  double Model_sec = 0;              // of which inside the networks (loading included)
};

// The stage names the pipeline reports as it enters each stage.
inline constexpr std::string_view kStageSeparate = "分离人声…";
inline constexpr std::string_view kStagePhrases = "检测人声段…";
inline constexpr std::string_view kStagePitch = "提取音高…";
inline constexpr std::string_view kStageLyrics = "识别歌词…";

// Called on the worker thread when a stage begins.
using SongProgress = std::function<void(std::string_view stage)>;

// True when the separation and pitch models are present (the speech-recognition and
// voice-activity models are used when present).
bool SongModelsReady();

// Runs on a background thread; logs each stage with its time.
Result<SongProject> SongToProject(const SongOptions& options, const SongProgress& progress = {});

}  // namespace tv
