// What an import of a song from another program changed on the way in, so the user hears of
// every note the piano roll could not take as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model.h"

namespace tv {

// Most notes one imported song may hold; a larger file is refused rather than half-loaded.
inline constexpr size_t kMaxImportNotes = 100000;
// Most lyric and text events one imported MIDI file may hold: a lyric per note and room for
// karaoke lines, not the millions a small file can claim.
inline constexpr size_t kMaxImportTexts = 4 * kMaxImportNotes;

// Lyric of a note the file gives none (the piano roll's default for new notes).
inline constexpr const char* kDefaultImportLyric = "a";

struct TempoChange {
  double Beat = 0;  // quarter notes from the song start
  double Bpm = 0;
};

struct ImportReport {
  // Tempo changes after the first tempo; a project has one tempo, so notes keep their beats.
  std::vector<TempoChange> laterTempos;
  int64_t trimmedNotes = 0;       // notes shortened to end where the next one starts
  int64_t droppedChordNotes = 0;  // notes under the highest note starting at the same time

  // One log line per thing worth telling, empty when the song came in unchanged.
  std::vector<std::string> Messages(double projectTempo) const;
};

struct ImportedSong {
  Project project;
  ImportReport report;
};

// The piano roll sings one note at a time per track: sorts notes by start, keeps only the
// highest of notes starting together (it takes a dropped note's lyric when it has none) and
// shortens a note that runs into the next one. Counts what it changed into report.
void MakeMonophonic(std::vector<Note>& notes, ImportReport& report);

// A project of the given tracks (singer empty, not muted), the first one active.
Project MakeImportedProject(std::string name, double tempo, std::vector<Track> tracks);

}  // namespace tv
