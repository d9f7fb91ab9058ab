// The song model: a Project holds tracks of notes, and edits its active track through the
// working list Project::Notes. syncActive stores the working list back into the active track
// before anything reads all tracks; loadActive reloads it when the active track changes.
// A project belongs to one thread at a time; background work gets a Clone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv {

// One control point of a hand-drawn pitch bend inside a note.
struct PitPoint {
  double T = 0;    // seconds from the start of the note
  double Off = 0;  // semitones relative to the note's pitch
};

struct Note {
  int64_t Pitch = 0;   // MIDI note number (60 = C4)
  double Beat = 0;     // start, in beats from the song start
  double Length = 0;   // duration, in beats
  std::string Lyric;   // UTF-8; interpreted by the engines
  std::vector<PitPoint> Pit;  // empty: automatic pitch
  // The pitch was unclear where the note was transcribed from a recording; the roll outlines
  // it so the user can check it. Not part of what is sung.
  bool Unsure = false;

  double End() const { return Beat + Length; }
};

// A note without pitch points (the form every fixed phrase and test song uses).
inline Note MakeNote(int64_t pitch, double beat, double length, std::string lyric) {
  Note n;
  n.Pitch = pitch;
  n.Beat = beat;
  n.Length = length;
  n.Lyric = std::move(lyric);
  return n;
}

struct Track {
  std::string Name;
  std::string Singer;  // voice bank folder; empty: the currently chosen bank
  std::vector<Note> Notes;  // for the active track possibly behind the working list
  bool Muted = false;
  // Mixer: a soloed track silences every track that is not soloed; volume is a gain in dB;
  // pan moves the track between the channels (−1 left … 0 centre … 1 right).
  bool Solo = false;
  double VolumeDb = 0;
  double Pan = 0;
  // True while the note list has never held anything; the file writes such a list as null
  // and an emptied one as [].
  bool notesNil = true;
};

// The mixer's ranges; values outside them (or not numbers) are brought back on load.
inline constexpr double kMinVolumeDb = -60;
inline constexpr double kMaxVolumeDb = 12;

// Whether track k is heard: not muted, and soloed when any track is.
bool TrackAudible(const std::vector<Track>& tracks, size_t k);
// Left and right gains of a track: its volume with a balance pan (the centre leaves both
// channels at the volume, a full pan silences the other side).
std::pair<double, double> TrackGains(const Track& t);
// Brings the mixer values of t into range (NaN gives the neutral value); true when any
// value changed.
bool ClampMixer(Track& t);

// Name of the track every new project starts with.
inline constexpr const char* kDefaultTrackName = "音轨 1";

struct Project {
  std::string Name;
  double Tempo = 0;  // beats per minute
  std::vector<Track> Tracks;
  int64_t Active = 0;
  std::vector<Note> Notes;  // working list of the active track; not stored in files
  std::string Path;         // file opened from or last saved to; not stored in files
  bool notesNil = true;     // see Track::notesNil

  // The active track; creates the default track when there is none and repairs an
  // out-of-range Active to 0. Leaves the working list alone.
  Track& CurTrack();
  // Repairs Tracks/Active as CurTrack does, then reloads the working list from the track.
  void loadActive();
  // Stores the working list into the active track (no-op without tracks).
  void syncActive();

  void SwitchTrack(int64_t i);
  // Appends a track, makes it active and returns its index.
  // Takes its texts by value: callers pass names of existing tracks, which the new track may
  // move in memory.
  int64_t AddTrack(std::string name, std::string singer);
  // Removes track i unless it is the last one left; the active track stays the same track.
  void RemoveTrack(int64_t i);
  // A project holding only track i's notes as its working list (no tracks), or none.
  std::optional<Project> TrackProject(int64_t i) const;

  // Stable sort of the working list by Beat.
  void Sort();
  double SecondsPerBeat() const;
  // Largest note end over the working list and every track, in seconds.
  double Duration() const;
  // 64-bit hash of the editable content (working list, track names/singers/mute, tempo, name).
  uint64_t Fingerprint() const;
  // Hash of the notes stored in the tracks other than the active one, which Fingerprint
  // leaves out: together they cover everything a mix of all tracks sings.
  uint64_t OtherTracksFingerprint() const;
  // Hash of what a save writes, whichever track is active: every track's notes (the working
  // list for the active one) and what Fingerprint covers besides notes. Switching tracks
  // leaves it as it is; an edit on any track changes it.
  uint64_t ContentFingerprint() const;
  // Deep copy; synchronises this project's active track first, hence not const.
  Project Clone();
};

Project NewProject();

}  // namespace tv
