/*
 * Packs the live project, its undo history and the undo position into one checksummed binary file,
 * and reads, lists and names such files. EncodeRecovery writes the live state first and then the
 * history from newest to oldest, each state as a difference from the one after it. DecodeRecovery
 * checks the magic and the checksum before parsing, then rebuilds the states in that same order,
 * since each needs its neighbour as a base. Writer and Reader define the byte forms, so the write
 * and read functions must change in step, and a new layout needs a new magic. A memory budget
 * shared by the decoded states limits what a file can expand to.
 */
#include "core/recovery.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <filesystem>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/project_file.h"

namespace tv {
namespace {

// Version 2 keeps the mixer and the unsure mark; a file of version 1 is reported and kept.
constexpr std::string_view kMagic = "TVRECOV2";
constexpr std::string_view kSuffix = ".tvrecovery";
// A recovery file never comes near this; anything larger is not ours.
constexpr uint64_t kMaxFileBytes = 512 * kMiB;
// What decoding may build in memory, so a small crafted file cannot ask for gigabytes by
// copying large states many times over.
constexpr int64_t kMaxDecodedBytes = 768ll << 20;
constexpr uint64_t kMaxHistory = 100000;

}  // namespace

// Computes the common CRC-32 (reflected polynomial, all ones at the start and inverted at the
// end), one table step per byte. The table is built on the first call, and the language makes that
// initialisation happen once even with several threads. Empty input gives 0.
uint32_t RecoveryChecksum(std::string_view data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

// Appends values to out without padding or type tags, so a reader must ask for the same kinds in
// the same order.
class Writer {
 public:
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
  // 0x02, and values below 128 take one byte.
  void u(uint64_t v) {
    while (v >= 0x80) {
      out += static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out += static_cast<char>(v);
  }
  // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. A plain cast would turn -1 into ten bytes.
  void i(int64_t v) { u((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  // Stores the exact bit pattern, low byte first whatever the machine's byte order, so -0.0 and
  // NaN come back unchanged.
  void f(double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int k = 0; k < 8; ++k) out += static_cast<char>((bits >> (8 * k)) & 0xFF);
  }
  void s(std::string_view v) {
    u(v.size());
    out += v;
  }
  std::string out;
};

// Reads what Writer wrote. The first failure sticks: later reads return 0 or an empty string
// without advancing, so callers can read several fields and test ok() once before they use them.
// It holds only a view, so the bytes must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  size_t left() const { return in_.size() - at_; }
  uint64_t u() {
    uint64_t v = 0;
    // Shifts 0 to 63 in steps of 7 allow ten bytes, enough for 64 bits; a tenth byte that still
    // announces another one is a failure.
    for (int shift = 0; shift < 64; shift += 7) {
      if (!need(1)) return 0;
      auto b = static_cast<unsigned char>(in_[at_++]);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  int64_t i() {
    uint64_t z = u();
    return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
  }
  double f() {
    if (!need(8)) return 0;
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) {
      bits |= static_cast<uint64_t>(static_cast<unsigned char>(in_[at_++])) << (8 * k);
    }
    return std::bit_cast<double>(bits);
  }
  std::string s() {
    uint64_t n = u();
    if (!need(n)) return {};
    std::string v(in_.substr(at_, n));
    at_ += n;
    return v;
  }
  // A count of items that each take at least minBytes; false (and not ok) when the rest of
  // the input cannot hold that many.
  uint64_t count(size_t minBytes) {
    uint64_t n = u();
    // Divides instead of multiplying, because n comes from the file and n * minBytes could
    // overflow and pass the test.
    if (ok_ && n > left() / minBytes) ok_ = false;
    return ok_ ? n : 0;
  }
  void fail() { ok_ = false; }

 private:
  bool need(uint64_t n) {
    if (ok_ && n <= left()) return true;
    ok_ = false;
    return false;
  }
  std::string_view in_;
  size_t at_ = 0;
  bool ok_ = true;
};

void writeNote(Writer& w, const Note& n) {
  w.i(n.Pitch);
  w.f(n.Beat);
  w.f(n.Length);
  w.s(n.Lyric);
  // The count of pitch points is shifted up to leave bit 0 for the unsure mark: two points on an
  // unsure note give 5.
  w.u(n.Pit.size() << 1 | (n.Unsure ? 1u : 0u));
  for (const PitPoint& p : n.Pit) {
    w.f(p.T);
    w.f(p.Off);
  }
}

// Pitch 1, beat 8, length 8, lyric 1, pit count 1.
constexpr size_t kMinNoteBytes = 19;

Note readNote(Reader& r) {
  Note n;
  n.Pitch = r.i();
  n.Beat = r.f();
  n.Length = r.f();
  n.Lyric = r.s();
  uint64_t head = r.u();
  n.Unsure = head & 1;
  // A point takes 16 bytes, two doubles. The count is checked against the remaining input before
  // resize, so a damaged count cannot cause a huge allocation.
  if (head >> 1 > r.left() / 16) r.fail();
  n.Pit.resize(r.ok() ? head >> 1 : 0);
  for (PitPoint& p : n.Pit) {
    p.T = r.f();
    p.Off = r.f();
  }
  return n;
}

// Approximate memory taken by one note, lyric and pitch points included; readDelta charges it to
// the budget.
int64_t noteWeight(const Note& n) {
  return static_cast<int64_t>(sizeof(Note) + n.Lyric.size() + n.Pit.size() * sizeof(PitPoint));
}

// state as a change of base: project fields in full, and each track's notes as the run that
// differs from the same track of base (its common start and end are counted, not written).
void writeDelta(Writer& w, const Project& state, const Project& base) {
  // The notes come from state.Tracks, so anything still only in the working list Notes is not
  // written. Path is not part of a delta either; EncodeRecovery stores it once.
  w.s(state.Name);
  w.f(state.Tempo);
  w.i(state.Active);
  w.u(state.Tracks.size());
  for (size_t t = 0; t < state.Tracks.size(); ++t) {
    const Track& tr = state.Tracks[t];
    w.s(tr.Name);
    w.s(tr.Singer);
    bool mixer = tr.VolumeDb != 0 || tr.Pan != 0;
    // Bit 0 is muted, bit 1 a never-filled note list, bit 2 solo, and bit 3 says that volume and
    // pan follow. A muted track at -6 dB gives 9 and 16 more bytes.
    w.u((tr.Muted ? 1u : 0u) | (tr.notesNil ? 2u : 0u) | (tr.Solo ? 4u : 0u) | (mixer ? 8u : 0u));
    if (mixer) {
      w.f(tr.VolumeDb);
      w.f(tr.Pan);
    }
    static const std::vector<Note> kNone;
    // Tracks are paired by index. One that base lacks is compared with an empty list, so its notes
    // are written in full.
    const std::vector<Note>& old = t < base.Tracks.size() ? base.Tracks[t].Notes : kNone;
    const std::vector<Note>& now = tr.Notes;
    // Compares doubles by their bits, so 0.0 and -0.0 count as different and an unchanged NaN as
    // the same. A field added to Note must be added here too, or an edit to that field alone would
    // be taken for no change and lost.
    auto same = [](const Note& a, const Note& b) {
      return a.Pitch == b.Pitch &&
             std::bit_cast<uint64_t>(a.Beat) == std::bit_cast<uint64_t>(b.Beat) &&
             std::bit_cast<uint64_t>(a.Length) == std::bit_cast<uint64_t>(b.Length) &&
             a.Lyric == b.Lyric && a.Unsure == b.Unsure && a.Pit.size() == b.Pit.size() &&
             std::equal(a.Pit.begin(), a.Pit.end(), b.Pit.begin(),
                        [](const PitPoint& x, const PitPoint& y) {
                          return std::bit_cast<uint64_t>(x.T) == std::bit_cast<uint64_t>(y.T) &&
                                 std::bit_cast<uint64_t>(x.Off) == std::bit_cast<uint64_t>(y.Off);
                        });
    };
    size_t prefix = 0, limit = std::min(old.size(), now.size());
    while (prefix < limit && same(old[prefix], now[prefix])) ++prefix;
    size_t suffix = 0;
    // Stopping at limit - prefix keeps the two runs from sharing a note. Going from [A, A] to [A,
    // A, A], the prefix takes 2, the suffix 0, and one note is written.
    while (suffix < limit - prefix &&
           same(old[old.size() - 1 - suffix], now[now.size() - 1 - suffix])) {
      ++suffix;
    }
    w.u(prefix);
    w.u(suffix);
    w.u(now.size() - prefix - suffix);
    for (size_t k = prefix; k < now.size() - suffix; ++k) writeNote(w, now[k]);
  }
}

// The inverse of writeDelta; budget is what may still be built in memory.
Project readDelta(Reader& r, const Project& base, int64_t& budget) {
  // Needs the very base that the delta was written against, as the common notes are copied from
  // it. On failure it returns a partial project, so the caller must check r.ok().
  Project p;
  p.Name = r.s();
  p.Tempo = r.f();
  p.Active = r.i();
  // The smallest track takes six bytes: two empty strings, the flags and the three run lengths.
  p.Tracks.resize(r.count(6));
  for (size_t t = 0; t < p.Tracks.size() && r.ok(); ++t) {
    Track& tr = p.Tracks[t];
    tr.Name = r.s();
    tr.Singer = r.s();
    uint64_t flags = r.u();
    tr.Muted = flags & 1;
    tr.notesNil = flags & 2;
    tr.Solo = flags & 4;
    if (flags & 8) {
      tr.VolumeDb = r.f();
      tr.Pan = r.f();
      ClampMixer(tr);  // what the file says goes through the same ranges as a project file
    }
    static const std::vector<Note> kNone;
    const std::vector<Note>& old = t < base.Tracks.size() ? base.Tracks[t].Notes : kNone;
    uint64_t prefix = r.u(), suffix = r.u();
    uint64_t middle = r.count(kMinNoteBytes);
    // prefix is tested first, so old.size() - prefix cannot wrap, and the sum of two numbers from
    // the file, which could overflow, is never formed.
    if (!r.ok() || prefix > old.size() || suffix > old.size() - prefix) {
      r.fail();
      break;
    }
    // Charged before the reserve below, so an excessive state is refused before its memory is
    // requested. Copied notes count too, since they cost few bytes in the file but full size in
    // memory.
    budget -= static_cast<int64_t>((prefix + suffix + middle) * sizeof(Note));
    if (budget < 0) {
      r.fail();
      break;
    }
    tr.Notes.reserve(prefix + middle + suffix);
    tr.Notes.insert(tr.Notes.end(), old.begin(), old.begin() + static_cast<ptrdiff_t>(prefix));
    for (uint64_t k = 0; k < middle && r.ok(); ++k) tr.Notes.push_back(readNote(r));
    tr.Notes.insert(tr.Notes.end(), old.end() - static_cast<ptrdiff_t>(suffix), old.end());
    // Adds the lyrics and pitch points, leaving out sizeof(Note) because that was charged above.
    for (const Note& n : tr.Notes) budget -= noteWeight(n) - static_cast<int64_t>(sizeof(Note));
    if (budget < 0) r.fail();
  }
  if (r.ok()) p.loadActive();
  return p;
}

Error damaged(std::string_view why) { return Error(fmt::format("恢复文件已损坏: {}", why)); }

}  // namespace

std::string recoveryDir() { return projectsDir() + "/.recovery"; }

std::string EncodeRecovery(const RecoveryState& s) {
  Writer w;
  w.out += kMagic;
  w.s(s.ProjectPath);
  writeDelta(w, s.Live, Project{});
  w.u(s.History.size());
  w.i(s.Pos);
  // Newest first, each against the state after it, so a state costs only what the edit changed.
  const Project* next = &s.Live;
  for (size_t k = s.History.size(); k-- > 0;) {
    static const Project kEmpty;
    // A null history entry is written as an empty project, so it decodes as a project and not as
    // null. kEmpty is static because next may still point to it in the following round.
    const Project& state = s.History[k] ? *s.History[k] : kEmpty;
    writeDelta(w, state, *next);
    next = &state;
  }
  uint32_t crc = RecoveryChecksum(w.out);
  for (int k = 0; k < 4; ++k) w.out += static_cast<char>((crc >> (8 * k)) & 0xFF);
  return std::move(w.out);
}

Result<RecoveryState> DecodeRecovery(std::string_view bytes) {
  // The length is tested first, so taking off the four checksum bytes below cannot wrap around.
  if (bytes.size() < kMagic.size() + 4 || bytes.substr(0, kMagic.size()) != kMagic) {
    return damaged("不是恢复文件");
  }
  std::string_view body = bytes.substr(0, bytes.size() - 4);
  uint32_t stored = 0;
  for (int k = 0; k < 4; ++k) {
    stored |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[body.size() + k])) << (8 * k);
  }
  if (RecoveryChecksum(body) != stored) return damaged("校验和不符（文件不完整或被改动）");

  Reader r(body.substr(kMagic.size()));
  int64_t budget = kMaxDecodedBytes;
  RecoveryState s;
  s.ProjectPath = r.s();
  s.Live = readDelta(r, Project{}, budget);
  // The smallest state takes 11 bytes: an empty name, the tempo's 8, the active index and the
  // track count.
  uint64_t count = r.count(11);
  if (count > kMaxHistory) r.fail();
  s.Pos = r.i();
  if (!r.ok()) return damaged("内容不完整");
  std::vector<std::shared_ptr<const Project>> newestFirst;
  const Project* next = &s.Live;
  for (uint64_t k = 0; k < count && r.ok(); ++k) {
    Project state = readDelta(r, *next, budget);
    state.Path = s.ProjectPath;
    newestFirst.push_back(std::make_shared<const Project>(std::move(state)));
    // Points at the project on the heap and not at the vector's element, so it stays valid when
    // the vector grows.
    next = newestFirst.back().get();
  }
  if (!r.ok() || r.left() != 0) return damaged("内容不完整");
  // Pos runs from -1 to count - 1; with an empty history only -1 passes.
  if (s.Pos < -1 || s.Pos >= static_cast<int64_t>(count)) return damaged("撤销位置不对");
  s.History.assign(newestFirst.rbegin(), newestFirst.rend());
  s.Live.Path = s.ProjectPath;
  return s;
}

Status WriteRecovery(const std::string& path, const RecoveryState& s) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, and then there is no folder to create.
  if (!dir.empty()) {
    if (Status st = MakeDirs(dir.string()); !st) return st;
  }
  return WriteFileAtomic(path, EncodeRecovery(s));
}

Result<RecoveryState> ReadRecovery(const std::string& path) {
  Result<std::string> bytes = ReadFileBytes(path, kMaxFileBytes);
  if (!bytes) return bytes.error();
  return DecodeRecovery(*bytes);
}

std::vector<RecoveryEntry> ListRecoveries(const std::string& dir) {
  std::vector<RecoveryEntry> out;
  std::error_code ec;
  // With the error code form, a missing or unreadable folder gives an empty list instead of an
  // exception. Each matching file is decoded in full, and one that fails stays in the list with
  // its reason in Damage.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string file = e.path().string();
    if (!e.path().filename().string().ends_with(kSuffix)) continue;
    RecoveryEntry entry;
    entry.File = file;
    entry.ModTimeNs = FileModTimeNs(file);
    if (Result<RecoveryState> s = ReadRecovery(file)) {
      entry.ProjectPath = s->ProjectPath;
      entry.Name = s->Live.Name;
    } else {
      entry.Damage = s.error().text();
    }
    out.push_back(std::move(entry));
  }
  std::sort(out.begin(), out.end(), [](const RecoveryEntry& a, const RecoveryEntry& b) {
    return a.ModTimeNs > b.ModTimeNs;
  });
  return out;
}

// Only composes a name and creates nothing. The time in milliseconds and the process id keep runs
// apart, and the counter separates calls within the same millisecond; process 255 on its first
// call ends in "-ff-0.tvrecovery".
std::string NewRecoveryFile(std::string_view name, const std::string& dir) {
  static std::atomic<uint64_t> counter{0};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  uint64_t stamp =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  return fmt::format("{}/{}-{:x}-{:x}-{}{}", dir, SanitizeFileName(name), stamp,
                     static_cast<unsigned>(::getpid()), counter++, kSuffix);
}

// Nanoseconds since the Unix epoch, or 0 when the file cannot be examined, which puts such an
// entry behind the others in ListRecoveries.
int64_t FileModTimeNs(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace tv
