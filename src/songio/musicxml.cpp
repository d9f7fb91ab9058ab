/*
 * Turns a partwise score into a project. A PartReader walks each part's measures with a time
 * cursor and sorts the notes into voices; each voice is then ordered by start, its ties are
 * merged, its lyrics filled in, and it is reduced to one note at a time as a track. Tempo marks
 * and the note count are shared by all parts, while divisions and voices belong to one. Times stay
 * exact fractions until the lyrics are assigned, so triplets and ties compare without rounding,
 * and arithmetic that leaves the range while reading or merging ends the import with an error.
 */
#include "songio/musicxml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "bank/romaji.h"
#include "core/text.h"
#include "songio/rational.h"
#include "songio/safe_xml.h"

namespace tv {

namespace {

// One pitched note as the score writes it, times in beats (quarter notes).
struct ScoreNote {
  Rational start, length;
  int pitch = 60;
  bool tieStart = false, tieStop = false;
  std::string lyric;         // first verse, empty when none
  bool extendStart = false;  // the lyric's extender line starts or continues here
  bool extendStop = false;
};

struct Voice {
  std::string id;
  std::vector<ScoreNote> notes;
};

struct TempoMark {
  Rational at;
  double bpm = 0;
};

Error timeOverflow() { return Error("MusicXML 的时值超出范围"); }

// Accepts a single upper-case letter after trimming and gives -1 for anything else.
int stepSemitone(std::string_view step) {
  static constexpr std::pair<char, int> kSteps[] = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                    {'G', 7}, {'A', 9}, {'B', 11}};
  std::string_view s = TrimSpace(step);
  for (auto [letter, semitone] : kSteps) {
    if (s.size() == 1 && s[0] == letter) return semitone;
  }
  return -1;
}

// MIDI number of <pitch>, or -1 when it is not one.
int pitchOf(pugi::xml_node pitch) {
  int step = stepSemitone(pitch.child_value("step"));
  std::optional<int64_t> octave = ParseInt(TrimSpace(pitch.child_value("octave")));
  // Step is tested first, and octave is read only once it is known to hold a value.
  if (step < 0 || !octave || *octave < -1 || *octave > 10) return -1;
  double alter = 0;
  if (pitch.child("alter")) alter = ParseFloat(TrimSpace(pitch.child_value("alter"))).value_or(0);
  if (!std::isfinite(alter) || std::abs(alter) > 4) alter = 0;
  // C in octave 4 is (4 + 1) * 12 + 0 = 60, and an alter of -1 makes it 59. Fractional alters
  // round to the nearest semitone. The clamp also keeps a flattened lowest C from becoming -1,
  // which callers take to mean no pitch.
  long midi = (*octave + 1) * 12 + step + std::lround(alter);
  return static_cast<int>(std::clamp(midi, 0L, 127L));
}

// The first verse: the lyric numbered 1, else the first lyric.
void readLyric(pugi::xml_node note, ScoreNote& out) {
  pugi::xml_node chosen;
  for (pugi::xml_node l : note.children("lyric")) {
    const char* number = l.attribute("number").value();
    // A lyric without a number counts as the first verse too.
    if (!*number || std::strcmp(number, "1") == 0) {
      chosen = l;
      break;
    }
  }
  if (!chosen) chosen = note.child("lyric");
  if (!chosen) return;
  std::string text;
  // One lyric may hold several text elements, which are joined without a separator.
  for (pugi::xml_node t : chosen.children("text")) text += t.child_value();
  out.lyric = std::string(TrimSpace(text));
  if (pugi::xml_node ext = chosen.child("extend")) {
    // Any type other than stop, including none, means the extender starts or goes on. The flags
    // are set even when the lyric has no text.
    const bool stop = std::strcmp(ext.attribute("type").value(), "stop") == 0;
    out.extendStart = !stop;
    out.extendStop = stop;
  }
}

// Both flags can end up set: a note in the middle of a tied chain closes one tie and opens the
// next.
void readTies(pugi::xml_node note, ScoreNote& out) {
  auto mark = [&](pugi::xml_node tie) {
    std::string_view type = tie.attribute("type").value();
    if (type == "start") out.tieStart = true;
    if (type == "stop") out.tieStop = true;
  };
  for (pugi::xml_node tie : note.children("tie")) mark(tie);
  if (!note.child("tie")) {  // some exports only draw the tie
    for (pugi::xml_node tied : note.child("notations").children("tied")) mark(tied);
  }
}

// Gives 0 unless the attribute holds a finite, positive number; addTempo drops that 0.
double tempoOf(pugi::xml_node sound) {
  std::optional<double> t = ParseFloat(TrimSpace(sound.attribute("tempo").value()));
  return t && std::isfinite(*t) && *t > 0 ? *t : 0;
}

// Walks the measures of one part and collects its notes by voice.
class PartReader {
 public:
  PartReader(std::vector<TempoMark>& tempos, size_t& noteCount)
      : tempos_(tempos), noteCount_(noteCount) {}

  Status Read(pugi::xml_node part) {
    Rational measureStart;
    for (pugi::xml_node measure : part.children("measure")) {
      // Each measure starts where the one before reached furthest, not where its cursor stopped.
      // If voice 1 fills four beats and, after a backup, voice 2 plays three, the next bar still
      // starts at four.
      cursor_ = measureStart;
      measureEnd_ = measureStart;
      chordStart_ = measureStart;
      for (pugi::xml_node el : measure.children()) {
        std::string_view name = el.name();
        Status s = Ok();
        if (name == "attributes") {
          s = readDivisions(el);
        } else if (name == "note") {
          s = readNote(el);
        } else if (name == "backup" || name == "forward") {
          s = move(el, name == "backup", measureStart);
        } else if (name == "direction") {
          for (pugi::xml_node sound : el.children("sound")) addTempo(sound);
        } else if (name == "sound") {
          addTempo(el);
        }
        if (!s) return s;
      }
      measureStart = measureEnd_;
    }
    return Ok();
  }

  std::vector<Voice>& voices() { return voices_; }

 private:
  // A new value holds for the elements after it, and attributes without divisions leave the
  // current one in force. Zero is refused because beats() divides by it.
  Status readDivisions(pugi::xml_node attributes) {
    pugi::xml_node d = attributes.child("divisions");
    if (!d) return Ok();
    std::optional<Rational> v = ParseDecimal(d.child_value());
    if (!v || v->num <= 0)
      return Error(fmt::format("MusicXML 的 divisions 不对: {}", d.child_value()));
    divisions_ = *v;
    return Ok();
  }

  // A duration element as beats.
  Result<Rational> beats(pugi::xml_node duration) {
    if (!divisions_) return Error("MusicXML 在第一个音符之前没有给出 divisions");
    std::optional<Rational> d = ParseDecimal(duration.child_value());
    if (!d || d->num < 0)
      return Error(fmt::format("MusicXML 的 duration 不对: {}", duration.child_value()));
    // With divisions 6, a duration of 2 is exactly 1/3 beat.
    std::optional<Rational> b = Div(*d, *divisions_);
    if (!b) return timeOverflow();
    return *b;
  }

  Status advance(Rational by) {
    std::optional<Rational> next = Add(cursor_, by);
    if (!next) return timeOverflow();
    cursor_ = *next;
    // Grows only, so a backup cannot shorten the bar.
    if (Compare(cursor_, measureEnd_) > 0) measureEnd_ = cursor_;
    return Ok();
  }

  Status move(pugi::xml_node el, bool back, Rational measureStart) {
    pugi::xml_node duration = el.child("duration");
    if (!duration) return Ok();
    Result<Rational> d = beats(duration);
    if (!d) return d.error();
    if (!back) return advance(*d);
    std::optional<Rational> prev = Sub(cursor_, *d);
    if (!prev) return timeOverflow();
    cursor_ = Compare(*prev, measureStart) < 0 ? measureStart : *prev;  // never before the bar
    return Ok();
  }

  Status readNote(pugi::xml_node el) {
    if (el.child("grace")) return Ok();  // ornaments take no time of their own
    pugi::xml_node duration = el.child("duration");
    if (!duration) return Ok();
    Result<Rational> length = beats(duration);
    if (!length) return length.error();
    const bool chord = static_cast<bool>(el.child("chord"));
    // A chord note shares the start of the last note outside the chord and leaves the cursor
    // alone. That start has to be saved before advance moves the cursor past the note.
    const Rational start = chord ? chordStart_ : cursor_;
    if (!chord) {
      chordStart_ = cursor_;
      if (Status s = advance(*length); !s) return s;
    }
    const int pitch = el.child("pitch") ? pitchOf(el.child("pitch")) : -1;
    // Tested after the cursor has moved, so rests, cue notes and unpitched notes take up their
    // time without becoming notes.
    if (el.child("rest") || el.child("cue") || pitch < 0 || length->num == 0) return Ok();
    // Counts kept notes over all parts, before ties are merged.
    if (++noteCount_ > kMaxImportNotes)
      return Error(fmt::format("MusicXML 里的音符太多（超过 {} 个）", kMaxImportNotes));
    ScoreNote n;
    n.start = start;
    n.length = *length;
    n.pitch = pitch;
    readTies(el, n);
    readLyric(el, n);
    voiceNamed(std::string(TrimSpace(el.child_value("voice")))).notes.push_back(std::move(n));
    return Ok();
  }

  // Voices keep the order of their first note; a note that names no voice goes to voice 1. The
  // reference holds only until the next voice is added, since voices_ may then reallocate.
  Voice& voiceNamed(std::string id) {
    if (id.empty()) id = "1";
    auto [it, added] = voiceIndex_.try_emplace(id, voices_.size());
    if (added) voices_.push_back({std::move(id), {}});
    return voices_[it->second];
  }

  void addTempo(pugi::xml_node sound) {
    // The mark takes the cursor's current time, so its place among the measure's elements matters.
    if (double bpm = tempoOf(sound); bpm > 0) tempos_.push_back({cursor_, bpm});
  }

  std::vector<TempoMark>& tempos_;
  size_t& noteCount_;
  std::optional<Rational> divisions_;
  Rational cursor_, measureEnd_, chordStart_;
  std::vector<Voice> voices_;
  std::map<std::string, size_t> voiceIndex_;  // a score may hold thousands of voices
};

// Tied notes become one: a note that closes a tie lengthens the note the tie started from.
Status mergeTies(std::vector<ScoreNote>& notes) {
  // Expects notes sorted by start. For example, a note at beat 2 lasting 2 and tied to one at beat
  // 4 lasting 1 becomes a single note of length 5 - 2 = 3.
  std::vector<ScoreNote> out;
  std::map<int, size_t> open;  // pitch -> index in out of the note whose tie is still open
  for (ScoreNote& n : notes) {
    // Ties are matched by pitch, so the notes of a tied chord stay apart. A stop with no open tie
    // falls through and stays a note of its own.
    auto it = n.tieStop ? open.find(n.pitch) : open.end();
    if (it != open.end()) {
      ScoreNote& first = out[it->second];
      std::optional<Rational> end = Add(n.start, n.length);
      if (!end) return timeOverflow();
      std::optional<Rational> length = Sub(*end, first.start);
      if (!length) return timeOverflow();
      if (Compare(*length, first.length) > 0) first.length = *length;
      if (first.lyric.empty() && !n.lyric.empty()) first.lyric = n.lyric;
      // If the note also starts a tie, the entry stays and the next note lengthens the same first
      // note.
      if (!n.tieStart) open.erase(it);
      continue;
    }
    // Taken before the push, so this is the index the note is about to get.
    if (n.tieStart) open[n.pitch] = out.size();
    out.push_back(std::move(n));
  }
  notes = std::move(out);
  return Ok();
}

// Lyrics for every note of one voice (sorted by start): notes starting together share the
// group's lyric, notes under a melisma take MelismaLyric, others the default lyric.
std::vector<Note> sungNotes(const std::vector<ScoreNote>& notes) {
  std::vector<Note> out;
  std::string syllable;  // the last sung syllable, while a melisma may continue it
  bool extendOn = false;
  std::optional<Rational> prevEnd;
  for (size_t i = 0; i < notes.size();) {
    size_t j = i;
    std::string text;
    bool extendStart = false, extendStop = false;
    Rational groupEnd = notes[i].start;
    // Equality is exact here because the starts are still fractions. The group shares one lyric,
    // so the syllable survives whichever chord note is kept later.
    for (; j < notes.size() && notes[j].start == notes[i].start; ++j) {
      if (text.empty()) text = notes[j].lyric;
      extendStart |= notes[j].extendStart;
      extendStop |= notes[j].extendStop;
      if (std::optional<Rational> e = Add(notes[j].start, notes[j].length);
          e && Compare(*e, groupEnd) > 0)
        groupEnd = *e;
    }
    std::string lyric;
    // True when the previous group reaches this start, touching or overlapping; a rest in between
    // makes it false.
    const bool follows = prevEnd && Compare(*prevEnd, notes[i].start) >= 0;
    if (!text.empty()) {
      lyric = syllable = text;
      // An extender carries the syllable across gaps; without one, it carries only to notes that
      // follow directly.
      extendOn = extendStart;
    } else if (!syllable.empty() && (extendOn || follows)) {
      lyric = MelismaLyric(syllable);
      // The note with the stop still gets the vowel. The syllable is kept, so a note right after
      // it can continue as well.
      if (extendStop) extendOn = false;
    } else {
      lyric = kDefaultImportLyric;
      // After a gap the old syllable is forgotten, so later notes without lyrics get the default
      // too.
      syllable.clear();
      extendOn = false;
    }
    for (; i < j; ++i) {
      out.push_back(
          MakeNote(notes[i].pitch, notes[i].start.ToDouble(), notes[i].length.ToDouble(), lyric));
    }
    prevEnd = groupEnd;
  }
  return out;
}

// Part names by part id, read once: a score may list many parts.
std::map<std::string, std::string, std::less<>> partNames(pugi::xml_node score) {
  std::map<std::string, std::string, std::less<>> names;
  // The first entry wins when an id is repeated.
  for (pugi::xml_node sp : score.child("part-list").children("score-part"))
    names.try_emplace(sp.attribute("id").value(), TrimSpace(sp.child_value("part-name")));
  return names;
}

}  // namespace

std::string MelismaLyric(const std::string& syllable) {
  const bool ascii = std::all_of(syllable.begin(), syllable.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Plain ASCII is taken as romaji. Other text goes through the kana table, and a syllable with no
  // entry there is returned unchanged, which repeats it.
  if (ascii) return NoteVowel(syllable);
  static const std::map<std::string, std::string> kKanaVowels = {
      {"a", "あ"}, {"i", "い"}, {"u", "う"}, {"e", "え"}, {"o", "お"}, {"n", "ん"}};
  auto it = kKanaVowels.find(kanaVowel(RomajiToKana(syllable)));
  return it != kKanaVowels.end() ? it->second : syllable;
}

Result<ImportedSong> MusicXMLToProject(std::string_view xml, const std::string& fallbackName) {
  pugi::xml_document doc;
  if (Status s = LoadSafeXml(doc, xml, "MusicXML"); !s) return s.error();
  pugi::xml_node score = doc.document_element();
  std::string_view root = score.name();
  if (root == "score-timewise")
    return Error("不支持 score-timewise 形式的 MusicXML（请导出为 partwise）");
  if (root != "score-partwise")
    return Error(fmt::format("不是 MusicXML 乐谱（根元素是 <{}>）", root));

  ImportedSong out;
  std::vector<TempoMark> tempos;
  size_t noteCount = 0;
  std::vector<Track> tracks;
  const auto names = partNames(score);
  for (pugi::xml_node part : score.children("part")) {
    PartReader reader(tempos, noteCount);
    if (Status s = reader.Read(part); !s) return s.error();
    auto named = names.find(std::string_view(part.attribute("id").value()));
    std::string partName = named != names.end() ? named->second : "";
    // Numbered by the tracks made so far, so a part split into two voices moves the next number on
    // by two.
    if (partName.empty()) partName = fmt::format("音轨 {}", tracks.size() + 1);
    std::vector<Voice>& voices = reader.voices();
    for (Voice& v : voices) {
      // Backups can leave a voice's notes out of time order, and mergeTies and sungNotes both need
      // them sorted. Stable sorting keeps notes with equal starts in score order.
      std::stable_sort(v.notes.begin(), v.notes.end(), [](const ScoreNote& a, const ScoreNote& b) {
        return Compare(a.start, b.start) < 0;
      });
      if (Status s = mergeTies(v.notes); !s) return s.error();
      Track& t = tracks.emplace_back();
      t.Name = voices.size() > 1 ? fmt::format("{}（声部 {}）", partName, v.id) : partName;
      t.Notes = sungNotes(v.notes);
      MakeMonophonic(t.Notes, out.report);
    }
  }
  // A voice exists only once it has a kept note, so a score with nothing but rests ends here.
  if (tracks.empty()) return Error("这个 MusicXML 里没有音符");

  // Each part adds its marks from beat 0 again, so the list is out of order when there are several
  // parts.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoMark& a, const TempoMark& b) { return Compare(a.at, b.at) < 0; });
  // The earliest mark sets the project tempo. Later ones are only reported, and only when the
  // value changes: 100, 100, 90, 90 gives one later tempo of 90.
  double tempo = tempos.empty() ? 120 : tempos.front().bpm;
  double last = tempo;
  for (const TempoMark& t : tempos) {
    if (t.bpm == last) continue;  // every part repeats the same marks
    last = t.bpm;
    out.report.laterTempos.push_back({t.at.ToDouble(), t.bpm});
  }
  // The work title comes first, then the movement title, then the caller's name.
  std::string name(TrimSpace(score.child("work").child_value("work-title")));
  if (name.empty()) name = std::string(TrimSpace(score.child_value("movement-title")));
  if (name.empty()) name = fallbackName;
  out.project = MakeImportedProject(name, tempo, std::move(tracks));
  return out;
}

}  // namespace tv
