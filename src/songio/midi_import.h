// A parsed MIDI file as a project: one track per MIDI track that holds notes (a format 0 file
// with several channels gets one track per channel), beats = ticks ÷ ticks per beat, the
// first tempo as the project tempo, lyrics from lyric events (text events when a track has
// none) in the encoding the whole file's texts look like (UTF-8, Shift-JIS or GBK).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "songio/import_report.h"
#include "songio/midi_reader.h"

namespace tv {

// name: the project name when the file names none (the file's base name).
Result<ImportedSong> MidiToProject(const MidiSong& song, const std::string& name);

// The tempo a tempo event means, in the shortest decimal that writes back as the same event,
// so 140 BPM written as 428571 µs reads back as 140.
double BpmOfMicros(uint32_t microsPerBeat);

}  // namespace tv
