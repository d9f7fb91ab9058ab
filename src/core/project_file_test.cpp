/*
 * Exercises saving, loading, listing and naming of project files against real files in a temporary
 * folder. Saves are compared with exact text, so a change in key order, indentation or escaping
 * shows up here. Loads are driven by tables of hand-written JSON, which fix what the reader
 * repairs, what it refuses and with which message. The list tests set modification times
 * themselves, because order and caching both depend on them. Tests that use relative paths first
 * move into their temporary folder, since the project list looks in the relative folder
 * "projects".
 */
#include "core/project_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// The exact file text of twoTrackProject().
const char* const kTwoTrackFile = R"({
  "format": "tolvarine-project",
  "version": 2,
  "name": "\u003ca\u0026b\u003e",
  "tempo": 120,
  "tracks": [
    {
      "name": "音轨 1",
      "singer": "",
      "notes": [
        {
          "Pitch": 60,
          "Beat": 0,
          "Length": 1,
          "Lyric": "あ"
        },
        {
          "Pitch": 62,
          "Beat": 1.5,
          "Length": 0.5,
          "Lyric": "い\"\n",
          "Pit": [
            {
              "t": 0,
              "off": 0
            },
            {
              "t": 0.1,
              "off": -1.25
            }
          ]
        }
      ],
      "muted": false
    },
    {
      "name": "音轨 2",
      "singer": "bank/x",
      "notes": null,
      "muted": true
    }
  ],
  "active": 1
})";

// Builds the project whose saved form is kTwoTrackFile; a change here needs the same change in
// that text. The notes are set before AddTrack, while the first track is active, so they end up in
// "音轨 1" and the new track stays without any.
Project twoTrackProject() {
  Project p = NewProject();
  p.Name = "<a&b>";
  p.Notes = {MakeNote(60, 0, 1, "あ"), MakeNote(62, 1.5, 0.5, "い\"\n")};
  // Only the second note gets a pitch curve, so the expected text shows both forms: the "Pit" key
  // left out and written. The name and the lyric carry <, &, >, a quote and a newline for the
  // escaping.
  p.Notes[1].Pit = {{0, 0}, {0.1, -1.25}};
  p.AddTrack("音轨 2", "bank/x");  // active, never given a note
  p.Tracks[1].Muted = true;
  return p;
}

TEST(ProjectFileTest, SavedTextIsExactAndLoadsBack) {
  test::TempDir dir;
  Project p = twoTrackProject();
  // The path has no extension, so the file to read back is song.tvr.
  ASSERT_TRUE(SaveProject(p, dir / "song"));
  EXPECT_EQ(test::ReadFile(dir / "song.tvr"), kTwoTrackFile);
  EXPECT_TRUE(p.Path.empty());

  Result<Project> back = LoadProject(dir / "song.tvr");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->Name, "<a&b>");
  EXPECT_EQ(back->Active, 1);
  EXPECT_TRUE(back->Path.empty());
  EXPECT_EQ(back->Fingerprint(), p.Fingerprint());
  ASSERT_EQ(back->Tracks.size(), 2u);
  // With Active at 1 the working list belongs to the second track, so the first track's notes are
  // checked through Tracks[0].
  EXPECT_EQ(back->Tracks[0].Notes[1].Lyric, "い\"\n");
  EXPECT_EQ(back->Tracks[0].Notes[1].Pit[1].Off, -1.25);
  EXPECT_EQ(back->Tracks[1].Singer, "bank/x");

  // Saving what was loaded writes the same bytes again.
  ASSERT_TRUE(SaveProject(*back, dir / "again.tvr"));
  EXPECT_EQ(test::ReadFile(dir / "again.tvr"), kTwoTrackFile);
}

TEST(ProjectFileTest, SavePathsAndLayoutDetails) {
  test::TempDir dir;
  // Declared after dir and therefore destroyed before it, so the folder is removed only once this
  // object is gone. The relative paths below land inside the temporary folder.
  test::ScopedChdir cd(dir.path());
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 1, "a")};
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {{"projects/a", "projects/a.tvr"},
               {"projects/b.TVR", "projects/b.TVR"},
               {"deep/er/c.tvr", "deep/er/c.tvr"},
               {"x", "x.tvr"},
               {".tvr", ".tvr"}};
  // The extension is matched in any letter case, so "b.TVR" keeps its name, and a bare ".tvr"
  // already counts as having it and does not become ".tvr.tvr". For "deep/er/c.tvr" both missing
  // folder levels have to be created.
  for (const Case& c : cases) {
    ASSERT_TRUE(SaveProject(p, c.given)) << c.given;
    EXPECT_TRUE(fs::is_regular_file(c.written)) << c.given;
  }
  std::string text = test::ReadFile("x.tvr");
  // x.tvr holds one track with one plain note and Active 0, so the optional keys must be absent,
  // not written with default values.
  EXPECT_EQ(text.find("\"active\""), std::string::npos);
  EXPECT_EQ(text.find("\"Pit\""), std::string::npos);
  EXPECT_EQ(text.find("\"Unsure\""), std::string::npos);  // only marked notes carry it
  // The newline and two spaces match a key at the outermost level only; a track's own "notes" key
  // is indented by six spaces and does not trigger this.
  EXPECT_EQ(text.find("\n  \"notes\""), std::string::npos);  // no top-level notes

  // A note marked as uncertain in pitch keeps its mark.
  p.Notes[0].Unsure = true;
  ASSERT_TRUE(SaveProject(p, "marked"));
  // The search text includes the line break and the ten spaces of a note's fields, so it also
  // fixes that the mark directly follows the lyric when there is no pitch curve.
  EXPECT_NE(test::ReadFile("marked.tvr").find("\"Lyric\": \"a\",\n          \"Unsure\": true"),
            std::string::npos)
      << test::ReadFile("marked.tvr");
  Result<Project> marked = LoadProject("marked.tvr");
  ASSERT_TRUE(marked) << marked.error().text();
  EXPECT_TRUE(marked->Tracks[0].Notes[0].Unsure);
  p.Notes[0].Unsure = false;

  // An emptied list is written as [], a never-filled one as null.
  p.Notes.clear();
  // p was saved with a note before the list was cleared, which is what separates it from fresh
  // below: both lists are empty, yet one is written as [] and the other as null.
  ASSERT_TRUE(SaveProject(p, "emptied"));
  EXPECT_NE(test::ReadFile("emptied.tvr").find("\"notes\": [],"), std::string::npos);
  Project fresh = NewProject();
  ASSERT_TRUE(SaveProject(fresh, "fresh"));
  EXPECT_NE(test::ReadFile("fresh.tvr").find("\"notes\": null,"), std::string::npos);
}

TEST(ProjectFileTest, FailedSavesKeepThePreviousFile) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  Project good = NewProject();
  ASSERT_TRUE(SaveProject(good, "song.tvr"));
  const std::string before = test::ReadFile("song.tvr");

  Project bad = NewProject();
  // JSON has no form for NaN, so encoding fails. The comparison with the earlier bytes shows that
  // song.tvr was neither truncated nor replaced by the failed save.
  bad.Tempo = std::nan("");
  Status s = SaveProject(bad, "song.tvr");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "json: unsupported value: NaN");
  EXPECT_EQ(test::ReadFile("song.tvr"), before);

  test::WriteFile("blocker", "a file where a folder should be");
  // The folder part of the path names a regular file, so creating the folder fails and the message
  // names that folder as it was given.
  s = SaveProject(good, "blocker/song");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "mkdir blocker: not a directory");
}

TEST(ProjectFileTest, ReadingTolerancesAndRepairs) {
  // Each row gives a text that must load and the values expected after repair. An active index of
  // 7 with two tracks falls back to 0, so the working list is that of "t1" with pitch 63; a null
  // entry among the notes is kept as a note with pitch 0, hence {0, 0} for two notes.
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    double tempo;
    size_t tracks;
    int64_t active;
    std::vector<int64_t> pitches;  // of the working list
  } cases[] = {
      {"older single-track form",
       R"({"format":"tolvarine-project","name":"old","tempo":90,"notes":[{"Pitch":61,"Beat":0,"Length":1,"Lyric":"a"}]})",
       "old", 90, 1, 0, {61}},
      {"null tracks use the older notes",
       R"({"format":"tolvarine-project","name":"n","tempo":90,"tracks":null,"notes":[{"Pitch":62}]})",
       "n", 90, 1, 0, {62}},
      {"active out of range",
       R"({"format":"tolvarine-project","name":"a","tempo":100,"active":7,"tracks":[{"name":"t1","notes":[{"Pitch":63}]},{"name":"t2"}]})",
       "a", 100, 2, 0, {63}},
      {"tempo 0 and no name", R"({"format":"tolvarine-project","tempo":0})", "file", 120, 1, 0, {}},
      {"tempo missing, name null", R"({"format":"tolvarine-project","name":null})", "file", 120, 1,
       0, {}},
      {"keys in other letter cases, unknown keys",
       R"({"FORMAT":"tolvarine-project","Name":"c","TEMPO":80,"extra":{"x":[1,2]},"Tracks":[{"NAME":"t","Notes":[{"PITCH":64,"beat":1,"lyric":"x","pit":[{"T":0,"OFF":1}]}]}]})",
       "c", 80, 1, 0, {64}},
      {"null note and null fields",
       R"({"format":"tolvarine-project","name":"z","tempo":1,"tracks":[{"name":null,"notes":[null,{"Pitch":null,"Lyric":null}]}]})",
       "z", 1, 1, 0, {0, 0}},
      {"a lyric that is not UTF-8 reads with replacement characters",
       "{\"format\":\"tolvarine-project\",\"name\":\"caf\xe9\",\"tempo\":1}", "caf\uFFFD", 1, 1,
       0, {}},
      {"big but integral values",
       R"({"format":"tolvarine-project","version":-9223372036854775808,"name":"b","tempo":1e300,"tracks":[{"notes":[{"Pitch":9223372036854775807}]}]})",
       "b", 1e300, 1, 0, {INT64_MAX}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // Each row overwrites the same file.tvr, which is why a missing or null project name is
    // expected to become "file".
    test::WriteFile(dir / "file.tvr", c.text);
    Result<Project> p = LoadProject(dir / "file.tvr");
    ASSERT_TRUE(p) << c.what << ": " << p.error().text();
    EXPECT_EQ(p->Name, c.name) << c.what;
    EXPECT_EQ(p->Tempo, c.tempo) << c.what;
    EXPECT_EQ(p->Tracks.size(), c.tracks) << c.what;
    EXPECT_EQ(p->Active, c.active) << c.what;
    std::vector<int64_t> pitches;
    // Reads the working list and not Tracks[Active].Notes, so a load that left the active track's
    // notes out of the working list would fail here.
    for (const Note& n : p->Notes) pitches.push_back(n.Pitch);
    EXPECT_EQ(pitches, c.pitches) << c.what;
  }
  // The name fallback strips ".tvr" only in lower case.
  test::WriteFile(dir / "Song.TVR", R"({"format":"tolvarine-project"})");
  Result<Project> upper = LoadProject(dir / "Song.TVR");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->Name, "Song.TVR");
  // Older form without tracks gets the default track.
  test::WriteFile(dir / "o.tvr", R"({"format":"tolvarine-project","notes":[]})");
  Result<Project> older = LoadProject(dir / "o.tvr");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->Tracks[0].Name, "音轨 1");
}

TEST(ProjectFileTest, MixerSettingsRoundTripAndAbsurdValuesAreClamped) {
  test::TempDir dir;
  Project p = twoTrackProject();
  p.Tracks[0].Solo = true;
  // -6 and -0.25 have exact binary forms, so they can be compared with == after the trip through
  // text. Mixer keys are absent from kTwoTrackFile, where these settings keep their defaults, so
  // they have to be changed to appear.
  p.Tracks[0].VolumeDb = -6;
  p.Tracks[1].Pan = -0.25;
  const std::string path = (dir.path() / "mix.tvr").string();
  ASSERT_TRUE(SaveProject(p, path));
  std::string text = test::ReadFile(path);
  EXPECT_NE(text.find("\"solo\": true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"volume_db\": -6"), std::string::npos);
  Result<Project> back = LoadProject(path);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Tracks[0].Solo);
  EXPECT_EQ(back->Tracks[0].VolumeDb, -6);
  EXPECT_EQ(back->Tracks[1].Pan, -0.25);
  EXPECT_FALSE(back->Tracks[1].Solo);
  EXPECT_EQ(back->Fingerprint(), p.Fingerprint());

  // Mixer fields as they stand in the file and the values expected after loading. Out-of-range
  // numbers and the infinity strings go to the nearest limit, while NaN strings, a boolean or an
  // object become 0. Unlike a wrong type for "muted" or "tempo", these do not make the load fail.
  struct Case {
    const char* fields;
    double volume, pan;
  } cases[] = {
      {R"("volume_db": 1e9, "pan": 5)", kMaxVolumeDb, 1},
      {R"("volume_db": -1e9, "pan": -5)", kMinVolumeDb, -1},
      {R"("volume_db": "NaN", "pan": "nan")", 0, 0},
      {R"("volume_db": "Infinity", "pan": true)", kMaxVolumeDb, 0},
      {R"("volume_db": "-Infinity", "pan": {"x": 1})", kMinVolumeDb, 0},
      {R"("volume_db": -3.5, "pan": 0.5)", -3.5, 0.5},
  };
  for (const Case& c : cases) {
    // The first piece leaves the track object open after its name; the row's fields are spliced in
    // and the last piece closes track, list and file.
    test::WriteFile(path, std::string(R"({"format": "tolvarine-project", "tracks": [{"name": "a", )") +
                              c.fields + "}]}");
    Result<Project> loaded = LoadProject(path);
    ASSERT_TRUE(loaded) << c.fields << ": " << loaded.error().text();
    EXPECT_EQ(loaded->Tracks[0].VolumeDb, c.volume) << c.fields;
    EXPECT_EQ(loaded->Tracks[0].Pan, c.pan) << c.fields;
  }
}

TEST(ProjectFileTest, FormatErrors) {
  // Two kinds of failure are told apart by the prefix: text that does not decode, and text that
  // decodes but has another format or none. "null" belongs to the second kind because it decodes
  // to an object without a format. Integers are judged by how they are written, so 60.0 and 1e2
  // are refused although their values are whole; 9223372036854775808 is one more than int64_t can
  // hold.
  struct Case {
    const char* text;
    const char* wantPrefix;  // the error starts with this
    const char* wantPart;    // and contains this
  } cases[] = {
      {R"({"format":"tolvarine-project","tracks":[{"notes":[{"Pitch":60.5}]}]})",
       "工程文件格式不对: ", "60.5"},
      {R"({"format":"tolvarine-project","tracks":[{"notes":[{"Pitch":60.0}]}]})",
       "工程文件格式不对: ", "Pitch"},
      {R"({"format":"tolvarine-project","active":1e2})", "工程文件格式不对: ", "active"},
      {R"({"format":"tolvarine-project","version":9223372036854775808})", "工程文件格式不对: ",
       "version"},
      {R"({"format":"tolvarine-project","tempo":"fast"})", "工程文件格式不对: ", "tempo"},
      {R"({"format":"tolvarine-project","tempo":1e400})", "工程文件格式不对: ", ""},
      {R"({"format":"tolvarine-project","tracks":{"name":"x"}})", "工程文件格式不对: ", "tracks"},
      {R"({"format":"tolvarine-project","tracks":[{"muted":"yes"}]})", "工程文件格式不对: ",
       "muted"},
      {R"({"format":"tolvarine-project",)", "工程文件格式不对: ", ""},
      {"not json", "工程文件格式不对: ", ""},
      {"[1,2]", "工程文件格式不对: ", ""},
      {"", "工程文件格式不对: ", ""},
      {R"({"format":"other"})", "不是 Tolvarine 工程", ""},
      {R"({"name":"no format"})", "不是 Tolvarine 工程", ""},
      {"null", "不是 Tolvarine 工程", ""},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::WriteFile(dir / "bad.tvr", c.text);
    Result<Project> p = LoadProject(dir / "bad.tvr");
    ASSERT_FALSE(p) << c.text;
    // rfind with position 0 can match only at the start, which makes this a prefix test that
    // doesn't search the rest of the message.
    EXPECT_EQ(p.error().text().rfind(c.wantPrefix, 0), 0u) << c.text << " → " << p.error().text();
    // An empty wantPart is found in any string, so those rows check the prefix alone.
    EXPECT_NE(p.error().text().find(c.wantPart), std::string::npos) << p.error().text();
    EXPECT_EQ(test::ReadFile(dir / "bad.tvr"), c.text);  // loading never changes a file
  }
  Result<Project> missing = LoadProject(dir / "none.tvr");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + (dir / "none.tvr") + ": no such file or directory");
  // UST paths go to the importer, errors included.
  test::WriteFile(dir / "rests.UST", "[#0000]\nLength=480\nLyric=R\n");
  // The upper-case extension must still reach the importer. The file's one note has the lyric R, a
  // rest, so the importer finds nothing usable and its message comes through without the project
  // format prefix.
  Result<Project> ust = LoadProject(dir / "rests.UST");
  ASSERT_FALSE(ust);
  EXPECT_EQ(ust.error().text(), "这个 UST 里没有可用的音符");
}

TEST(ProjectFileTest, ProjectListShowsEveryProjectNewestFirst) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  EXPECT_TRUE(ListProjects().empty());  // no folder at all

  Project two = twoTrackProject();
  // Without a stored name the list has to fall back to the file name, so this entry is expected as
  // "w".
  two.Name = "";
  ASSERT_TRUE(SaveProject(two, "projects/w"));
  test::WriteFile("projects/x.tvr", "{corrupt");
  test::WriteFile("projects/y.ust", "[#SETTING]\nProjectName=夜\n[#0000]\nLength=480\nLyric=a\n");
  test::WriteFile("projects/v.ust", "[#0000]\nLength=480\nLyric=R\n");
  test::WriteFile("projects/notes.txt", "ignored");
  // A folder with a project extension must not be taken for a project; together with notes.txt it
  // is left out of the four expected entries.
  fs::create_directories("projects/z.tvr");
  // Gives a time s seconds in the past on the clock that last_write_time uses. The ages are 100
  // seconds apart, so the order does not hang on how fast the files were written or on ModTime
  // being in whole seconds.
  auto at = [](int64_t s) {
    return fs::file_time_type::clock::now() - std::chrono::seconds(s);
  };
  fs::last_write_time("projects/w.tvr", at(300));
  fs::last_write_time("projects/x.tvr", at(100));
  fs::last_write_time("projects/y.ust", at(200));
  fs::last_write_time("projects/v.ust", at(400));

  std::vector<ProjectEntry> list = ListProjects();
  ASSERT_EQ(list.size(), 4u);
  struct Want {
    const char* path;
    const char* name;
    int64_t notes;
  } want[] = {{"projects/x.tvr", "x", 0},
              {"projects/y.ust", "夜（UTAU）", 1},
              {"projects/w.tvr", "w", 2},
              {"projects/v.ust", "v（UTAU）", 0}};
  // Sorted by age: x at 100 seconds, y at 200, w at 300 and v at 400. The corrupt x.tvr and the
  // rest-only v.ust stay in the list with 0 notes and names taken from their files, so a file that
  // fails to load does not vanish.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].Path, want[i].path);
    EXPECT_EQ(list[i].Name, want[i].name);
    EXPECT_EQ(list[i].Notes, want[i].notes);
  }
  EXPECT_GT(list[0].ModTime, list[1].ModTime);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // The file clock's epoch need not be the Unix epoch, so this checks that ModTime was converted
  // to Unix seconds. The margin of 5 allows for rounding and the time the test itself takes.
  EXPECT_NEAR(static_cast<double>(list[0].ModTime), static_cast<double>(now - 100), 5);
}

TEST(ProjectFileTest, ACachedListReadsEachFileOnceUntilItChanges) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  Project p = NewProject();
  p.Name = "甲";
  p.Notes = {MakeNote(60, 0, 1, "a")};
  ASSERT_TRUE(SaveProject(p, "projects/a.tvr"));
  ProjectListCache cache;
  ASSERT_EQ(ListProjects(&cache).at(0).Notes, 1);

  // The same bytes' length and times, other content: the list keeps what it read.
  struct stat before;
  ASSERT_EQ(::stat("projects/a.tvr", &before), 0);
  std::string text = test::ReadFile("projects/a.tvr");
  std::string other = text;
  // Five bytes are replaced: two quotes and one character of three bytes in UTF-8. The new
  // character also takes three, so the file size, which is part of the stamp, stays the same.
  other.replace(other.find("\"甲\""), 5, "\"乙\"");
  ASSERT_EQ(other.size(), text.size());
  {
    // Opened for update so the bytes change in place and the inode stays; replacing the file by a
    // rename would give it another inode and invalidate the cached entry.
    std::FILE* f = std::fopen("projects/a.tvr", "r+b");
    ASSERT_TRUE(f);
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);
  }
  // The write has moved the modification time, so it is put back to the nanosecond. With time,
  // size and inode all equal, the cache cannot notice the new content, and the old name proves
  // that the file was not parsed again.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "projects/a.tvr", times, 0), 0);
  EXPECT_EQ(ListProjects(&cache).at(0).Name, "甲");
  EXPECT_EQ(ListProjects().at(0).Name, "乙");  // an uncached list reads the file

  // A save changes the stamp: the file is read again; a removed file leaves the cache.
  p.Notes.push_back(MakeNote(62, 1, 1, "i"));
  ASSERT_TRUE(SaveProject(p, "projects/a.tvr"));
  ASSERT_TRUE(SaveProject(p, "projects/b.tvr"));
  std::vector<ProjectEntry> list = ListProjects(&cache);
  ASSERT_EQ(list.size(), 2u);
  // Both files now hold two notes. Their sum is checked because they were saved moments apart and
  // their order in the list is not what matters here; a stale entry for a.tvr would give 3.
  EXPECT_EQ(list[0].Notes + list[1].Notes, 4);
  fs::remove("projects/a.tvr");
  EXPECT_EQ(ListProjects(&cache).size(), 1u);
  // The list size alone would not show whether the entry of the removed file was dropped, so the
  // map is checked as well.
  EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(ProjectFileTest, FileNamesFromProjectNames) {
  // Each forbidden character becomes its own underscore, so nine in a row give nine. Trimming also
  // takes the ideographic space U+3000 off both ends, while spaces inside a name stay.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"  a/b:c  ", "a_b_c"},
               {"   ", "未命名"},
               {"", "未命名"},
               {"\\/:*?\"<>|", "_________"},
               {"汐鐘 の 空", "汐鐘 の 空"},
               {"\u3000名\u3000", "名"}};
  for (const Case& c : cases) EXPECT_EQ(SanitizeFileName(c.in), c.want) << c.in;
  EXPECT_EQ(projectsDir(), "projects");
}

}  // namespace
}  // namespace tv
