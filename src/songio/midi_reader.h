// Standard MIDI Files (formats 0 and 1) read into what a singing project needs: the notes of
// each track in ticks, its name, lyric and text events, and the tempo map. Bytes from
// anywhere: every length is checked against the data, every failure is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tv {

struct MidiNote {
  uint64_t Start = 0;   // ticks from the song start
  uint64_t End = 0;     // ticks; always after Start
  uint8_t Channel = 0;  // 0-15
  uint8_t Key = 0;      // MIDI note number
};

struct MidiText {
  uint64_t Tick = 0;
  std::string Bytes;  // as stored: the encoding is guessed later, over the whole file
};

struct MidiTrackData {
  std::string Name;              // bytes of the first track-name event
  std::vector<MidiNote> Notes;   // in note-on order
  std::vector<MidiText> Lyrics;  // lyric meta events
  std::vector<MidiText> Texts;   // text meta events (some files carry lyrics there)
};

struct MidiTempo {
  uint64_t Tick = 0;
  uint32_t MicrosPerBeat = 0;
};

struct MidiSong {
  int Format = 0;
  int TicksPerBeat = 0;
  std::vector<MidiTrackData> Tracks;  // one per MTrk chunk, in file order
  std::vector<MidiTempo> Tempos;      // every tempo event, sorted by tick
};

Result<MidiSong> ParseMidi(std::string_view bytes);

}  // namespace tv
