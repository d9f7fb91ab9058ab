// A project as a Standard MIDI File for DAWs and other singing programs: format 1, 480 ticks
// per beat, a tempo track named after the project, then one MIDI track per project track
// (its name, and each note's lyric as a UTF-8 lyric event at the note's start).
#pragma once

#include <string>

#include "core/model.h"
#include "songio/import_report.h"

namespace tv {

inline constexpr int kMidiExportTicksPerBeat = 480;

// The file's bytes. Reads the tracks' own note lists: the caller synchronises the active track
// first. Each track is written one note at a time (see MakeMonophonic); what that changed is
// counted into report.
std::string EncodeMidi(const Project& p, ImportReport& report);

}  // namespace tv
