/*
 * Checks where per-user folders are placed and the path-string helpers. AppDataFolder builds its
 * path under XDG_CONFIG_HOME, creates it and raises an error when that fails. DocumentsFolder
 * builds its path under XDG_DOCUMENTS_DIR and returns it even when the folder cannot be made.
 */
#include "UPaths.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UException.h"

namespace tabulith {
namespace {

using test::TScopedEnv;
using test::TTempFolder;

TEST(PathsTest, AppDataFolderIsCreatedUnderTheConfigHome) {
  TTempFolder temp;
  TScopedEnv env("XDG_CONFIG_HOME", temp.Path());
  std::string folder = AppDataFolder();
  EXPECT_EQ(folder, temp.Path() + "/Tabulith");
  EXPECT_TRUE(DirectoryExists(folder));
  // A given name is appended as is, with its case kept.
  EXPECT_EQ(AppDataFolder("tabulith.EXE"), temp.Path() + "/tabulith.EXE");
}

TEST(PathsTest, AppDataFolderThatCannotBeCreatedRaisesItsMessage) {
  TTempFolder temp;
  // A plain file at the config path makes creating a folder beneath it fail.
  std::string blocker = temp.Write("file", "x");  // a file where a folder should go
  TScopedEnv env("XDG_CONFIG_HOME", blocker);
  try {
    AppDataFolder();
    FAIL() << "expected an exception";
  } catch (const Exception& e) {
    // The message quotes the full folder path.
    EXPECT_EQ(e.Message(), "Cannot create \"" + blocker + "/Tabulith\"");
  }
}

TEST(PathsTest, DocumentsFolderFollowsTheSettingAndNeverFails) {
  TTempFolder temp;
  {
    TScopedEnv env("XDG_DOCUMENTS_DIR", temp.Path());
    EXPECT_EQ(DocumentsFolder(), temp.Path() + "/Tabulith");
    EXPECT_TRUE(DirectoryExists(temp.Path() + "/Tabulith"));
  }
  std::string blocker = temp.Write("docs", "x");
  TScopedEnv env("XDG_DOCUMENTS_DIR", blocker);
  // The same kind of blocking file does not make DocumentsFolder raise; it still returns the path.
  EXPECT_EQ(DocumentsFolder(), blocker + "/Tabulith");
}

TEST(PathsTest, NameParts) {
  // The separators on both sides collapse into one.
  EXPECT_EQ(JoinPath("/a/", "/b.json"), "/a/b.json");
  EXPECT_EQ(ExtractFileName("/a/b/c.json"), "c.json");
  EXPECT_EQ(ExtractFilePath("/a/b/c.json"), "/a/b/");
  // A dot in a folder name is not taken as the file's extension.
  EXPECT_EQ(ExtractFileExt("/a.dir/c"), "");
  // Only the last extension counts.
  EXPECT_EQ(ExtractFileExt("/a/c.tar.gz"), ".gz");
  EXPECT_EQ(ChangeFileExt("/a/c.json", ".dbf"), "/a/c.dbf");
}

}  // namespace
}  // namespace tabulith
