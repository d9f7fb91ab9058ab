/*
 * Turns the bytes of a Standard MIDI File into a MidiSong whose times are still in ticks.
 * ParseMidi checks the header, then walks the chunks and gives the body of each track chunk to its
 * own TrackParser, which fills that track and appends to the tempo list of the whole song. One
 * EventCounts is shared by these parsers, so the import limits apply to the file and not to each
 * track. The first error ends the import, and no partly read song is returned.
 */
#include "songio/midi_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "songio/import_report.h"

namespace tv {

namespace {

// The caller must have checked that four bytes exist at `at`. Going through uint8_t keeps bytes
// from 0x80 up from being sign-extended where char is signed.
uint32_t be32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3]));
}

uint16_t be16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) << 8 | static_cast<uint8_t>(d[at + 1]));
}

// What the whole file has held so far, against the import limits.
struct EventCounts {
  // Counts note-ons as they are read, including notes that Parse later erases for having no
  // length.
  size_t notes = 0;
  size_t texts = 0;  // lyric and text events
};

// Reads the events of one MTrk chunk body. number is the 1-based track number for messages.
class TrackParser {
 public:
  TrackParser(std::string_view body, int number, EventCounts& counts)
      : d_(body), number_(number), counts_(counts) {}

  // Call once per parser: the position, open notes and name flag are not reset.
  Status Parse(MidiTrackData& track, std::vector<MidiTempo>& tempos) {
    // Last channel status, 0 until one is seen. Meta and system exclusive events leave it
    // unchanged.
    uint8_t running = 0;
    uint64_t tick = 0;
    while (pos_ < d_.size()) {
      uint32_t delta = 0;
      if (!readVarLen(delta)) return incomplete();
      tick += delta;
      if (pos_ >= d_.size()) return incomplete();
      uint8_t status = byte(pos_);
      if (status & 0x80) {
        ++pos_;
      } else if (running == 0) {
        return Error(
            fmt::format("MIDI 音轨 {} 的事件缺少状态字节（开头不能沿用运行状态）", number_));
      } else {
        // The byte is not consumed, because it is already the first data byte. After 90 3C 64, the
        // bytes 60 40 64 mean a delta of 96 and then another note-on, for key 64.
        status = running;
      }
      if (status == 0xFF) {
        if (pos_ >= d_.size()) return incomplete();
        uint8_t type = byte(pos_++);
        std::string_view data;
        if (!readBlock(data)) return incomplete();
        // tick already includes this event's delta, so notes still open last until the
        // end-of-track time.
        if (type == 0x2F) break;  // end of track: anything after it is padding
        if (Status s = handleMeta(type, data, tick, track, tempos); !s) return s;
      } else if (status == 0xF0 || status == 0xF7) {
        std::string_view data;
        if (!readBlock(data)) return incomplete();
      } else if (status >= 0xF0) {
        return Error(fmt::format("MIDI 音轨 {} 在第 {} 字节处有无效的状态字节 0x{:02X}", number_,
                                 pos_ - 1, status));
      } else {
        running = status;
        const uint8_t kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const size_t need = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (pos_ + need > d_.size()) return incomplete();
        for (size_t k = 0; k < need; ++k) {
          if (byte(pos_ + k) & 0x80)
            return Error(
                fmt::format("MIDI 音轨 {} 在第 {} 字节处有无效的数据字节", number_, pos_ + k));
        }
        const uint8_t key = byte(pos_);
        const uint8_t velocity = need == 2 ? byte(pos_ + 1) : 0;
        pos_ += need;
        const uint8_t channel = status & 0x0F;
        // A note-on with velocity 0 counts as a note-off and falls through to the next branch.
        if (kind == 0x90 && velocity > 0) {
          if (Status s = noteOn(track, channel, key, tick); !s) return s;
        } else if (kind == 0x80 || kind == 0x90) {
          noteOff(track, channel, key, tick);
        }
      }
    }
    // Notes still sounding at the end of the track end with it.
    for (auto& list : open_) {
      for (uint32_t idx : list) track.Notes[idx].End = tick;
    }
    // Must come after the loop above: erasing shifts the indices held in open_. Notes left without
    // length are dropped here.
    std::erase_if(track.Notes, [](const MidiNote& n) { return n.End <= n.Start; });
    return Ok();
  }

 private:
  uint8_t byte(size_t at) const { return static_cast<uint8_t>(d_[at]); }

  Status incomplete() const {
    return Error(fmt::format("MIDI 音轨 {} 的事件不完整（数据在事件中间结束）", number_));
  }

  // Variable-length quantity: at most four bytes, seven bits each.
  bool readVarLen(uint32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= d_.size()) return false;
      uint8_t b = byte(pos_++);
      // The high bit of a byte says that another follows: 83 60 gives 3 × 128 + 96 = 480. A fourth
      // byte with that bit still set is refused.
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }

  bool readBlock(std::string_view& data) {
    uint32_t len = 0;
    // Comparing with the bytes left, instead of adding len to pos_, cannot overflow.
    if (!readVarLen(len) || len > d_.size() - pos_) return false;
    data = d_.substr(pos_, len);
    pos_ += len;
    return true;
  }

  Status handleMeta(uint8_t type, std::string_view data, uint64_t tick, MidiTrackData& track,
                    std::vector<MidiTempo>& tempos) {
    if ((type == 0x05 || type == 0x01) && ++counts_.texts > kMaxImportTexts)
      return Error(fmt::format("MIDI 文件里的歌词和文字事件太多（超过 {} 个）", kMaxImportTexts));
    // The first name event wins even if it is empty; later ones are ignored.
    if (type == 0x03 && !haveName_) {
      track.Name = std::string(data);
      haveName_ = true;
    } else if (type == 0x05) {
      track.Lyrics.push_back({tick, std::string(data)});
    } else if (type == 0x01) {
      track.Texts.push_back({tick, std::string(data)});
    } else if (type == 0x51 && data.size() == 3) {
      uint32_t us = static_cast<uint32_t>(static_cast<uint8_t>(data[0])) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 8 |
                    static_cast<uint8_t>(data[2]);
      // A zero tempo is dropped, since BpmOfMicros divides by this value.
      if (us > 0) tempos.push_back({tick, us});
    }
    return Ok();
  }

  Status noteOn(MidiTrackData& track, uint8_t channel, uint8_t key, uint64_t tick) {
    if (++counts_.notes > kMaxImportNotes)
      return Error(fmt::format("MIDI 文件里的音符太多（超过 {} 个）", kMaxImportNotes));
    // Stores the index the note is about to get. The data byte check in Parse keeps key below 128,
    // so each channel and key has its own slot: channel 1, key 60 is slot 188.
    open_[channel * 128 + key].push_back(static_cast<uint32_t>(track.Notes.size()));
    // End equals Start until a note-off or the end of the track sets it.
    track.Notes.push_back({tick, tick, channel, key});
    return Ok();
  }

  // A note-off ends the earliest note still sounding on that channel and key.
  void noteOff(MidiTrackData& track, uint8_t channel, uint8_t key, uint64_t tick) {
    std::vector<uint32_t>& list = open_[channel * 128 + key];
    if (list.empty()) return;
    track.Notes[list.front()].End = tick;
    list.erase(list.begin());
  }

  // A view into the caller's bytes, which must outlive the parser.
  std::string_view d_;
  size_t pos_ = 0;
  int number_;
  EventCounts& counts_;
  bool haveName_ = false;
  std::array<std::vector<uint32_t>, 16 * 128> open_;
};

}  // namespace

Result<MidiSong> ParseMidi(std::string_view d) {
  if (d.size() < 14 || d.substr(0, 4) != "MThd") return Error("不是 MIDI 文件（缺少 MThd 文件头）");
  const uint32_t headerLen = be32(d, 4);
  // The size check above guarantees 14 bytes, so the subtraction cannot wrap. A header longer than
  // 6 bytes is accepted and its extra bytes are skipped.
  if (headerLen < 6 || headerLen > d.size() - 8) return Error("MIDI 文件头不完整");
  MidiSong song;
  song.Format = be16(d, 8);
  const uint16_t trackCount = be16(d, 10);
  const uint16_t division = be16(d, 12);
  if (song.Format > 1)
    return Error(fmt::format("不支持格式 {} 的 MIDI 文件（只读格式 0 和 1）", song.Format));
  if (division & 0x8000) return Error("不支持按 SMPTE 时间码计时的 MIDI 文件");
  if (division == 0) return Error("MIDI 文件的时间分辨率为 0（每拍 0 tick）");
  song.TicksPerBeat = division;

  size_t pos = 8 + headerLen;
  EventCounts counts;
  // Only track chunks add to Tracks, so other chunks do not count towards trackCount, and data
  // after the last declared track is not read.
  while (song.Tracks.size() < trackCount) {
    if (d.size() - pos < 8) {
      return Error(fmt::format("MIDI 文件不完整：文件头写着 {} 条音轨，只找到 {} 条", trackCount,
                               song.Tracks.size()));
    }
    const std::string_view type = d.substr(pos, 4);
    const uint32_t len = be32(d, pos + 4);
    pos += 8;
    const int number = static_cast<int>(song.Tracks.size()) + 1;
    if (len > d.size() - pos) {
      return Error(fmt::format("MIDI 音轨 {} 的数据块长 {} 字节，超出了文件末尾（文件不完整）",
                               number, len));
    }
    if (type == "MTrk") {
      MidiTrackData& track = song.Tracks.emplace_back();
      // On the heap, because the parser holds 2048 vectors, a lot for a worker's stack.
      auto parser = std::make_unique<TrackParser>(d.substr(pos, len), number, counts);
      if (Status s = parser->Parse(track, song.Tempos); !s) return s.error();
    }
    pos += len;  // chunks of other types are skipped, as the file format asks
  }
  // Tempos were gathered track by track, while MidiToProject takes the front one as the project
  // tempo. The stable sort keeps file order for events on the same tick.
  std::stable_sort(song.Tempos.begin(), song.Tempos.end(),
                   [](const MidiTempo& a, const MidiTempo& b) { return a.Tick < b.Tick; });
  return song;
}

}  // namespace tv
