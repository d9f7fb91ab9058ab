/*
 * Turns UST text into a one-track project. LoadUST reads and decodes the file, then walks its
 * lines with one pending note and a running position in beats. A section header hands the pending
 * note to finishNote and starts the next one; the end of the text closes the last. The position
 * advances when a Length is read, not when a note is stored, so rests leave gaps of the right
 * size.
 */
#include "core/ust.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/encoding.h"
#include "core/file_io.h"
#include "core/text.h"

namespace tv {

namespace {

constexpr double kTicksPerBeat = 480;

// The file name without folder and extension.
std::string baseNameWithoutExt(std::string_view path) {
  // Both kinds of slash count on every platform: "c:\x\y.ust" gives "y". Only the last extension
  // goes, so "song.name.ust" gives "song.name".
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

// Lengths and tempos that are infinite or not a number would poison every later position
// and make the project unsavable; we read them as values that do not parse.
std::optional<double> parseFinite(std::string_view s) {
  std::optional<double> v = ParseFloat(s);
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The section being read. open stays false until the first note header, so keys in the settings
// never become a note; a length of 0 means no usable Length was seen.
struct PendingNote {
  bool open = false;
  double lengthTicks = 0;
  std::string lyric;
  int64_t pitch = 60;
  double startBeat = 0;
};

void finishNote(const PendingNote& n, std::vector<Note>& notes) {
  if (!n.open || !(n.lengthTicks > 0)) return;
  std::string_view lyric = TrimSpace(n.lyric);
  if (lyric.empty() || lyric == "R" || lyric == "r") return;
  Note note;
  // Pitches outside 12 to 96 move to the nearest limit instead of dropping the note.
  note.Pitch = std::clamp<int64_t>(n.pitch, 12, 96);
  note.Beat = n.startBeat;
  // A note of 60 ticks is 0.125 beat and is stored as 0.25. Its successor still starts 0.125 beat
  // later, because the position uses the unraised length.
  note.Length = std::max(n.lengthTicks / kTicksPerBeat, 0.25);
  note.Lyric = std::string(lyric);
  notes.push_back(std::move(note));
}

}  // namespace

bool IsUST(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, as in "d.ust/file".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return false;
  return ToLowerAscii(path.substr(dot)) == ".ust";
}

bool isValidUTF8(std::string_view data) {
  size_t i = 0;
  while (i < data.size()) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    size_t len;
    if (c < 0x80)
      len = 1;
    else if ((c & 0xE0) == 0xC0)
      len = 2;
    else if ((c & 0xF0) == 0xE0)
      len = 3;
    else if ((c & 0xF8) == 0xF0)
      len = 4;
    else
      return false;
    // Must come before the loop, which reads up to len - 1 bytes further on.
    if (i + len > data.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::string decodeUSTBytes(std::string_view data) {
  // UTF-8 is tried first. Shift-JIS あ is 82 A0, and 0x82 cannot start a UTF-8 character, so such
  // text goes on to the conversion; if that fails, the bytes are used as read.
  if (isValidUTF8(data)) return std::string(data);
  Result<std::string> text = ShiftJISToUTF8(data, Unconvertible::Replace);
  return text ? *text : std::string(data);
}

Result<Project> LoadUST(const std::string& path) {
  Result<std::string> bytes = ReadFileBytes(path, kProjectFileLimit);
  if (!bytes) return bytes.error();
  const std::string text = decodeUSTBytes(*bytes);

  double positionBeats = 0;
  double tempo = 120;
  std::string name = baseNameWithoutExt(path);
  std::string trackName = kDefaultTrackName;
  PendingNote pending;
  std::vector<Note> notes;

  size_t lineStart = 0;
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    // Trimming also removes the "\r" of CRLF line ends.
    std::string_view line =
        TrimSpace(std::string_view(text).substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + 1;

    if (line.empty() || HasPrefix(line, "//")) continue;
    if (HasPrefix(line, "[#")) {
      // These headers neither close nor open a note, so the keys below them act on whatever is
      // pending.
      if (line == "[#SETTING]" || line == "[#VERSION]" || line == "[#TRACKEND]") continue;
      finishNote(pending, notes);
      pending = PendingNote();
      pending.open = true;
      pending.startBeat = positionBeats;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = TrimSpace(line.substr(0, eq));
    std::string_view value = TrimSpace(line.substr(eq + 1));
    if (key == "Lyric") {
      pending.lyric = std::string(value);
    } else if (key == "Tempo") {
      // The project has one tempo: the last usable value wins, wherever it stands.
      if (std::optional<double> t = parseFinite(value); t && *t > 0) tempo = *t;
    } else if (key == "Length") {
      if (std::optional<double> l = parseFinite(value)) {
        pending.lengthTicks = *l;
        // Runs for rests as well: a 960-tick rest moves the next note on by 2 beats.
        positionBeats += *l / kTicksPerBeat;
      }
    } else if (key == "NoteNum") {
      if (std::optional<int64_t> n = ParseInt(value)) pending.pitch = *n;
    } else if (key == "ProjectName") {
      if (!value.empty()) name = std::string(value);
    } else if (key == "TrackName") {
      // Our own key: UST has no track names, and the files we export keep theirs in it.
      if (!value.empty()) trackName = std::string(value);
    }
  }
  // No header follows the last note, so it is stored here.
  finishNote(pending, notes);
  if (notes.empty()) return Error("这个 UST 里没有可用的音符");

  Project p;
  p.Name = name;
  p.Tempo = tempo;
  Track& track = p.Tracks.emplace_back();
  track.Name = trackName;
  track.Notes = std::move(notes);
  track.notesNil = false;
  p.Active = 0;
  // Needs the track and Active in place: callers read the notes through p.Notes, which nothing
  // above fills.
  p.loadActive();
  return p;
}

}  // namespace tv
