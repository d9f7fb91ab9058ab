/*
 * Checks loading, saving, path building and shared access of the settings. The tests that touch
 * files first enter a fresh temporary folder, because the settings file and the relative folders
 * are found from the working folder. Saved text is compared byte for byte, so a change in key
 * order, indentation or escaping fails. The last test instead runs a reader thread against the
 * process-wide record and leaves that record changed.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// The six keys that are written unconditionally; export tracks, singer, host and owners stay out
// while they hold their defaults.
const char* const kDefaultFile = R"({
  "show_portrait": true,
  "use_ai_assist": true,
  "fast_render": true,
  "engine": "world",
  "voicebank_dir": "voicebanks",
  "export_dir": "exports"
})";

// Plain copies of those six settings, so that a case can state its expectation as one braced list.
struct Values {
  bool portrait, ai, fast;
  const char* engine;
  const char* banks;
  const char* exports;
};

void expectValues(const Settings& s, const Values& v, const std::string& what) {
  EXPECT_EQ(s.ShowPortrait, v.portrait) << what;
  EXPECT_EQ(s.UseAIAssist, v.ai) << what;
  EXPECT_EQ(s.FastRender, v.fast) << what;
  EXPECT_EQ(s.Engine.get(), v.engine) << what;
  EXPECT_EQ(s.VoicebankDir.get(), v.banks) << what;
  EXPECT_EQ(s.ExportDir.get(), v.exports) << what;
}

const Values kDefaults = {true, true, true, "world", "voicebanks", "exports"};

TEST(SettingsTest, MissingFileGivesDefaultsAndWritesThem) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  expectValues(DefaultSettings(), kDefaults, "DefaultSettings");
  // Needs the shared record untouched, so this has to run before the last test, which assigns it.
  expectValues(AppSettings(), kDefaults, "AppSettings before loading");
  expectValues(LoadSettings(), kDefaults, "loaded");
  EXPECT_EQ(test::ReadFile("settings.json"), kDefaultFile);
}

TEST(SettingsTest, AnUnreadableFileIsNeitherUsedNorReplaced) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  // A folder of this name makes the read fail although the path exists, so the defaults must come
  // back without a save.
  fs::create_directory("settings.json");
  expectValues(LoadSettings(), kDefaults, "a folder in the way");
  EXPECT_TRUE(fs::is_directory("settings.json"));
  fs::remove("settings.json");

  if (geteuid() == 0) return;  // root reads anything
  test::WriteFile("settings.json", R"({"engine":"diffsinger"})");
  fs::permissions("settings.json", fs::perms::none);
  expectValues(LoadSettings(), kDefaults, "no read permission");
  // Read permission returns so that the test itself can compare the contents.
  fs::permissions("settings.json", fs::perms::owner_read);
  EXPECT_EQ(test::ReadFile("settings.json"), R"({"engine":"diffsinger"})");
}

// A wrong type drops even the valid values beside it: engine "diffsinger" next to fast_render
// "yes" is expected as "world". A null, by contrast, leaves just its own key at the default.
TEST(SettingsTest, FileValuesOverTheDefaults) {
  struct Case {
    const char* what;
    const char* text;
    Values want;
  } cases[] = {
      {"only the engine",
       R"({"engine":"diffsinger"})",
       {true, true, true, "diffsinger", "voicebanks", "exports"}},
      {"engine value test is exact", R"({"engine":"DiffSinger"})", kDefaults},
      {"empty folders are repaired", R"({"voicebank_dir":"","export_dir":""})", kDefaults},
      {"keys in other letter cases, unknown keys, nulls",
       R"({"SHOW_PORTRAIT":false,"Fast_Render":false,"engine":null,"Export_Dir":"out","x":1})",
       {false, true, false, "world", "voicebanks", "out"}},
      {"every key",
       R"({"show_portrait":false,"use_ai_assist":false,"fast_render":false,"engine":"diffsinger","voicebank_dir":"vb","export_dir":"ex"})",
       {false, false, false, "diffsinger", "vb", "ex"}},
      {"not JSON", "{not json", kDefaults},
      {"null", "null", kDefaults},
      {"an array", "[true]", kDefaults},
      {"a value of the wrong type", R"({"engine":"diffsinger","fast_render":"yes"})", kDefaults},
      {"download owners that are not an object", R"({"engine":"diffsinger","model_owners":"x"})",
       kDefaults},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::ScopedChdir cd(dir.path());
    test::WriteFile("settings.json", c.text);
    expectValues(LoadSettings(), c.want, c.what);
    EXPECT_EQ(test::ReadFile("settings.json"), c.text) << c.what;  // never rewritten
  }
}

TEST(SettingsTest, DownloadAddressParts) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  test::WriteFile("settings.json", R"({"engine":"world"})");  // a file from before these keys
  Settings old = LoadSettings();
  EXPECT_EQ(old.ModelHost.get(), "https://hf-mirror.com");
  EXPECT_EQ(old.ModelOwner("silero-vad"), "");
  // Owner keys match regardless of letter case, so ONNX_RVC fills "onnx_rvc"; the unknown x is
  // skipped and the unlisted owner stays empty.
  test::WriteFile(
      "settings.json",
      R"({"model_host":"http://h","model_owners":{"silero-vad":"a","ONNX_RVC":"b","x":"y"}})");
  Settings s = LoadSettings();
  EXPECT_EQ(s.ModelHost.get(), "http://h");
  EXPECT_EQ(s.ModelOwner("silero-vad"), "a");
  EXPECT_EQ(s.ModelOwner("htdemucs-onnx"), "");
  EXPECT_EQ(s.ModelOwner("onnx_rvc"), "b");
}

TEST(SettingsTest, SaveEngineNameAndPaths) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  Settings s;
  s.Engine = "diffsinger";
  s.ExportDir = "out/<mix>";
  s.ShowPortrait = false;
  s.ModelHost = "http://127.0.0.1:8080";
  s.OwnerOnnxRVC = "me";
  ASSERT_TRUE(s.Save());
  // The angle brackets are escaped in the file and come back as plain characters on reload.
  // Setting one owner writes all three, while singer and export_tracks stay out.
  EXPECT_EQ(test::ReadFile("settings.json"), R"({
  "show_portrait": false,
  "use_ai_assist": true,
  "fast_render": true,
  "engine": "diffsinger",
  "voicebank_dir": "voicebanks",
  "export_dir": "out/\u003cmix\u003e",
  "model_host": "http://127.0.0.1:8080",
  "model_owners": {
    "silero-vad": "",
    "htdemucs-onnx": "",
    "onnx_rvc": "me"
  }
})");
  Settings reloaded = LoadSettings();
  expectValues(reloaded, {false, true, true, "diffsinger", "voicebanks", "out/<mix>"}, "reloaded");
  EXPECT_EQ(reloaded.ModelHost.get(), "http://127.0.0.1:8080");
  EXPECT_EQ(reloaded.ModelOwner("onnx_rvc"), "me");
  EXPECT_EQ(reloaded.ModelOwner("silero-vad"), "");
  EXPECT_EQ(reloaded.ModelOwner("no-such-repo"), "");

  EXPECT_EQ(s.EngineName(), "DiffSinger");
  for (const char* other : {"world", "DiffSinger", ""}) {
    s.Engine = other;
    EXPECT_EQ(s.EngineName(), "WORLD") << other;
  }
  // The joined path is tidied: a doubled slash collapses, a leading "./" goes, a slash at the
  // start of the name does not discard the folder, and an empty folder gives the bare name.
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  } paths[] = {{"exports", "a.wav", "exports/a.wav"},
               {"exports/", "a.wav", "exports/a.wav"},
               {"/abs/ex", "sub/b.wav", "/abs/ex/sub/b.wav"},
               {"./ex", "/c.wav", "ex/c.wav"},
               {"", "d.wav", "d.wav"}};
  for (const Case& c : paths) {
    s.ExportDir = c.dir;
    EXPECT_EQ(s.ExportPath(c.name), c.want) << c.dir << " + " << c.name;
  }
}

TEST(SettingsTest, EnsureDirsCreatesTheNamedFolders) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  Settings s;
  s.VoicebankDir = "deep/banks";
  s.ExportDir = "";
  // A folder cannot be made beneath a regular file, so "exports/sub" is bound to fail later, and
  // the file must survive that.
  test::WriteFile("exports", "a file, not a folder");
  s.EnsureDirs();
  EXPECT_TRUE(fs::is_directory("deep/banks"));
  EXPECT_TRUE(fs::is_directory("projects"));
  s.ExportDir = "exports/sub";  // cannot be made: ignored
  s.EnsureDirs();
  EXPECT_TRUE(fs::is_regular_file("exports"));
}

TEST(SettingsTest, RenderThreadsReadWhileTheEditorWrites) {
  Settings& shared = AppSettings();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int seen = 0;
    while (!stop) {
      // The conversion copies the text under its lock, so the check works on one whole value even
      // if the writer replaces it meanwhile.
      std::string engine = shared.Engine;
      EXPECT_TRUE(engine == "world" || engine == "diffsinger") << engine;
      seen += shared.FastRender ? 1 : 0;
      (void)shared.ExportPath("x.wav");
    }
    (void)seen;
  });
  // Fields change one at a time, so the reader may meet a new engine with an old folder; it checks
  // the engine alone, not combinations.
  for (int i = 0; i < 2000; ++i) {
    Settings next = DefaultSettings();
    next.Engine = i % 2 ? "diffsinger" : "world";
    next.FastRender = i % 3 == 0;
    next.ExportDir = "exports/" + std::to_string(i);
    shared = next;
  }
  // The reader loops until this is set; joining first would wait forever.
  stop = true;
  reader.join();
  EXPECT_EQ(shared.ExportDir.get(), "exports/1999");
}

}  // namespace
}  // namespace tv
