// Session files: every key read and written back through the models.
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UConfigSettings.h"
#include "UConvertSession.h"
#include "UConvertTypeOptions.h"
#include "UDBObjectFactory.h"
#include "UDestinationClasses.h"
#include "UIniFile.h"
#include "UJsonSessionClasses.h"
#include "UQuintarraSessionObjectFactory.h"
#include "USessionManager.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

// Each test gets a temporary folder holding its config and documents folders, with the JSON and
// destination classes registered. It also gets a DBF connection logged on to its db folder,
// holding table t and a one-record data.json.
class SessionFileTest : public ::testing::Test {
 protected:
  // config_ and documents_ use temp_ in their initialisers, which works only because temp_ is
  // declared before them; reordering the members would use the folder before it exists.
  SessionFileTest()
      : config_("XDG_CONFIG_HOME", temp_.File("config")),
        documents_("XDG_DOCUMENTS_DIR", temp_.File("documents")) {
    SetConfigSettings(TConfigSettings());
    RegisterJsonSessionClasses();
    RegisterDestinationClasses();
    factory_ = std::make_unique<TConnectionDBObjectFactory>("DBF");
    // The convert factory works on the connection owned by factory_; convert_ is declared after
    // factory_, so it is destroyed first.
    convert_ = std::make_unique<TConnectionDBConvertObjectFactory>(&factory_->GetConnection());
    // The destructor passes null here again before the members holding both factories are
    // destroyed.
    SetTargetDatabase(factory_.get(), convert_.get());
    std::filesystem::create_directories(temp_.File("db"));
    TNameValueList logon;
    logon.SetValue("dbf_database", temp_.File("db"));
    logon.SetValue("dbf_format", "dfdBaseIV");
    // Logging on by a name-value list, as from a command line, points the connection at db in the
    // dfdBaseIV format.
    factory_->GetDBLogon().LogonByCmdLine(logon);
    factory_->GetSqlExecutor().Execute(
        "create table [t] ([id] numeric(5,0), [name] char(20), [born] date)");
    temp_.Write("data.json", "{\"id\":1,\"name\":\"a\",\"born\":\"2024-01-02\"}\n");
  }
  ~SessionFileTest() override { SetTargetDatabase(nullptr, nullptr); }

  // The section's keys and values in file order.
  static std::vector<std::string> Keys(const std::string& file) {
    // Comparing two such lists checks keys, values and their order at once.
    return TIniFile(file).ReadSectionValues("Load");
  }

  test::TTempFolder temp_;
  test::TScopedEnv config_;
  test::TScopedEnv documents_;
  std::unique_ptr<TConnectionDBObjectFactory> factory_;
  std::unique_ptr<TConnectionDBConvertObjectFactory> convert_;
  TQuintarraSessionObjectFactory sessions_;
};

TEST_F(SessionFileTest, AOneToOneSessionKeepsEveryKey) {
  std::string data = temp_.File("data.json");
  // A session that sets every key of a one-to-one JSON load, mostly to values other than the
  // defaults, so a key dropped or changed on save shows in the comparison.
  std::string path = temp_.Write(
      "s.jif",
      "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
      "SourceStoreType=\r\nColumns=1|3\r\nSelectedColumnNames=id|born\r\nMapColumns=0\r\n"
      "SourceFile=" +
          data +
          "\r\nSourceUrl=\r\nDataItem=[]\r\nSublevel=2\r\nRecordOn=\r\n"
          "ArrayDataMode=Flat Array Items\r\nDestSchema=\r\nDestTable=t\r\nLoadType=3\r\n"
          "UpdateKey=ID\r\nSaveTo=Database Table\r\nSaveToSqlFile=\r\nSqlToSqlEncoding=UTF-8\r\n"
          "DestFields=ID*bigint**|BORN*date*yyyy-mm-dd*N/A\r\nLoadRowsType=Part\r\n"
          "LoadRows=5\r\nSkipRows=1\r\nErrorsToAllow=7\r\nLogFile=" +
          temp_.File("run.log") + "\r\n");
  std::unique_ptr<TConvertSession> session = sessions_.LoadSession(path);
  std::string copy = temp_.File("copy.jif");
  session->SaveToFile(copy);
  // Saving and reading back must reproduce the written section exactly, including empty values
  // such as SourceUrl=.
  EXPECT_EQ(Keys(copy), Keys(path));
  std::unique_ptr<TConvertSession> again = sessions_.LoadSession(copy);
  // IsSame compares the loaded models, beyond the text of the files.
  EXPECT_TRUE(again->IsSame(*session));
  // Saving over a file keeps the previous one.
  session->SaveToFile(copy);
  // The second save over copy.jif leaves the first one as copy.jif.bak.
  EXPECT_TRUE(std::filesystem::exists(copy + ".bak"));
}

TEST_F(SessionFileTest, AFolderSessionKeepsItsFolderKeys) {
  std::filesystem::create_directories(temp_.File("in"));
  // A folder-to-table session whose in and done folders are given relative.
  std::string path = temp_.Write(
      "s.jin",
      "[Load]\r\nConvertType=JsonSetToTable\r\nSourceType=JsonSet\r\nDestType=Table\r\n"
      "DataFolder=in\r\nRecursive=1\r\nFilter=*.json\r\nMoveFiles=1\r\nMoveToFolder=done\r\n"
      "DestTable=t\r\nLoadType=0\r\n");
  std::unique_ptr<TConvertSession> session = sessions_.LoadSession(path);
  std::string copy = temp_.File("copy.jin");
  session->SaveToFile(copy);
  TIniFile saved(copy);
  // Relative folders counted from the session's folder were saved resolved.
  EXPECT_EQ(saved.ReadString("Load", "DataFolder", ""), temp_.File("in"));
  EXPECT_EQ(saved.ReadString("Load", "MoveToFolder", ""), temp_.File("done"));
  EXPECT_EQ(saved.ReadString("Load", "Filter", ""), "*.json");
  EXPECT_TRUE(saved.ReadBool("Load", "Recursive", false));
  // The resolved paths read back into the same session.
  EXPECT_TRUE(sessions_.LoadSession(copy)->IsSame(*session));
}

TEST_F(SessionFileTest, SessionNamesAndChanges) {
  std::string error;
  // A blank name gives no file name and an error text.
  EXPECT_EQ(TConvertSessionManager::SessionFileName(" ", "jif", error), "");
  EXPECT_EQ(error, "Please choose/enter Sessoin file.");
  // A bare name lands in the Tabulith folder of the documents folder, with its blank turned into
  // an underscore and the extension added: "my run" becomes .../Tabulith/my_run.jif.
  EXPECT_EQ(TConvertSessionManager::SessionFileName("my run", "jif", error),
            temp_.File("documents") + "/Tabulith/my_run.jif");
  EXPECT_EQ(error, "");
  // A path inside the folder x, which does not exist, gives no file name, and the error names that
  // path.
  EXPECT_EQ(TConvertSessionManager::SessionFileName(temp_.File("x/s.jin"), "jif", error), "");
  EXPECT_NE(error.find("Can not create Session file \"" + temp_.File("x/s.jin") + "\": "),
            std::string::npos)
      << error;

  std::string path =
      temp_.Write("s.jif",
                  "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
                  "SourceFile=data.json\r\nDestTable=t\r\n");
  std::unique_ptr<TConvertSession> session = sessions_.LoadSession(path);
  // SaveAs writes the session to its file, after which it compares as unchanged.
  TConvertSessionManager::SaveAs(*session, path);
  EXPECT_FALSE(TConvertSessionManager::IsChanged(*session));
  // Any model change against the file counts as a change.
  session->MiscOptions().ErrorsToAllow = 99;
  EXPECT_TRUE(TConvertSessionManager::IsChanged(*session));
  std::string asked;
  // With the session changed, the callback is asked once, and its question ends with the file
  // path.
  EXPECT_TRUE(TConvertSessionManager::AskSaveIfChanged(*session, [&](const std::string& question) {
    asked = question;
    return true;
  }));
  EXPECT_EQ(asked, "Save changed session now?\r\n" + path);
}

// Asking whether a session changed reads only the keys of its file: a URL
// that cannot be fetched, a folder and a table that do not exist leave the
// answer "unchanged", and nothing is fetched or created.
TEST_F(SessionFileTest, ComparingWithTheFileTouchesNoSourceOrTable) {
  // One session per type, each with a source and a table that cannot be reached: a JSON file
  // behind a URL, or the folder "no folder", and in both the table gone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JsonToTable",
       "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
       "SourceFile=" +
           temp_.File("fetched.json") +
           "\r\nSourceUrl=http://127.0.0.1:9/data.json\r\nDataItem=[]\r\n"
           "DestTable=gone\r\nLoadType=0\r\nDestFields=A*a**|B*b**\r\n"},
      {"JsonSetToTable",
       "[Load]\r\nConvertType=JsonSetToTable\r\nSourceType=JsonSet\r\nDestType=Table\r\n"
       "DataFolder=" +
           temp_.File("no folder") +
           "\r\nFilter=*.json\r\nDataItem=[]\r\nDestTable=gone\r\nLoadType=0\r\n"}};
  for (const auto& [type, text] : cases) {
    SCOPED_TRACE(type);
    // NewSession with ReadSettings takes the keys without the load steps that LoadSession runs, so
    // these sessions exist although their sources do not.
    std::unique_ptr<TConvertSession> session =
        sessions_.NewSession(std::make_unique<TConvertTypeOptions>(type));
    session->ReadSettings(temp_.Write("written", text));
    std::string path = temp_.File(type == "JsonToTable" ? "s.jif" : "s.jin");
    // Writes the file that the comparisons below are made against.
    session->SaveToFile(path);
    // A full load of this file fails: the download, the sample, the table.
    EXPECT_ANY_THROW(sessions_.LoadSession(path));
    EXPECT_FALSE(TConvertSessionManager::IsChanged(*session));
    EXPECT_FALSE(std::filesystem::exists(temp_.File("fetched.json")));
    EXPECT_FALSE(std::filesystem::exists(temp_.File("no folder")));
    // Flipping one option makes the session differ from the file. Setting it back means the later
    // "changed" can only come from the unreadable file.
    session->CurrentSourceOptions().MapColumns = true;
    EXPECT_TRUE(TConvertSessionManager::IsChanged(*session));
    session->CurrentSourceOptions().MapColumns = false;

    // A file that no longer reads makes the comparison fail: that counts as
    // changed, and the user is asked.
    TIniFile ini(path);
    // Replaces DestFields with "A*a", which the session no longer reads; UpdateFile puts the
    // change on disk, since IsChanged reads the file.
    ini.WriteString("Load", "DestFields", "A*a");
    ini.UpdateFile();
    EXPECT_TRUE(TConvertSessionManager::IsChanged(*session));
    // The callback answers no; a count of 1 shows that the question was put once.
    int asked = 0;
    TConvertSessionManager::AskSaveIfChanged(*session, [&](const std::string&) {
      ++asked;
      return false;
    });
    EXPECT_EQ(asked, 1);
  }
}

}  // namespace
}  // namespace tabulith
