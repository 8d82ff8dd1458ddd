#include "UTableDestOptions.h"

#include "DestTestSupport.h"
#include "UDBWriter.h"
#include "UException.h"
#include "UIniFile.h"
#include "USqlWriter.h"

namespace tabulith {
namespace {

class TableDestOptionsTest : public test::TDestTest {
 protected:
  TableDestOptionsTest() {
    Logon("dfdBaseIV");
    Execute("create table [orders] ([id] numeric(8,0), [name] char(20), [born] date)");
  }
  std::string Section(const std::string& keys) { return temp_.Write("s.jif", "[Load]\r\n" + keys); }
  void Load(TTableDestOptions& options, const std::string& keys) {
    TIniFile ini(Section(keys));
    options.LoadFromFile(ini, "Load");
    options.AfterLoad();
  }
};

TEST_F(TableDestOptionsTest, KeysRoundTrip) {
  TTableDestOptions options;
  options.TableOptions.DestTable = "orders";
  options.TableOptions.LoadType = "Upsert";
  options.TableOptions.UpdateKey = "ID";
  options.TableOptions.SaveTo = "SQL File";
  options.TableOptions.SaveToSqlFile = "/out/o.sql";
  options.TableOptions.SqlToSqlEncoding = "UTF-8 + BOM";
  options.AfterLoad();
  options.AddLoadedField({"ID", "", "", 0});
  options.AddLoadedField({"BORN", "yyyy-mm-dd", "", 0});
  options.AddLoadedField({"NAME", "", "N/A", 0});
  TIniFile ini(temp_.File("s.jif"));
  options.SaveToFile(ini, "Load");
  EXPECT_EQ(ini.ReadSection("Load"),
            (std::vector<std::string>{"DestSchema", "DestTable", "LoadType", "UpdateKey", "SaveTo",
                                      "SaveToSqlFile", "SqlToSqlEncoding", "DestFields"}));
  EXPECT_EQ(ini.ReadString("Load", "LoadType", ""), "3");
  EXPECT_EQ(ini.ReadString("Load", "DestFields", ""),
            "ID*bigint**|BORN*date*yyyy-mm-dd*|NAME*varchar(20)**N/A");

  TTableDestOptions loaded;
  loaded.LoadFromFile(ini, "Load");
  EXPECT_TRUE(loaded.IsSame(options));
  EXPECT_EQ(loaded.FieldNames, (std::vector<std::string>{"ID", "BORN", "NAME"}));
  EXPECT_EQ(loaded.FieldFormats.Value("born"), "yyyy-mm-dd");
  EXPECT_EQ(loaded.FieldNullIfs.Value("name"), "N/A");
  loaded.TableOptions.UpdateKey = "NAME";
  EXPECT_FALSE(loaded.IsSame(options));
}

TEST_F(TableDestOptionsTest, AnEmptyLoadTypeIsSavedAsAppendAndTheKeyOnlyWhereItCounts) {
  TTableDestOptions options;
  options.TableOptions.LoadType = "";
  options.TableOptions.UpdateKey = "ID";
  TIniFile ini(temp_.File("s.jif"));
  options.SaveToFile(ini, "Load");
  EXPECT_EQ(ini.ReadString("Load", "LoadType", ""), "0");
  EXPECT_EQ(options.GetLoadType(), "Append");
  EXPECT_FALSE(ini.ValueExists("Load", "UpdateKey"));
}

TEST_F(TableDestOptionsTest, OlderKeysAndFieldMapsAreRead) {
  TTableDestOptions options;
  Load(options, "Table=orders\r\nLoadType=2\r\nSaveToSql=1\r\nFields=id#numeric#N/A|name#x#\r\n");
  EXPECT_EQ(options.GetDestTable(), "orders");
  EXPECT_EQ(options.GetLoadType(), "Update");
  EXPECT_EQ(options.GetUpdateKey(), "");
  EXPECT_TRUE(options.IsSqlFile());
  EXPECT_EQ(options.FieldNames, (std::vector<std::string>{"id", "name"}));
  EXPECT_EQ(options.FieldNullIfs.Value("id"), "N/A");
  EXPECT_EQ(options.FieldFormats.IndexOfName("id"), -1);
  EXPECT_EQ(options.TableStruct.FieldNames, options.FieldNames);  // laid over the live table
  EXPECT_EQ(options.GetDBFieldNames(), (std::vector<std::string>{"ID", "NAME", "BORN"}));

  TTableDestOptions other;
  Load(other, "DestTable=orders\r\nLoadType=7\r\nDestFields=a,b,c|d,e,f,g\r\n");
  EXPECT_EQ(other.GetLoadType(), "Append");  // unknown numbers leave the default
  EXPECT_EQ(other.FieldFormats.Value("d"), "f");
  EXPECT_EQ(other.FieldNullIfs.Value("d"), "g");

  TTableDestOptions broken;
  TIniFile ini(Section("DestTable=orders\r\nDestFields=a*b|c*d*e\r\n"));
  try {
    broken.LoadFromFile(ini, "Load");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TTableDestOptions.LoadFromFile, Parse Fields Error.");
  }
}

TEST_F(TableDestOptionsTest, TheLiveTableDecidesWhatTheFieldMapStartsWith) {
  TTableDestOptions options;
  Load(options, "DestTable=orders\r\n");
  options.ResetFieldMap();
  EXPECT_EQ(options.FieldNames, (std::vector<std::string>{"ID", "NAME", "BORN"}));
  // Only a date field keeps its "auto detect" format.
  EXPECT_EQ(options.FieldFormats.Texts(), (std::vector<std::string>{"BORN=auto detect"}));
  EXPECT_EQ(options.ItemName(), "DB: " + DbFolder() + ", Table: orders");
  EXPECT_EQ(options.GetDestName(), "orders");
  EXPECT_NE(options.Description().find("Dest All Field DB Type:\r\nID=bigint\r\nNAME=varchar(20)"),
            std::string::npos)
      << options.Description();

  TTableDestOptions missing;
  EXPECT_THROW(Load(missing, "DestTable=nosuch\r\n"), Exception);
}

TEST_F(TableDestOptionsTest, TheWriterFollowsSaveTo) {
  TTableDestOptions options;
  Load(options, "DestTable=orders\r\n");
  options.PrepareWriter();
  EXPECT_NE(dynamic_cast<TDBFWriter*>(options.DataWriter()), nullptr);
  options.TableOptions.SaveTo = "SQL File";
  options.TableOptions.SaveToSqlFile = temp_.File("o.sql");
  options.PrepareWriter();
  auto* script = dynamic_cast<TSqlWriter*>(options.DataWriter());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->FileName(), temp_.File("o.sql"));
  EXPECT_EQ(options.ItemName(), temp_.File("o.sql"));
  options.TableOptions.SaveToSqlFile = " ";
  try {
    options.PrepareWriter();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No SQL file name is set for the \"SQL File\" output of table orders.");
  }
}

}  // namespace
}  // namespace tabulith
