/*
 * Turns one track into the text of a UST file. body writes the header and then the notes as a
 * gapless run of sections, filling silence with rests. EncodeUST tries that text in Shift-JIS and,
 * if it cannot be converted, builds it again in UTF-8 with a Charset line.
 */
#include "songio/ust_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/encoding.h"

namespace tv {

namespace {

constexpr double kUstTicksPerBeat = 480;

int64_t toTicks(double beats) {
  // Written as a negation so that NaN also gives 0. The cap below keeps huge or infinite beats
  // within int64_t.
  if (!(beats > 0)) return 0;
  return std::llround(std::min(beats, 1e12) * kUstTicksPerBeat);
}

// A value on one line: line breaks would start a new key.
std::string oneLine(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

void section(std::string& out, size_t& number, int64_t lengthTicks, std::string_view lyric,
             int64_t pitch) {
  out += fmt::format("[#{:04}]\r\nLength={}\r\nLyric={}\r\nNoteNum={}\r\nPreUtterance=\r\n",
                     number++, lengthTicks, lyric, pitch);
}

std::string body(const Track& t, const std::string& projectName, double tempo, bool utf8,
                 ImportReport& report) {
  std::string out = "[#VERSION]\r\nUST Version1.2\r\n";
  if (utf8) out += "Charset=UTF-8\r\n";
  out += fmt::format(
      "[#SETTING]\r\nTempo={}\r\nTracks=1\r\nProjectName={}\r\nTrackName={}\r\nMode2=True\r\n",
      tempo > 0 ? tempo : 120, oneLine(projectName), oneLine(t.Name));
  // A copy, because MakeMonophonic changes the list and the track must stay as it is.
  std::vector<Note> notes = t.Notes;
  MakeMonophonic(notes, report);
  size_t number = 0;
  int64_t at = 0;  // ticks written so far
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    // Ticks are rounded from absolute beats, not summed from lengths, so rounding errors do not
    // add up. With at = 960 and a note at beat 3, start is 1440 and a rest of 480 goes in first.
    int64_t start = std::max(toTicks(n.Beat), at);
    int64_t end = toTicks(n.End());
    if (i + 1 < notes.size()) end = std::min(end, toTicks(notes[i + 1].Beat));
    // at stays put for a skipped note, so its time becomes part of the next rest.
    if (end <= start) continue;  // shorter than a tick
    if (start > at) section(out, number, start - at, "R", 60);
    section(out, number, end - start, oneLine(n.Lyric), n.Pitch);
    at = end;
  }
  out += "[#TRACKEND]\r\n";
  return out;
}

}  // namespace

UstText EncodeUST(const Track& t, const std::string& projectName, double tempo,
                  ImportReport& report) {
  ImportReport counted;
  std::string text = body(t, projectName, tempo, false, counted);
  UstText out;
  if (Result<std::string> sjis = UTF8ToShiftJIS(text)) {
    out.bytes = std::move(*sjis);
  } else {
    ImportReport again;  // the same notes: counted once above
    out.bytes = body(t, projectName, tempo, true, again);
    out.utf8 = true;
  }
  // Added rather than assigned, because ExportSong passes one report for all its tracks.
  report.trimmedNotes += counted.trimmedNotes;
  report.droppedChordNotes += counted.droppedChordNotes;
  return out;
}

}  // namespace tv
