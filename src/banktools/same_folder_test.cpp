/*
 * Checks samePath against a small tree of real folders and links in a temporary directory, so that
 * relative, absolute, linked and not yet existing names are resolved by the file system itself.
 */
#include "banktools/same_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(SamePath, ComparesWhereTheNamesLead) {
  test::TempDir tmp;
  test::ScopedChdir in(tmp.path());
  fs::create_directories("bank/sub");
  fs::create_directory("other");
  fs::create_directory_symlink("bank", "link");
  fs::create_directory_symlink("bank/sub", "sublink");
  const std::string abs = (tmp.path() / "bank").string();
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"bank", "bank", true},
      {"bank", "./bank/", true},
      {"bank", abs.c_str(), true},
      {"bank", "link", true},
      {"bank/new", "link/new", true},        // not made yet, but it would be the same folder
      {"bank", "sublink/..", true},           // ".." after the link, as the system reads it
      {"bank", "other", false},
      {"bank", "bank/sub", false},
      {"bank", "missing", false},
  };
  // Each pair is tried both ways round because the answer must not depend on which name comes
  // first. "missing" and "bank/new" do not exist, so they exercise the comparison of resolved
  // locations instead of the on-disk one.
  for (const Case& c : cases) {
    EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(samePath(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace tv
