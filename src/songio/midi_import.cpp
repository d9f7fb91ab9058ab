#include "songio/midi_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "bank/oto.h"
#include "core/text.h"

namespace tv {

namespace {

// A track as it will become a project track: the notes of one MIDI track, or of one channel
// of a format 0 file.
struct SourceTrack {
  std::string name;
  std::vector<const MidiNote*> notes;
  const std::vector<MidiText>* lyrics = nullptr;  // none: this track gets no lyrics
  bool lyricsAreTexts = false;
};

// Decodes every text of the file in one guess, so a one-character lyric is read in the
// encoding its neighbours make clear. Line feeds cannot occur inside a legacy double-byte
// character, so they separate the texts safely.
std::vector<std::string> decodeTexts(const std::vector<std::string>& raw) {
  std::string joined;
  for (const std::string& t : raw) {
    std::string clean = t;
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    joined += clean;
    joined += '\n';
  }
  std::string text = EncodeUtf8(DecodeUtf8(bestJapaneseText(joined)));
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (out.size() != raw.size()) {  // cannot happen with the three encodings; be safe anyway
    out.clear();
    for (const std::string& t : raw) out.push_back(EncodeUtf8(DecodeUtf8(bestJapaneseText(t))));
  }
  return out;
}

// Lyric events as the notes take them: trimmed; karaoke text events lose their line-break
// marks ("/", "\") and their "@" header lines.
std::string lyricText(std::string_view text, bool fromTextEvent) {
  std::string_view t = TrimSpace(text);
  if (fromTextEvent) {
    if (HasPrefix(t, "@")) return "";
    while (!t.empty() && (t.front() == '/' || t.front() == '\\')) t.remove_prefix(1);
    t = TrimSpace(t);
  }
  return std::string(t);
}

// Gives each lyric to the note it belongs to: the note sounding at its tick when that one has
// no lyric yet (a lyric written a little late), else the next note to start.
void attachLyrics(std::vector<Note>& notes, std::vector<std::pair<double, std::string>> lyrics) {
  std::stable_sort(lyrics.begin(), lyrics.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t j = 0;
  for (auto& [beat, text] : lyrics) {
    if (text.empty()) continue;
    while (j < notes.size() && notes[j].Beat < beat) ++j;
    Note* target = nullptr;
    if (j > 0 && notes[j - 1].End() > beat && notes[j - 1].Lyric.empty()) {
      target = &notes[j - 1];
    } else if (j < notes.size()) {
      target = &notes[j];
    }
    if (target) target->Lyric += text;
  }
}

// In a format 0 file the lyrics belong to the melody: the channel on which most lyrics fall
// exactly on a note start.
int lyricChannel(const MidiTrackData& t, const std::vector<MidiText>& lyrics) {
  std::map<int, std::vector<uint64_t>> starts;
  for (const MidiNote& n : t.Notes) starts[n.Channel].push_back(n.Start);
  int best = starts.empty() ? 0 : starts.begin()->first;
  size_t bestHits = 0;
  for (auto& [channel, list] : starts) {
    std::sort(list.begin(), list.end());
    size_t hits = 0;
    for (const MidiText& l : lyrics) hits += std::binary_search(list.begin(), list.end(), l.Tick);
    if (hits > bestHits) {
      best = channel;
      bestHits = hits;
    }
  }
  return best;
}

}  // namespace

double BpmOfMicros(uint32_t microsPerBeat) {
  const double exact = 60e6 / microsPerBeat;
  for (int digits = 0; digits <= 6; ++digits) {
    const double scale = std::pow(10.0, digits);
    const double rounded = std::round(exact * scale) / scale;
    if (rounded > 0 && std::llround(60e6 / rounded) == microsPerBeat) return rounded;
  }
  return exact;
}

Result<ImportedSong> MidiToProject(const MidiSong& song, const std::string& fallbackName) {
  // Every text of the file, decoded together: track names, then lyrics and texts per track.
  std::vector<std::string> raw;
  for (const MidiTrackData& t : song.Tracks) {
    raw.push_back(t.Name);
    for (const MidiText& l : t.Lyrics) raw.push_back(l.Bytes);
    for (const MidiText& l : t.Texts) raw.push_back(l.Bytes);
  }
  const std::vector<std::string> decoded = decodeTexts(raw);
  std::vector<std::string> names;
  std::vector<std::vector<MidiText>> lyrics, texts;
  size_t k = 0;
  for (const MidiTrackData& t : song.Tracks) {
    names.push_back(std::string(TrimSpace(decoded[k++])));
    lyrics.emplace_back();
    texts.emplace_back();
    for (const MidiText& l : t.Lyrics) lyrics.back().push_back({l.Tick, decoded[k++]});
    for (const MidiText& l : t.Texts) texts.back().push_back({l.Tick, decoded[k++]});
  }

  std::vector<SourceTrack> sources;
  for (size_t i = 0; i < song.Tracks.size(); ++i) {
    const MidiTrackData& t = song.Tracks[i];
    if (t.Notes.empty()) continue;
    const bool useTexts = lyrics[i].empty();
    const std::vector<MidiText>* words = useTexts ? &texts[i] : &lyrics[i];
    std::map<int, SourceTrack> byChannel;
    for (const MidiNote& n : t.Notes) {
      byChannel[song.Format == 0 ? n.Channel : 0].notes.push_back(&n);
    }
    const int melody = byChannel.size() > 1 ? lyricChannel(t, *words) : byChannel.begin()->first;
    for (auto& [channel, src] : byChannel) {
      if (byChannel.size() > 1) {
        src.name = names[i].empty() ? fmt::format("通道 {}", channel + 1)
                                    : fmt::format("{}（通道 {}）", names[i], channel + 1);
      } else {
        src.name = names[i];
      }
      if (channel == melody) {
        src.lyrics = words;
        src.lyricsAreTexts = useTexts;
      }
      sources.push_back(std::move(src));
    }
  }
  if (sources.empty()) return Error("这个 MIDI 文件里没有音符");

  ImportedSong out;
  const double tpb = song.TicksPerBeat;
  std::vector<Track> tracks;
  for (size_t i = 0; i < sources.size(); ++i) {
    const SourceTrack& src = sources[i];
    Track& track = tracks.emplace_back();
    track.Name = src.name.empty() ? fmt::format("音轨 {}", i + 1) : src.name;
    for (const MidiNote* n : src.notes) {
      track.Notes.push_back(MakeNote(n->Key, static_cast<double>(n->Start) / tpb,
                                     static_cast<double>(n->End - n->Start) / tpb, ""));
    }
    MakeMonophonic(track.Notes, out.report);
    if (src.lyrics) {
      std::vector<std::pair<double, std::string>> words;
      for (const MidiText& l : *src.lyrics)
        words.emplace_back(static_cast<double>(l.Tick) / tpb,
                           lyricText(l.Bytes, src.lyricsAreTexts));
      attachLyrics(track.Notes, std::move(words));
    }
    for (Note& n : track.Notes) {
      if (n.Lyric.empty()) n.Lyric = kDefaultImportLyric;
    }
  }

  double tempo = 120;
  if (!song.Tempos.empty()) {
    tempo = BpmOfMicros(song.Tempos.front().MicrosPerBeat);
    uint32_t last = song.Tempos.front().MicrosPerBeat;
    for (const MidiTempo& t : song.Tempos) {
      if (t.MicrosPerBeat == last) continue;
      last = t.MicrosPerBeat;
      out.report.laterTempos.push_back({static_cast<double>(t.Tick) / tpb, BpmOfMicros(last)});
    }
  }
  // A format 1 file names the song in its first track when that one holds no notes (the
  // tempo track); a format 0 file's only track name is the song's.
  std::string name = fallbackName;
  if (!song.Tracks.empty() && !names[0].empty() &&
      (song.Format == 0 || song.Tracks[0].Notes.empty())) {
    name = names[0];
  }
  out.project = MakeImportedProject(name, tempo, std::move(tracks));
  return out;
}

}  // namespace tv
