// Metadata through the connection layer: kinds with name=value restrictions
// over a real folder of tables.
#include "UDataMetaData.h"

#include <gtest/gtest.h>

#include "DataAccessTestSupport.h"

namespace tabulith::test {
namespace {

// Works on a dBase VII folder, where ORDERS gets its primary key; both tables are created in a
// fixed order and the metadata object is bound to the connection.
class DataMetaDataTest : public DataAccessTest {
 protected:
  void SetUp() override {
    DataAccessTest::SetUp();
    Connect("dfdBaseVII");
    Exec(
        "create table ORDERS (ID numeric(10,0), CUSTNO char(8), AMT numeric(12,2), "
        "PRIMARY KEY (ID))");
    Exec("create table CUSTOMERS (CUSTNO char(8) not null, NAME char(40))");
    meta.SetConnection(&connection);
  }
  // Column `column` of every row of the kind.
  std::vector<std::string> Read(const std::string& kind,
                                const std::vector<std::string>& restrictions,
                                const std::string& column) {
    // Each call resets kind and restrictions before Open, so one object serves several reads;
    // restrictions are name=value strings.
    meta.SetMetaDataKind(kind);
    meta.SetRestrictions(restrictions);
    meta.Open();
    std::vector<std::string> values;
    for (; !meta.Eof(); meta.Next()) values.push_back(meta.FieldText(column));
    return values;
  }
  using TList = std::vector<std::string>;

  TDataMetaData meta;
};

TEST_F(DataMetaDataTest, TablesWithRestrictions) {
  // Rows come in creation order, not sorted, and a restriction value matches names regardless of
  // case.
  EXPECT_EQ(Read("Tables", {}, "TABLE_NAME"), TList({"ORDERS", "CUSTOMERS"}));
  EXPECT_EQ(Read("Tables", {"TABLE_NAME=customers"}, "TABLE_NAME"), TList({"CUSTOMERS"}));
  // What the dictionary asks for: the catalogue is not reported, so it does
  // not filter; an empty schema restricts nothing; views there are none.
  EXPECT_EQ(Read("Tables", {"TABLE_CATALOG=" + folder.Path(), "TABLE_SCHEMA=", "TABLE_TYPE=TABLE"},
                 "TABLE_NAME"),
            TList({"ORDERS", "CUSTOMERS"}));
  EXPECT_EQ(Read("Tables", {"TABLE_TYPE=VIEW"}, "TABLE_NAME"), TList());
}

TEST_F(DataMetaDataTest, ColumnsOfOneTable) {
  EXPECT_EQ(Read("Columns", {"TABLE_SCHEMA=", "TABLE_NAME=ORDERS"}, "COLUMN_NAME"),
            TList({"ID", "CUSTNO", "AMT"}));
  meta.SetMetaDataKind("Columns");
  meta.SetRestrictions({"TABLE_NAME=CUSTOMERS", "COLUMN_NAME=custno"});
  meta.Open();
  // The two restrictions combine, leaving the single CUSTNO row; char(8) is reported as VARCHAR of
  // length 8, and POSITION counts from 1.
  ASSERT_EQ(meta.RecordCount(), 1);
  EXPECT_EQ(meta.FieldText("DATA_TYPE"), "VARCHAR");
  EXPECT_EQ(meta.FieldText("DATA_LENGTH"), "8");
  EXPECT_EQ(meta.FieldText("POSITION"), "1");
  EXPECT_EQ(ErrorOf([&] { meta.FieldByName("NOPE"); }), "Field \"NOPE\" not found");
  // Moving past the only row leaves no current row, and field access then throws instead of
  // reading a value.
  meta.Next();
  EXPECT_EQ(ErrorOf([&] { meta.FieldByName("DATA_TYPE"); }), "No current row");
}

// Only the primary key of ORDERS yields an index, on ID; CUSTOMERS declares none, so it has no
// index columns.
TEST_F(DataMetaDataTest, IndexColumnsNameTheIndexedFields) {
  EXPECT_EQ(Read("IndexColumns", {"TABLE_SCHEMA=", "TABLE_NAME=ORDERS"}, "COLUMN_NAME"),
            TList({"ID"}));
  EXPECT_EQ(Read("IndexColumns", {"TABLE_NAME=CUSTOMERS"}, "COLUMN_NAME"), TList());
  EXPECT_EQ(Read("Indexes", {"TABLE_NAME=ORDERS"}, "TABLE_NAME"), TList({"ORDERS"}));
}

// The kind is checked at Open, not when set; after a disconnect, Open fails on the connection
// instead.
TEST_F(DataMetaDataTest, ErrorsOfTheProviderAndOfTheConnection) {
  meta.SetMetaDataKind("Procedures");
  EXPECT_EQ(ErrorOf([&] { meta.Open(); }), "Unsupported metadata kind");
  connection.Disconnect();
  meta.SetMetaDataKind("Tables");
  EXPECT_EQ(ErrorOf([&] { meta.Open(); }), "Connection is not active");
}

}  // namespace
}  // namespace tabulith::test
