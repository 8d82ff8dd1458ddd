#include "UFolderChoiceOptions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "UConvertSessionExecutor.h"
#include "UIniFile.h"
#include "UJsonSessionClasses.h"
#include "UJsonSourceOptions.h"
#include "ULogger.h"
#include "UOutputer.h"
#include "UPaths.h"
#include "UStringUtil.h"
#include "core/EngineTestSupport.h"

namespace tabulith {
namespace {

using test::LogLines;
using test::TextLines;
using test::TTempFolder;

std::vector<std::string> Names(const std::vector<std::string>& paths, const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(folder.size() + 1));
  return names;
}

struct TScanCase {
  const char* mask;
  bool recursive;
  std::vector<std::string> found;
  const char* first;
};

TEST(FolderScannerTest, MaskExtensionCaseAndRecursion) {
  TTempFolder temp;
  temp.Write("a.json", "{}");
  temp.Write("b.JSON", "{}");
  temp.Write("c.json5", "{}");
  temp.Write("0empty.json", "");
  temp.Write(".DS_Store", "x");
  temp.Write("x.DS_Store.json", "{}");
  temp.Write("notes", "x");
  temp.Write("sub/x.json", "{}");
  temp.Write("sub/deeper/y.json", "{}");
  temp.Write("zz/z.json", "{}");
  const TScanCase cases[] = {
      {"*.json", false, {"0empty.json", "a.json"}, "a.json"},
      {"*.JSON", false, {"b.JSON"}, "b.JSON"},
      {"*.*", false, {"0empty.json", "a.json", "b.JSON", "c.json5", "notes"}, "a.json"},
      {"*.json",
       true,
       {"0empty.json", "a.json", "sub/x.json", "sub/deeper/y.json", "zz/z.json"},
       "a.json"},
      {"*.xml", false, {}, ""},
  };
  for (const TScanCase& c : cases) {
    TFolderScanner scanner;
    scanner.SetFolder(temp.Path());
    scanner.SetMask(c.mask);
    scanner.SetRecursive(c.recursive);
    scanner.Scan();
    EXPECT_EQ(Names(scanner.Files(), temp.Path()), c.found) << c.mask << " " << c.recursive;
    EXPECT_EQ(scanner.Count(), static_cast<int>(c.found.size()));
    std::string first = c.first[0] ? temp.File(c.first) : "";
    EXPECT_EQ(scanner.FirstFile(), first) << c.mask;
  }
  TFolderScanner missing;
  missing.SetFolder(temp.File("nope"));
  missing.SetMask("*.*");
  missing.Scan();
  EXPECT_EQ(missing.Count(), 0);
}

TEST(FolderChoiceOptionsTest, KeysAndTheOlderExtKey) {
  TTempFolder temp;
  temp.Write("data/a.csv", "x");
  temp.Write("data/b.json", "x");
  const std::pair<const char*, const char*> cases[] = {
      {"Filter=*.json\r\nExt=csv\r\n", "*.json"},
      {"Ext=csv\r\n", "*.csv"},
      {"Ext=all\r\n", "*.*"},
      {"", "*.*"},
  };
  for (const auto& [keys, filter] : cases) {
    TIniFile ini(temp.Write("s.jin", "[Load]\r\nDataFolder=" + temp.File("data") + "\r\n" + keys));
    TFolderChoiceOptions options;
    options.LoadFromFile(ini, "Load");
    EXPECT_EQ(options.Filter, filter) << keys;
    EXPECT_EQ(options.ItemCount(), std::string(filter) == "*.*" ? 2 : 1) << keys;
  }
  TFolderChoiceOptions options;
  options.DataFolder = "/d";
  options.Filter = "*.json";
  options.Recursive = true;
  options.MoveFiles = true;
  options.MoveToFolder = "/done";
  options.FileNameAsColumn = true;
  TIniFile out(temp.File("out.jin"));
  options.SaveToFile(out, "Load");
  EXPECT_EQ(out.ReadSection("Load"), (std::vector<std::string>{"DataFolder", "Recursive", "Filter",
                                                               "MoveFiles", "MoveToFolder"}));
  TFolderChoiceOptions loaded;
  loaded.LoadFromFile(out, "Load");
  EXPECT_TRUE(loaded.IsSame(options));
  EXPECT_TRUE(loaded.MoveFiles);
  EXPECT_EQ(loaded.MoveToFolder, "/done");
  EXPECT_FALSE(loaded.FileNameAsColumn);
}

TEST(FolderChoiceOptionsTest, ItemNamesArePathsRelativeToTheFolder) {
  TTempFolder temp;
  temp.Write("data/a.json", "{}");
  temp.Write("data/sub/x.json", "{}");
  TFolderChoiceOptions options;
  options.DataFolder = temp.File("data");
  options.Filter = "*.json";
  options.Recursive = true;
  options.Refresh();
  EXPECT_EQ(options.ItemNames(), (std::vector<std::string>{"a.json", "sub/x.json"}));
  EXPECT_EQ(options.ItemBaseName(temp.File("data/sub/x.json")), "sub/x");
  EXPECT_EQ(options.ToItemPath("sub/x.json"), temp.File("data/sub/x.json"));
  EXPECT_EQ(options.ToItemPath("/sub/x.json"), temp.File("data/sub/x.json"));
  EXPECT_EQ(options.ToItemName("/elsewhere/q.json"), "/elsewhere/q.json");
  EXPECT_EQ(options.IndexOfItem("sub/x.json"), 1);
  EXPECT_EQ(options.IndexOfItem("zz.json"), -1);
  EXPECT_EQ(options.GetSetName(), temp.File("data"));

  TJsonSourceOptions source;
  options.FileNameAsColumn = true;
  options.WithoutExt = true;
  options.ConfigureSourceItem(source, 1);
  EXPECT_EQ(source.DataFile, temp.File("data/sub/x.json"));
  EXPECT_EQ(source.ItemName, "x");
  EXPECT_TRUE(source.AddFileNameColumn);
  EXPECT_TRUE(source.FileNameWithoutExt);
}

TEST(FolderChoiceOptionsTest, MovesConvertedFilesWithoutReplacingAny) {
  TTempFolder temp;
  std::string a = temp.Write("in/a.json", "a");
  std::string b = temp.Write("in/b.json", "b");
  temp.Write("done/b.json", "older b");
  TFolderChoiceOptions options;
  options.MoveToFolder = temp.File("done");
  options.AfterConvertAll({a, b});
  EXPECT_TRUE(FileExists(a));  // MoveFiles is off
  options.MoveFiles = true;
  TMemoryLogAppender log;
  TLog::GetLogger().AddAppender(&log);
  options.AfterConvertAll({a, b, temp.File("in/gone.json")});
  TLog::GetLogger().RemoveAppender(&log);
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(test::ReadWholeFile(temp.File("done/a.json")), "a");
  EXPECT_EQ(test::ReadWholeFile(temp.File("done/b.json")), "older b");
  EXPECT_TRUE(FileExists(b));
  EXPECT_NE(log.GetText().find("Move file " + a + " to " + temp.File("done/a.json")),
            std::string::npos);
}

// A folder of JSON files converted end to end into one destination.
class FolderConversionTest : public test::TEngineTest {
 protected:
  FolderConversionTest() { RegisterJsonSessionClasses(); }
  bool Run(const std::string& extraKeys) {
    std::string sessionFile = temp_.Write(
        "f.jin", "[Load]\r\nDataFolder=" + temp_.File("in") + "\r\nFilter=*.json\r\n" +
                     "DataItem=[]\r\nTestDestFile=" + temp_.File("out.csv") + "\r\n" + extraKeys);
    auto session = factory_.LoadSession(sessionFile);
    auto outputer = factory_.NewOutputer(sessionFile, temp_.File("run.log"));
    auto executor = factory_.NewExecutor();
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    return executor->Execute();
  }
};

TEST_F(FolderConversionTest, EveryFileOfTheFolderArrivesAndConvertedFilesMove) {
  temp_.Write("in/0empty.json", "");
  temp_.Write("in/a.json", "{\"id\":1,\"v\":\"a\"}\n{\"id\":2,\"v\":\"b\"}\n");
  temp_.Write("in/b.json", "{\"id\":3,\"v\":\"!set\"}\n{\"id\":4,\"v\":\"d\"}\n");
  temp_.Write("in/c.json", "[{\"id\":5,\"v\":\"e\"}]");
  temp_.Write("in/skip.txt", "{\"id\":9}");
  std::string done = temp_.File("done");
  std::filesystem::create_directories(done);
  EXPECT_FALSE(Run("TestWriterKind=marked\r\nMoveFiles=1\r\nMoveToFolder=" + done + "\r\n"));

  EXPECT_EQ(TextLines(temp_.File("out.csv")),
            (std::vector<std::string>{"\"id\",\"v\"", "\"1\",\"a\"", "\"2\",\"b\"", "\"4\",\"d\"",
                                      "\"5\",\"e\""}));
  EXPECT_EQ(TextLines(temp_.File("in/b_bad.txt")),
            (std::vector<std::string>{"\"id\",\"v\"", "\"3\",\"!set\""}));
  std::vector<std::string> lines = LogLines(temp_.File("run.log"));
  // The empty file is counted and tried; it fails while its sample is read,
  // before its name is known to the run.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "The file is empty: " + temp_.File("in/0empty.json"));
  std::vector<std::string> tail(lines.end() - 9, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Total Convert Records: 4", "End Convert", "Total 4 files",
                      "Converted 4 files", "Succeeded 2 files", "Failed (partly) 2 files",
                      "Failed (partly) files:", "Item on index: 0", temp_.File("in/b.json")}))
      << ::testing::PrintToString(lines);
  // Only the files that converted without errors move.
  EXPECT_TRUE(FileExists(temp_.File("done/a.json")));
  EXPECT_TRUE(FileExists(temp_.File("done/c.json")));
  EXPECT_TRUE(FileExists(temp_.File("in/b.json")));
  EXPECT_TRUE(FileExists(temp_.File("in/0empty.json")));
}

TEST_F(FolderConversionTest, FilesWithOtherColumnsConvertTheirOwnUnlessColumnsAreMapped) {
  temp_.Write("in/a.json", "{\"x\":1,\"y\":2}\n");
  temp_.Write("in/b.json", "{\"y\":3,\"z\":4}\n");
  EXPECT_TRUE(Run(""));
  EXPECT_EQ(TextLines(temp_.File("out.csv")),
            (std::vector<std::string>{"\"x\",\"y\"", "\"1\",\"2\"", "\"3\",\"4\""}));
  // The first file's selection, by name, applies to every file.
  EXPECT_TRUE(Run("MapColumns=1\r\nColumns=1|2\r\nSelectedColumnNames=x|y\r\n"));
  EXPECT_EQ(TextLines(temp_.File("out.csv")),
            (std::vector<std::string>{"\"x\",\"y\"", "\"1\",\"2\"", "\"\",\"3\""}));
}

}  // namespace
}  // namespace tabulith
