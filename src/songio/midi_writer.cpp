/*
 * Encodes a project as a format 1 MIDI file: the header, a tempo track, then one chunk per project
 * track. ChunkWriter gathers a track's events and turns absolute ticks into deltas, so events must
 * be added in time order and Finish called last, once the length is known.
 */
#include "songio/midi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tv {

namespace {

class ChunkWriter {
 public:
  // Splits v into 7-bit groups, lowest first, then writes them highest first with the top bit set
  // on all but the last: 480 becomes 0x83 0x60. Four groups hold at most 0x0FFFFFFF.
  void VarLen(uint32_t v) {
    uint8_t tmp[4];
    int n = 0;
    do {
      tmp[n++] = v & 0x7F;
      v >>= 7;
    } while (v && n < 4);
    for (int k = n - 1; k >= 0; --k) bytes_.push_back(static_cast<char>(tmp[k] | (k ? 0x80 : 0)));
  }
  void Byte(uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
  // Moves the write position to tick (never backwards) as the next event's delta time.
  void At(uint64_t tick) {
    // The subtraction is unsigned, so a tick before now_ would wrap to a huge delta.
    VarLen(static_cast<uint32_t>(std::min<uint64_t>(tick - now_, 0x0FFFFFFF)));
    now_ = tick;
  }
  void Meta(uint64_t tick, uint8_t type, std::string_view data) {
    At(tick);
    Byte(0xFF);
    Byte(type);
    VarLen(static_cast<uint32_t>(data.size()));
    bytes_.append(data);
  }
  void Channel(uint64_t tick, uint8_t status, uint8_t a, uint8_t b) {
    At(tick);
    Byte(status);
    Byte(a);
    Byte(b);
  }
  uint64_t now() const { return now_; }
  // "MTrk", the length, the events and the end-of-track event.
  std::string Finish() {
    Meta(now_, 0x2F, "");
    std::string out = "MTrk";
    appendBE32(out, static_cast<uint32_t>(bytes_.size()));
    return out + bytes_;
  }

  static void appendBE32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  }

 private:
  std::string bytes_;
  uint64_t now_ = 0;
};

uint64_t toTicks(double beats) {
  // Written as a negation so that NaN also gives 0. The cap below keeps the product within what
  // llround can return.
  if (!(beats > 0)) return 0;
  return static_cast<uint64_t>(std::llround(std::min(beats, 1e12) * kMidiExportTicksPerBeat));
}

// Channel of the k-th track: 1-16 in turn, skipping 10, which General MIDI plays as drums.
uint8_t channelOf(size_t k) {
  // k % 15 gives 0 to 14, and values from 9 move up by one: track index 9 gets channel value 10,
  // and index 15 starts again at 0.
  uint8_t ch = static_cast<uint8_t>(k % 15);
  return ch >= 9 ? ch + 1 : ch;
}

std::string noteTrack(const Track& t, size_t k, ImportReport& report) {
  ChunkWriter w;
  w.Meta(0, 0x03, t.Name);
  // A copy, because MakeMonophonic changes the list and the project is const.
  std::vector<Note> notes = t.Notes;
  MakeMonophonic(notes, report);
  const uint8_t ch = channelOf(k);
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    // Never earlier than the last event written, which At relies on.
    uint64_t start = std::max(toTicks(n.Beat), w.now());
    uint64_t end = toTicks(n.End());
    if (i + 1 < notes.size()) end = std::min(end, toTicks(notes[i + 1].Beat));
    if (end <= start) continue;  // shorter than a tick
    const uint8_t key = static_cast<uint8_t>(std::clamp<int64_t>(n.Pitch, 0, 127));
    if (!n.Lyric.empty()) w.Meta(start, 0x05, n.Lyric);
    w.Channel(start, 0x90 | ch, key, 100);
    w.Channel(end, 0x80 | ch, key, 64);
  }
  return w.Finish();
}

}  // namespace

std::string EncodeMidi(const Project& p, ImportReport& report) {
  // The header's 16-bit count also includes the tempo track: 0xFFFE + 1 still fits.
  const size_t trackCount = std::min<size_t>(p.Tracks.size(), 0xFFFE);
  std::string out = "MThd";
  ChunkWriter::appendBE32(out, 6);
  auto be16 = [&](uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
  };
  be16(1);
  be16(static_cast<uint16_t>(trackCount + 1));
  be16(kMidiExportTicksPerBeat);

  ChunkWriter tempo;
  tempo.Meta(0, 0x03, p.Name);
  const double bpm = p.Tempo > 0 ? p.Tempo : 120;
  // Microseconds per beat must fit three bytes; 120 bpm gives 500000, stored as 07 A1 20.
  const uint32_t us =
      static_cast<uint32_t>(std::clamp<long long>(std::llround(60e6 / bpm), 1, 0xFFFFFF));
  tempo.Meta(0, 0x51,
             std::string{static_cast<char>(us >> 16), static_cast<char>((us >> 8) & 0xFF),
                         static_cast<char>(us & 0xFF)});
  tempo.Meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));  // 4/4
  out += tempo.Finish();
  for (size_t k = 0; k < trackCount; ++k) out += noteTrack(p.Tracks[k], k, report);
  return out;
}

}  // namespace tv
