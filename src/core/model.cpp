/*
 * Implements editing, hashing and mixing for a song whose active track is edited through a
 * separate working list. Operations that change the active track or the track list store the
 * working list first, adjust Active, then reload it. The fingerprints run note and track data
 * through one running hash, so the order of the mixing steps is part of the result. The mixer
 * functions work on the tracks alone and leave the working list out.
 */
#include "core/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/text.h"

namespace tv {

Project NewProject() {
  Project p;
  p.Name = "未命名工程";
  p.Tempo = 120;
  p.Tracks.emplace_back().Name = kDefaultTrackName;
  p.Active = 0;
  p.loadActive();
  return p;
}

Track& Project::CurTrack() {
  if (Tracks.empty()) {
    Tracks.emplace_back().Name = kDefaultTrackName;
    Active = 0;
  }
  if (Active < 0 || Active >= static_cast<int64_t>(Tracks.size())) Active = 0;
  return Tracks[static_cast<size_t>(Active)];
}

void Project::loadActive() {
  const Track& t = CurTrack();
  Notes = t.Notes;
  notesNil = t.notesNil;
}

void Project::syncActive() {
  if (Tracks.empty()) return;
  Track& t = CurTrack();
  // Stays true only while the list is empty; once notes have been stored, emptying the list does
  // not bring it back.
  notesNil = notesNil && Notes.empty();
  t.Notes = Notes;
  t.notesNil = notesNil;
}

void Project::SwitchTrack(int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(Tracks.size()) || i == Active) return;
  // Must come before Active changes, or the old track's notes would be stored into the new one.
  syncActive();
  Active = i;
  loadActive();
}

int64_t Project::AddTrack(std::string name, std::string singer) {
  syncActive();
  Track& t = Tracks.emplace_back();
  t.Name = std::move(name);
  t.Singer = std::move(singer);
  Active = static_cast<int64_t>(Tracks.size()) - 1;
  loadActive();
  return Active;
}

void Project::RemoveTrack(int64_t i) {
  int64_t n = static_cast<int64_t>(Tracks.size());
  if (i < 0 || i >= n || n <= 1) return;
  // Done while Active still matches the list; if the active track is the one removed, its notes go
  // with it.
  syncActive();
  Tracks.erase(Tracks.begin() + i);
  if (i < Active) {
    // Later tracks moved down by one: with Active 2, removing track 0 makes it 1. When the active
    // track itself goes and is not the last, the index stays and names its successor.
    --Active;
  } else if (i == Active && Active >= n - 1) {
    Active = n - 2;  // the removed track was the last: its predecessor is now last
  }
  loadActive();
}

std::optional<Project> Project::TrackProject(int64_t i) const {
  if (i < 0 || i >= static_cast<int64_t>(Tracks.size())) return std::nullopt;
  Project out;
  out.Name = Name;
  out.Tempo = Tempo;
  out.Active = 0;
  // The active track's stored list may be behind, so the working list is taken instead.
  if (i == Active) {
    out.Notes = Notes;
    out.notesNil = notesNil;
  } else {
    const Track& t = Tracks[static_cast<size_t>(i)];
    out.Notes = t.Notes;
    out.notesNil = t.notesNil;
  }
  return out;
}

// Insertion sort, cheap when the list is nearly in order. The strict comparison keeps notes with
// equal beats in their order. Beats 0, 2, 1: at i = 2 the search stops at j = 1, the 2 shifts up
// and the 1 takes its place.
void Project::Sort() {
  for (size_t i = 1; i < Notes.size(); ++i) {
    size_t j = i;
    while (j > 0 && Notes[j - 1].Beat > Notes[i].Beat) --j;
    if (j == i) continue;
    Note moving = std::move(Notes[i]);
    for (size_t k = i; k > j; --k) Notes[k] = std::move(Notes[k - 1]);
    Notes[j] = std::move(moving);
  }
}

// Without a positive tempo this gives 0.5 s, the same as 120 beats per minute, and avoids dividing
// by zero.
double Project::SecondsPerBeat() const { return Tempo <= 0 ? 0.5 : 60 / Tempo; }

double Project::Duration() const {
  double end = 0;
  for (const Note& n : Notes) end = std::max(end, n.End());
  for (const Track& t : Tracks)
    for (const Note& n : t.Notes) end = std::max(end, n.End());
  return end * SecondsPerBeat();
}

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;

// Truncation toward zero. Values outside the 64-bit range and NaN give the minimum value,
// which is what the hardware conversion produces; real projects never get near it.
int64_t truncScaled(double x, double scale) {
  double v = x * scale;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negated range test because NaN fails both comparisons and so ends up here too;
  // casting such values would be undefined.
  if (!(v > -kLimit && v < kLimit)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

struct Fnv {
  uint64_t h = kFnvOffset;
  // FNV-style xor then multiply, but taking a whole 64-bit value per step instead of a byte.
  void mix(uint64_t v) { h = (h ^ v) * kFnvPrime; }
  void mixInt(int64_t v) { mix(static_cast<uint64_t>(v)); }
  void mixText(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) mix(NextCodePoint(s, i));
  }
};

}  // namespace

namespace {

void mixNotes(Fnv& f, const std::vector<Note>& notes) {
  for (const Note& n : notes) {
    f.mixInt(n.Pitch);
    // Beats count in thousandths, truncated: 1.2345 hashes as 1234, so a smaller change can go
    // unnoticed.
    f.mixInt(truncScaled(n.Beat, 1000));
    f.mixInt(truncScaled(n.Length, 1000));
    f.mixText(n.Lyric);
    for (const PitPoint& pt : n.Pit) {
      f.mixInt(truncScaled(pt.T, 1000));
      f.mixInt(truncScaled(pt.Off, 100));
    }
    // Closes each note, whose lyric and pitch points vary in length.
    f.mix(0xFFFF);
  }
}

}  // namespace

uint64_t Project::OtherTracksFingerprint() const {
  Fnv f;
  for (size_t k = 0; k < Tracks.size(); ++k) {
    if (static_cast<int64_t>(k) != Active) mixNotes(f, Tracks[k].Notes);
    // Mixed for the active track as well, so the hash depends on which position the other notes
    // stand at.
    f.mix(0xFFFE);
  }
  return f.h;
}

namespace {

// Everything Fingerprint covers besides the notes.
void mixTracksAndSong(Fnv& f, const Project& p) {
  for (const Track& t : p.Tracks) {
    f.mixText(t.Name);
    f.mixText(t.Singer);
    if (t.Muted) f.h ^= 1;
    // Multiplied whether muted or not, so each track adds the same step either way.
    f.h *= kFnvPrime;
    // Neutral mixer values leave the hash as it always was.
    if (t.Solo || t.VolumeDb != 0 || t.Pan != 0) {
      f.mix(t.Solo ? 2 : 3);
      f.mixInt(truncScaled(t.VolumeDb, 1000));
      f.mixInt(truncScaled(t.Pan, 1000));
    }
  }
  f.mixInt(truncScaled(p.Tempo, 100));
  f.mixText(p.Name);
}

}  // namespace

uint64_t Project::Fingerprint() const {
  Fnv f;
  mixNotes(f, Notes);
  mixTracksAndSong(f, *this);
  return f.h;
}

uint64_t Project::ContentFingerprint() const {
  Fnv f;
  for (size_t k = 0; k < Tracks.size(); ++k) {
    // Reads the working list directly, so no syncActive is needed and the method can be const.
    mixNotes(f, static_cast<int64_t>(k) == Active ? Notes : Tracks[k].Notes);
    f.mix(0xFFFE);
  }
  mixTracksAndSong(f, *this);
  return f.h;
}

bool TrackAudible(const std::vector<Track>& tracks, size_t k) {
  if (k >= tracks.size() || tracks[k].Muted) return false;
  // Muted tracks count too: a track both soloed and muted is silent and still silences the
  // unsoloed ones.
  bool anySolo = std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.Solo; });
  return !anySolo || tracks[k].Solo;
}

std::pair<double, double> TrackGains(const Track& t) {
  double gain = std::pow(10.0, std::clamp(t.VolumeDb, kMinVolumeDb, kMaxVolumeDb) / 20);
  double pan = std::clamp(t.Pan, -1.0, 1.0);
  // Pan only ever lowers one side: 0.5 gives half the gain on the left and the full gain on the
  // right. A volume of -20 dB is a gain of 0.1.
  return {gain * std::min(1.0, 1 - pan), gain * std::min(1.0, 1 + pan)};
}

bool ClampMixer(Track& t) {
  auto fix = [](double& v, double lo, double hi) {
    double fixed = std::isnan(v) ? 0 : std::clamp(v, lo, hi);
    // NaN equals nothing, so replacing it with 0 also counts as a change.
    bool changed = !(fixed == v);
    v = fixed;
    return changed;
  };
  bool volume = fix(t.VolumeDb, kMinVolumeDb, kMaxVolumeDb);
  // Both are fixed before the results are combined; calling them inside the || would skip pan
  // whenever the volume changed.
  bool pan = fix(t.Pan, -1, 1);
  return volume || pan;
}

Project Project::Clone() {
  // The copy takes its notes from Tracks, so unsaved edits in the working list must be stored
  // there first; loadActive then refills the copy's own working list.
  syncActive();
  Project c;
  c.Name = Name;
  c.Tempo = Tempo;
  c.Path = Path;
  c.Active = Active;
  c.Tracks.reserve(Tracks.size());
  for (const Track& t : Tracks) {
    // A clone's lists are always fresh (never "unfilled"), like any list it copies into.
    Track& ct = c.Tracks.emplace_back(t);
    ct.notesNil = false;
  }
  c.loadActive();
  return c;
}

}  // namespace tv
