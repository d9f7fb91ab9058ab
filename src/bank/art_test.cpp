/*
 * Runs the artwork lookup and its text parsers over small folder trees written to a temporary
 * directory. The pictures are filler bytes, so a choice can rest on file names, sizes and the
 * character files but not on image content. Expected paths are written relative to the temporary
 * folder and made absolute before the comparison. The library folder setting and the result cache
 * are shared by the whole process, so a test that changes the setting puts the defaults back at
 * its end.
 */
#include "bank/art.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// One file to create before the lookup runs; its length matters as much as its name.
struct File {
  std::string path;  // relative to the case's folder; the bank is "top/mid/bank"
  std::string bytes;
};

// Filler of n bytes: not a decodable picture, just a file of a known size.
std::string sized(size_t n) { return std::string(n, 'x'); }

// Names are tried before sizes: face_big.png (9000 bytes) is the avatar although tiny.bmp is there
// too, and Portrait2.PNG (500 bytes) is the portrait although huge.png has 90000. Without such
// hints the bmp becomes the avatar and b.png with 900000 bytes the portrait.
TEST(ArtTest, DetectsAvatarPortraitAndName) {
  // The bank lies three folders below the temporary one. "top" is two levels above the bank, so
  // its character.txt counts, while the file beside "top" is three levels up and its name,
  // TooHigh, must not appear.
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* avatar;    // relative path, or "" for none
    const char* portrait;
    // Expected in UTF-8, also where character.txt is written in Shift-JIS.
    std::string singer;
  } cases[] = {
      {"character.txt names the avatar",
       {{"top/mid/bank/character.txt", "name=Teto\nimage=icon.png\n"},
        {"top/mid/bank/icon.png", sized(3000)},
        {"top/mid/bank/stand.png", sized(2 << 20)}},
       "top/mid/bank/icon.png", "top/mid/bank/stand.png", "Teto"},
      {"a single image is both",
       {{"top/mid/bank/pic.jpg", sized(100)}},
       "top/mid/bank/pic.jpg", "top/mid/bank/pic.jpg", ""},
      {"first bmp, then the largest other",
       {{"top/mid/bank/a.bmp", sized(5000)}, {"top/mid/bank/b.png", sized(900000)},
        {"top/mid/bank/c.webp", sized(1000)}},
       "top/mid/bank/a.bmp", "top/mid/bank/b.png", ""},
      {"hints decide before sizes",
       {{"top/mid/bank/face_big.png", sized(9000)}, {"top/mid/bank/tiny.bmp", sized(10)},
        {"top/mid/bank/huge.png", sized(90000)}, {"top/mid/bank/Portrait2.PNG", sized(500)}},
       "top/mid/bank/face_big.png", "top/mid/bank/Portrait2.PNG", ""},
      {"names and pictures from the parent folders",
       {{"top/character.txt", "name=FromTop\n"}, {"character.txt", "name=TooHigh\n"},
        {"top/mid/icon.png", sized(50)}, {"top/mid/bank/notes.txt", "x"}},
       "top/mid/icon.png", "top/mid/icon.png", "FromTop"},
      {"Shift-JIS name, quoted yaml portrait finds nothing",
       {{"top/mid/bank/character.txt", *UTF8ToShiftJIS("# comment\nname = 重音テト\n")},
        {"top/mid/bank/character.yaml", "portrait: \"stand.png\"\n"},
        {"top/mid/bank/stand.png", sized(700)},
        {"top/mid/bank/small.png", sized(70)}},
       "top/mid/bank/small.png", "top/mid/bank/stand.png", "重音テト"},
      {"yaml names the portrait below the bank",
       {{"top/mid/bank/character.yaml", "  portrait: img\\full.png\nother: x\n"},
        {"top/mid/bank/img/full.png", sized(10)},
        {"top/mid/bank/big.png", sized(9999)}},
       "top/mid/bank/big.png", "top/mid/bank/img/full.png", ""},
      {"names leading out of the folder are no pictures",
       {{"top/mid/bank/character.txt", "image=../../../../../../../../../../../etc/passwd\n"},
        {"top/mid/bank/character.yaml", "portrait: ..\\..\\..\\outside.png\n"},
        {"outside.png", sized(5000)},
        {"top/mid/bank/own.png", sized(10)}},
       "top/mid/bank/own.png", "top/mid/bank/own.png", ""},
      {"a name that steps down and back up stays inside",
       {{"top/mid/bank/character.txt", "image=img/../icon.png\n"},
        {"top/mid/bank/icon.png", sized(900)},
        {"top/mid/bank/small.png", sized(10)}},
       "top/mid/bank/icon.png", "top/mid/bank/small.png", ""},
      {"nothing", {{"top/mid/bank/oto.ini", "x"}}, "", "", ""},
  };
  for (const Case& c : cases) {
    // The cache is not cleared in this loop. Results are kept per absolute folder, so the cases
    // depend on their temporary folders having different paths.
    TempDir tmp;
    AppSettings().VoicebankDir = tmp.path().string();  // the library holds "top"
    for (const File& f : c.files) WriteFile(tmp.path() / f.path, f.bytes);
    fs::path bank = tmp.path() / "top" / "mid" / "bank";
    // An empty expectation has to stay empty; joined to the folder it would become the folder's
    // own path.
    auto want = [&](const char* rel) { return *rel ? (tmp.path() / rel).string() : ""; };
    // The added "." checks that the folder is normalised: Dir is expected below without it.
    BankArt art = DetectBankArt((bank / "." ).string());
    EXPECT_EQ(art.Avatar, want(c.avatar)) << c.name;
    EXPECT_EQ(art.Portrait, want(c.portrait)) << c.name;
    EXPECT_EQ(art.Name, c.singer) << c.name;
    EXPECT_EQ(art.Dir, bank.string()) << c.name;
  }
  AppSettings() = DefaultSettings();
}

TEST(ArtTest, PicturesOutsideTheLibraryAreNobodysArt) {
  TempDir tmp;
  // The library setting below is a relative path, so the working folder must be the temporary one
  // for it to resolve here.
  test::ScopedChdir cd(tmp.path());
  AppSettings().VoicebankDir = "voicebanks";
  WriteFile(tmp.path() / "screenshot.png", sized(5000));               // the working folder
  WriteFile(tmp.path() / "voicebanks" / "banner.png", sized(5000));    // the library itself
  WriteFile(tmp.path() / "voicebanks" / "bank" / "oto.ini", "x");
  WriteFile(tmp.path() / "voicebanks" / "pack" / "cover.png", sized(50));
  WriteFile(tmp.path() / "voicebanks" / "pack" / "low" / "oto.ini", "x");
  ClearBankArtCache();
  // Both the library folder and the working folder lie within two levels above this bank and hold
  // a picture of 5000 bytes, yet neither may be picked up.
  BankArt plain = DetectBankArt("voicebanks/bank");
  EXPECT_EQ(plain.Avatar, "");
  EXPECT_EQ(plain.Portrait, "");
  // A bank inside a folder of the library still finds that folder's pictures.
  EXPECT_EQ(DetectBankArt("voicebanks/pack/low").Portrait,
            (tmp.path() / "voicebanks" / "pack" / "cover.png").string());
  // An empty path made absolute would be the working folder, where screenshot.png lies; it has to
  // give no art instead.
  EXPECT_EQ(DetectBankArt("").Portrait, "");
  ClearBankArtCache();
  AppSettings() = DefaultSettings();
}

TEST(ArtTest, ResultsAreCachedUntilCleared) {
  TempDir tmp;
  fs::path bank = tmp.path() / "a" / "b" / "bank";
  WriteFile(bank / "character.txt", "name=First\n");
  EXPECT_EQ(DetectBankArt(bank.string()).Name, "First");
  WriteFile(bank / "character.txt", "name=Second\n");
  // The file already says Second, but the cache does not watch the disk, so the stored answer
  // comes back until it is cleared.
  EXPECT_EQ(DetectBankArt(bank.string()).Name, "First");
  ClearBankArtCache();
  EXPECT_EQ(DetectBankArt(bank.string()).Name, "Second");
}

TEST(ArtTest, CharacterFileScans) {
  TempDir tmp;
  // NAME overrides Name because keys are lower-cased and the later line wins, with the spaces
  // around B trimmed. The value of web keeps its second equals sign, as the first one splits the
  // line.
  WriteFile(tmp.path() / "character.txt",
            "Name=A\r\n=novalue\r\nempty=\r\n- name=dash\r\n# x=y\r\nNAME = B \r\nweb=a=b\r\n");
  // The whole map is compared, so the lines without a key or a value, the one starting with a dash
  // and the comment must leave no entry behind.
  EXPECT_EQ(parseCharacterTxt((tmp.path() / "character.txt").string()),
            (std::map<std::string, std::string>{{"name", "B"}, {"web", "a=b"}}));
  // A byte-order mark (as Windows editors write it) does not hide the first key.
  WriteFile(tmp.path() / "bom.txt", "\xEF\xBB\xBFname=Bom\n");
  // With the mark left glued to the key, at() would throw.
  EXPECT_EQ(parseCharacterTxt((tmp.path() / "bom.txt").string()).at("name"), "Bom");
  WriteFile(tmp.path() / "character.yaml", "name: \"Q\"\nsub:\n  portrait: p.png\nurl: http://x\n");
  // portrait appears at the top level although it is indented under sub, and sub itself has no
  // value and is absent. The url is cut at its first colon only.
  EXPECT_EQ(parseCharacterYaml((tmp.path() / "character.yaml").string()),
            (std::map<std::string, std::string>{
                {"name", "\"Q\""}, {"portrait", "p.png"}, {"url", "http://x"}}));
  EXPECT_TRUE(parseCharacterTxt((tmp.path() / "missing.txt").string()).empty());
  EXPECT_EQ(decodeTextBestEffort(""), "");
  // The Shift-JIS bytes of this word start with 0x83, which cannot begin a UTF-8 character, so the
  // decoder has to move on to its second choice.
  EXPECT_EQ(decodeTextBestEffort(*UTF8ToShiftJIS("テト")), "テト");
}

TEST(ArtTest, FallbackPortraitOfAFolder) {
  // portrait.jpg wins by name over an icon of equal size, and 300 bytes beat 5000. Size is not the
  // whole measure, though: my256.png with 20000 bytes beats small.jpg with 300, while icon_x.png
  // with 40000 loses to it. A folder with just a webp picture gives nothing.
  struct Case {
    std::vector<File> files;
    const char* want;
  } cases[] = {
      {{{"icon.bmp", sized(10)}, {"portrait.jpg", sized(10)}}, "portrait.jpg"},
      {{{"big.png", sized(5000)}, {"small.jpeg", sized(300)}}, "small.jpeg"},
      {{{"icon_x.png", sized(40000)}, {"small.jpg", sized(300)}}, "small.jpg"},
      {{{"my256.png", sized(20000)}, {"small.jpg", sized(300)}}, "my256.png"},
      {{{"only.webp", sized(10)}, {"readme.txt", sized(1)}}, ""},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    for (const File& f : c.files) WriteFile(tmp.path() / f.path, f.bytes);
    std::string want = *c.want ? (tmp.path() / c.want).string() : "";
    EXPECT_EQ(findPortrait(tmp.path().string()), want) << c.want;
  }
}

}  // namespace
}  // namespace tv
