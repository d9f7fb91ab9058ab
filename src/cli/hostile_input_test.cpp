// The real program against the input an unlucky or careless user can give it: links to
// /dev/zero, FIFOs, names leading out of a bank, YAML alias bombs, absurd WAV headers, files
// that cannot be written. Each run must end within seconds, with a clear message and a defined
// exit status, inside an address space of 1 GB, and touch nothing outside its working folder.
//
// Each row sets up a working folder (with a neighbour folder "outside" beside it that holds a
// recording and a text file no run may change), runs one tool and checks what it said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "audio/wav.h"
#include "core/model.h"
#include "core/project_file.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kAddressSpaceBytes = uint64_t(1) << 30;

struct HostileCase {
  const char* name;
  // Prepares the working folder; `outside` is the neighbour folder a run must not touch.
  std::function<void(const fs::path& work, const fs::path& outside)> setup;
  std::vector<std::string> args;
  int exitCode;
  std::string logText;  // a log line must contain this
  // Further checks on the working folder after the run (may be empty).
  std::function<void(const fs::path& work)> check = nullptr;
  int timeoutSec = 60;
};

void writeTone(const fs::path& path, double hz = 220, double seconds = 0.5) {
  std::vector<double> x(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(2 * M_PI * hz * i / 44100.0);
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(WriteWAVMono(path.string(), x, 44100));
}

// A small UTAU bank: oto.ini as given and a tone for each recording named.
void writeBank(const fs::path& dir, const std::string& oto,
               const std::vector<std::string>& recordings) {
  test::WriteFile(dir / "oto.ini", oto);
  for (const std::string& name : recordings) writeTone(dir / name);
}

void makeFifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void linkToZero(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::create_symlink("/dev/zero", path);
}

// A one-note song singing lyric.
void writeSong(const fs::path& path, const std::string& lyric) {
  Project p = NewProject();
  Note n;
  n.Pitch = 60;
  n.Beat = 0;
  n.Length = 1;
  n.Lyric = lyric;
  p.Notes.push_back(n);
  ASSERT_TRUE(SaveProject(p, path.string()));
}

// A bank folder holding recordings the tools cannot read: a FIFO and a link to /dev/zero
// named like WAVs, beside one good recording.
void writeUnreadableRecordings(const fs::path& dir) {
  writeTone(dir / "a.wav");
  makeFifo(dir / "x.wav");
  linkToZero(dir / "y.wav");
}

const std::string kTunedOto = "a.wav=a,12,34,-56,7,8\r\n";

// An alias bomb: ten levels of ten aliases each stand for 10^10 phonemes.
std::string aliasBombDictionary() {
  std::string yaml = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 9; ++level) {
    yaml += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) yaml += (i ? ", *l" : "*l") + std::to_string(level - 1);
    yaml += "]\n";
  }
  return yaml + "entries:\n  - grapheme: boom\n    phonemes: *l9\n";
}

// A WAV header claiming 2^31 frames per second.
std::string wavWithRate(uint32_t rate) {
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto le16 = [](uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  std::string fmt = le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
  std::string body = "WAVE" + ("fmt " + le32(16) + fmt) + ("data" + le32(8) + std::string(8, 'x'));
  return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// A one-note score that also holds `voices` one-note voices and lists `emptyParts` more parts:
// the kinds of counts a lookup per note or per part would turn into a hang.
std::string crowdedScore(int voices, int emptyParts) {
  std::string list = "<part-list><score-part id=\"p0\"><part-name>V</part-name></score-part>";
  std::string parts =
      "<part id=\"p0\"><measure><attributes><divisions>1</divisions></attributes>";
  for (int v = 0; v <= voices; ++v) {
    parts += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><voice>" +
             std::to_string(v) + "</voice></note><backup><duration>1</duration></backup>";
  }
  parts += "</measure></part>";
  for (int i = 1; i <= emptyParts; ++i) {
    const std::string id = "p" + std::to_string(i);
    list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
    parts += "<part id=\"" + id + "\"/>";
  }
  return "<score-partwise>" + list + "</part-list>" + parts + "</score-partwise>";
}

// A MIDI file of one note followed by `count` empty lyric events (four bytes each).
std::string lyricFloodMidi(size_t count) {
  std::string track("\x00\x90\x3C\x40\x01\x80\x3C\x00", 8);
  track.reserve(track.size() + count * 4 + 4);
  for (size_t i = 0; i < count; ++i) track.append("\x00\xFF\x05\x00", 4);
  track.append("\x00\xFF\x2F\x00", 4);
  auto be32 = [](size_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF),
                       char(v & 0xFF)};
  };
  return std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk" + be32(track.size()) +
         track;
}

std::vector<HostileCase> hostileCases() {
  return {
      // 1. Hostile banks in voicebanks/: the start-up scan reads each without limit today.
      {"DiffSinger phonemes naming /dev/zero",
       [](const fs::path& w, const fs::path&) {
         test::WriteFile(w / "voicebanks/ds/dsconfig.yaml",
                         "phonemes: ../../../../../../../../../../../../dev/zero\n");
         writeBank(w / "voicebanks/good", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
       },
       {"--banks"},
       0,
       "[UTAU] good  (1)"},
      {"character.txt linked to /dev/zero",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "voicebanks/zero", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
         linkToZero(w / "voicebanks/zero/character.txt");
       },
       {"--banks"},
       0,
       "[UTAU] zero  (1)"},
      {"character.txt and a picture as FIFOs",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "voicebanks/fifo", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
         makeFifo(w / "voicebanks/fifo/character.txt");
         makeFifo(w / "voicebanks/fifo/icon.png");
       },
       {"--art"},
       0,
       "【fifo】"},
      {"dsconfig.yaml as a FIFO",
       [](const fs::path& w, const fs::path&) { makeFifo(w / "voicebanks/ds/dsconfig.yaml"); },
       {"--ds", "voicebanks/ds"},
       1,
       "加载失败: 解析 dsconfig.yaml 失败: read voicebanks/ds/dsconfig.yaml: not a regular file"},
      // 2. Thousands of short notes: a render's memory follows the song's length (6.3 minutes
      // here), not its notes, each of which once held its own copies until the end.
      {"--render of 6 000 short notes",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "bank", "a.wav=a,0,0,0,0,0\nka.wav=ka,0,0,0,0,0\n", {"a.wav", "ka.wav"});
         Project p = NewProject();
         for (int i = 0; i < 6000; ++i) {
           p.Notes.push_back(MakeNote(55 + (i * 7) % 15, i * 0.125, 0.125, i % 2 ? "ka" : "a"));
         }
         ASSERT_TRUE(SaveProject(p, (w / "song.tvr").string()));
       },
       {"--render", "song.tvr", "out.wav", "bank"},
       0,
       "已导出 out.wav：375.60 秒",
       [](const fs::path& w) { EXPECT_TRUE(ReadWAV(w / "out.wav")); },
       180},
      // 3. A vocoder tool that fails on every note: an error, not a silent song.
      {"--render when the vocoder tool fails on every note",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
         writeSong(w / "song.tvr", "a");
         test::WriteFile(w / "resamplers/worldtool", "#!/bin/sh\necho 坏了 >&2\nexit 3\n");
         fs::permissions(w / "resamplers/worldtool", fs::perms::owner_all);
       },
       {"--render", "song.tvr", "out.wav", "bank"},
       1,
       "合成失败: 1 个音符全部合成失败: worldtool 失败: exit status 3 坏了",
       [](const fs::path& w) { EXPECT_FALSE(fs::exists(w / "out.wav")); }},
      // 4. Tools that would destroy the user's work.
      {"--autooto over a tuned oto.ini with no readable WAV",
       [](const fs::path& w, const fs::path&) {
         test::WriteFile(w / "bank/oto.ini", kTunedOto);
         test::WriteFile(w / "bank/a.wav", "RIFF....");
       },
       {"--autooto", "bank"},
       1,
       "没有生成任何条目，oto.ini 未改动: 1 个文件失败（共 1 个），第一个: a.wav: 文件太小: "
       "bank/a.wav",
       [](const fs::path& w) { EXPECT_EQ(test::ReadFile(w / "bank/oto.ini"), kTunedOto); }},
      {"--morphbank into an existing bank",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "src", "か.wav=か,0,0,0,0,0\n", {"か.wav"});
         writeBank(w / "donor", "か.wav=か,0,0,0,0,0\n", {"か.wav"});
         test::WriteFile(w / "dest/oto.ini", kTunedOto);
         test::WriteFile(w / "dest/character.txt", "name=tuned\n");
       },
       {"--morphbank", "src", "donor", "dest"},
       1,
       "目录里已有别的声库，不覆盖: dest",
       [](const fs::path& w) {
         EXPECT_EQ(test::ReadTree(w / "dest").size(), 2u);
         EXPECT_EQ(test::ReadFile(w / "dest/oto.ini"), kTunedOto);
       }},
      // 6. A DiffSinger dictionary that expands beyond any memory.
      {"dictionary alias bomb",
       [](const fs::path& w, const fs::path&) {
         test::WriteFile(w / "voicebanks/ds/dsconfig.yaml", "sample_rate: 44100\n");
         test::WriteFile(w / "voicebanks/ds/dsdur/dsconfig.yaml", "hidden_size: 8\n");
         test::WriteFile(w / "voicebanks/ds/dsdur/dsdict.yaml", aliasBombDictionary());
       },
       {"--ds", "voicebanks/ds"},
       0,
       "词典加载失败: 解析词典失败: yaml: document expands to more than 8000000 nodes"},
      // 7. A header rate that wraps negative as an int.
      {"WAV header of 2^31 Hz",
       [](const fs::path& w, const fs::path&) {
         test::WriteFile(w / "big.wav", wavWithRate(0x80000000u));
       },
       {"--vad", "big.wav"},
       1,
       "不支持的采样率 2147483648: big.wav"},
      // 8. Failures that were reported as success.
      {"--remove of a missing bank",
       [](const fs::path& w, const fs::path&) { fs::create_directories(w / "voicebanks"); },
       {"--remove", "voicebanks/nonexistent"},
       1,
       "voicebanks/nonexistent: no such file or directory"},
      {"--cleanbank with a file it cannot write",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav", "b.wav"});
         fs::create_directories(w / "out/b.wav");  // a folder where the file goes
       },
       {"--cleanbank", "bank", "out"},
       1,
       "1 个文件失败（共 2 个），第一个: b.wav: ",
       [](const fs::path& w) { EXPECT_TRUE(ReadWAV(w / "out/a.wav")); }},
      {"--synthbank with a file it cannot write",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav", "b.wav"});
         fs::create_directories(w / "out/b.wav");
       },
       {"--synthbank", "bank", "out"},
       1,
       "1 个文件失败（共 2 个），第一个: b.wav: ",
       [](const fs::path& w) { EXPECT_TRUE(ReadWAV(w / "out/a.wav")); }},
      {"--makedataset with an item it cannot write",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "bank", "a.wav=a,0,0,0,0,0\nka.wav=ka,0,0,0,0,0\n", {"a.wav", "ka.wav"});
         fs::create_directories(w / "data/wavs/ds_00000.wav");
       },
       {"--makedataset", "data", "2", "7", "bank"},
       1,
       "1 个文件失败（共 2 个），第一个: ds_00000.wav: ",
       [](const fs::path& w) {
         EXPECT_TRUE(ReadWAV(w / "data/wavs/ds_00001.wav"));
         EXPECT_EQ(test::ReadFile(w / "data/transcriptions.csv").find("ds_00000"),
                   std::string::npos);
       }},
      // 9. oto.ini names leading out of the bank folder.
      {"oto.ini naming a recording outside the bank",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "voicebanks/leak",
                   "../../../outside/secret.wav=a,0,0,0,0,0\nka.wav=ka,0,0,0,0,0\n", {"ka.wav"});
         writeSong(w / "song.tvr", "a");
       },
       {"--render", "song.tvr", "out.wav", "voicebanks/leak"},
       0,
       "忽略 1 个文件在声库目录之外的 oto.ini 条目（如 ../../../outside/secret.wav）",
       [](const fs::path& w) { EXPECT_TRUE(ReadWAV(w / "out.wav")); }},
      // 10. A bank recorded at two pitches whose prefix.map is garbage or cannot be read: the
      // bank loads and sings from its plain aliases, and says why the map went unused.
      {"prefix.map of garbage",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "voicebanks/multi/C4", "a.wav=aC4,0,0,0,0,0\n", {"a.wav"});
         writeBank(w / "voicebanks/multi/E4", "a.wav=aE4,0,0,0,0,0\n", {"a.wav"});
         test::WriteFile(w / "voicebanks/multi/prefix.map",
                         "C4\t\tC4\n" + std::string(100000, '\xFF') + "\n\x01\x02\x03\n");
       },
       {"--banks"},
       0,
       "voicebanks/multi: prefix.map 有 2 行不是“音名<Tab>前缀<Tab>后缀”，已跳过（第 2 行起）"},
      {"prefix.map linked to /dev/zero",
       [](const fs::path& w, const fs::path&) {
         writeBank(w / "multi/C4", "a.wav=aC4,0,0,0,0,0\n", {"a.wav"});
         writeBank(w / "multi/E4", "a.wav=aE4,0,0,0,0,0\n", {"a.wav"});
         linkToZero(w / "multi/prefix.map");
       },
       {"--checkbank", "multi"},
       0,
       "[警告] prefix.map 读不出来，不按音高选录音: read multi/prefix.map: not a regular file"},
      // 11. The bank tools on a FIFO and a link to /dev/zero named like recordings.
      {"--autooto on a FIFO and /dev/zero",
       [](const fs::path& w, const fs::path&) { writeUnreadableRecordings(w / "bank"); },
       {"--autooto", "bank"},
       1,
       "2 个文件失败（共 3 个），第一个: x.wav: read bank/x.wav: not a regular file",
       [](const fs::path& w) {
         EXPECT_EQ(test::ReadFile(w / "bank/oto.ini").rfind("a.wav=a,", 0), 0u);
       }},
      {"--cleanbank on a FIFO and /dev/zero",
       [](const fs::path& w, const fs::path&) { writeUnreadableRecordings(w / "bank"); },
       {"--cleanbank", "bank", "out"},
       1,
       "2 个文件失败（共 3 个），第一个: x.wav: read bank/x.wav: not a regular file",
       [](const fs::path& w) { EXPECT_TRUE(ReadWAV(w / "out/a.wav")); }},
      {"--synthbank on a FIFO and /dev/zero",
       [](const fs::path& w, const fs::path&) { writeUnreadableRecordings(w / "bank"); },
       {"--synthbank", "bank", "out"},
       1,
       "2 个文件失败（共 3 个），第一个: x.wav: read bank/x.wav: not a regular file",
       [](const fs::path& w) { EXPECT_TRUE(ReadWAV(w / "out/a.wav")); }},

      // 11. Songs of other programs: only regular files, and counts that cost neither time
      // nor memory beyond their bound.
      {"--import of a score linked to /dev/zero",
       [](const fs::path& w, const fs::path&) { linkToZero(w / "score.musicxml"); },
       {"--import", "score.musicxml", "out.tvr"},
       1,
       "导入失败: read score.musicxml: not a regular file",
       [](const fs::path& w) { EXPECT_FALSE(fs::exists(w / "out.tvr")); }},
      {"--import of a MIDI FIFO",
       [](const fs::path& w, const fs::path&) { makeFifo(w / "song.mid"); },
       {"--import", "song.mid", "out.tvr"},
       1,
       "导入失败: read song.mid: not a regular file",
       [](const fs::path& w) { EXPECT_FALSE(fs::exists(w / "out.tvr")); }},
      {"--import of a score with 50 000 voices and 200 000 parts",
       [](const fs::path& w, const fs::path&) {
         test::WriteFile(w / "crowded.musicxml", crowdedScore(50000, 200000));
       },
       {"--import", "crowded.musicxml", "out.tvr"},
       0,
       "已导入「crowded」  120 BPM  50001 条音轨  50001 个音符",
       nullptr,
       20},
      {"--import of a score nested two million elements deep",
       [](const fs::path& w, const fs::path&) {
         std::string deep;
         for (int i = 0; i < 2000000; ++i) deep += "<a>";
         for (int i = 0; i < 2000000; ++i) deep += "</a>";
         test::WriteFile(w / "deep.musicxml",
                         "<score-partwise><part id=\"P1\"><measure>" + deep +
                             "</measure></part></score-partwise>");
       },
       {"--import", "deep.musicxml", "out.tvr"},
       1,
       "导入失败: 这个 MusicXML 里没有音符",
       [](const fs::path& w) { EXPECT_FALSE(fs::exists(w / "out.tvr")); }},
      {"--import of 60 MB of MIDI lyric events",
       [](const fs::path& w, const fs::path&) {
         test::WriteFile(w / "flood.mid", lyricFloodMidi(15000000));
       },
       {"--import", "flood.mid", "out.tvr"},
       1,
       "导入失败: MIDI 文件里的歌词和文字事件太多（超过 400000 个）",
       [](const fs::path& w) { EXPECT_FALSE(fs::exists(w / "out.tvr")); }},
      {"--import of a compressed score that unpacks past its stated size",
       [](const fs::path& w, const fs::path&) {
         // 100 MiB of spaces in 100 KB; both directories claim 1000 bytes.
         fs::copy_file(test::SourceDir() / "tests/fixtures/songio/lying_size.mxl",
                       w / "bomb.mxl");
       },
       {"--import", "bomb.mxl", "out.tvr"},
       1,
       "导入失败: 压缩乐谱里的 score.musicxml 太大（超过 64 MiB）",
       [](const fs::path& w) { EXPECT_FALSE(fs::exists(w / "out.tvr")); }},
  };
}

bool logHas(const test::BinaryRun& run, const std::string& text) {
  for (const std::string& line : run.LogMessages()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(HostileInput, EveryToolEndsWithAClearMessageInsideItsFolder) {
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    test::TempDir sandbox;
    const fs::path work = sandbox.path() / "work";
    const fs::path outside = sandbox.path() / "outside";
    fs::create_directories(work / "tmp");
    writeTone(outside / "secret.wav", 440);
    test::WriteFile(outside / "notes.txt", "not to be touched");
    c.setup(work, outside);
    const auto outsideBefore = test::ReadTree(outside);

    test::RunLimits limits;
    limits.addressSpaceBytes = kAddressSpaceBytes;
    limits.timeoutSec = c.timeoutSec;
    // The program's private temporary folder goes inside the working folder too.
    test::BinaryRun run = test::RunTolvarineBounded(
        c.args, work, {"TMPDIR=" + (work / "tmp").string(), "TOLVARINE_BANK="}, limits);

    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.termSignal, 0) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(logHas(run, c.logText)) << "want: " << c.logText << "\n" << run.err;
    if (c.check) c.check(work);
    EXPECT_EQ(test::ReadTree(outside), outsideBefore);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(sandbox.path())) {
      beside.push_back(e.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"outside", "work"}));
    // Nor is a temporary file left behind.
    EXPECT_TRUE(fs::is_empty(work / "tmp"));
  }
}

}  // namespace
}  // namespace tv
