#include "UTableCreator.h"

#include "DestTestSupport.h"
#include "UDBHelper.h"
#include "UException.h"

namespace tabulith {
namespace {

using test::TDestTest;

class TableCreatorTest : public TDestTest {
 protected:
  // A creator for a folder of the format.
  std::unique_ptr<TTableCreator> Creator(const std::string& format) {
    if (!Connection().Connected()) Logon(format);
    auto creator = TConnectionDBObjectFactory::CreateTableCreator("DBF");
    creator->SetSqlExecutor(&Factory().GetSqlExecutor());
    return creator;
  }
  static TTableInfo Orders(bool withKey) {
    TTableInfo info;
    info.TableName = "orders";
    info.FieldNames = {"id", "name"};
    info.FieldTypes.SetValue("id", "Integer");
    info.FieldTypes.SetValue("name", "Varchar(254)");
    if (withKey) info.PrimaryKeys.SetValue("id", "-1");
    return info;
  }
};

TEST(MakeUniqueNameTest, NumbersTheCutName) {
  EXPECT_EQ(MakeUniqueName("ADDRESS_CI", 10, 4), "ADDRES_001");
  EXPECT_EQ(MakeUniqueName("ADDRES_001", 10, 4), "ADDRES_002");
  EXPECT_EQ(MakeUniqueName("p_AMOUNT_0", 30, 4), "p_AMOUNT_0_001");
}

TEST_F(TableCreatorTest, NamesAreNormalisedAndValidatedForTheFormat) {
  auto vfp = Creator("dfAuto");
  EXPECT_EQ(vfp->NormalizeTableName("My Table"), "My_Table");
  EXPECT_EQ(vfp->ValidateTableName("My Table"), "Table Name can not contain char \"    \".");
  EXPECT_EQ(vfp->ValidateFieldName("a.b-c"), "Field Name can not contain char \" . -  \".");
  // Quote characters would end the quoted name in the statements.
  EXPECT_EQ(vfp->ValidateFieldName("a]b"), "Field Name can not contain char \" ]  \".");
  EXPECT_EQ(vfp->ValidateFieldName("ok_name"), "");
  EXPECT_EQ(vfp->NormalizeFieldName("customers.customer.first-name"), "customer_first_name");
  EXPECT_EQ(vfp->NormalizeFieldName("orders/order/id"), "order_id");
  EXPECT_EQ(vfp->NormalizeFieldName("item-line.line_no"), "item_line_no");
  EXPECT_EQ(vfp->NormalizeFieldName(" [price] ($)"), "price_");
  EXPECT_EQ(vfp->MaxFieldNameLength(), 64);
  EXPECT_EQ(vfp->DefaultType(), "Char(254)");
  EXPECT_EQ(vfp->DefaultTypeChoices(), (std::vector<std::string>{"char(254)", "memo"}));
  EXPECT_EQ(vfp->NoKeyTypes(), (std::vector<std::string>{"General", "Memo"}));
}

TEST_F(TableCreatorTest, DBaseNamesAreTenCharactersAndProposalsStayUnique) {
  auto creator = Creator("dfdBaseIV");
  EXPECT_EQ(creator->NormalizeFieldName("customers.customer.first-name"), "customer_f");
  EXPECT_EQ(creator->ValidateFieldName("abcdefghijk"), "Field Name length can not > 10.");
  EXPECT_EQ(creator->DefaultType(), "char(254)");
  TNameValueList fields;
  fields.Add("address_city", "char(40)");
  fields.Add("address_city2", "");
  fields.Add("", "date");
  EXPECT_EQ(
      creator->ProposedFields(fields).Texts(),
      (std::vector<std::string>{"address_ci=char(40)", "addres_001=char(254)", "Field_2=date"}));
}

TEST_F(TableCreatorTest, StatementTexts) {
  auto creator = Creator("dfAuto");
  TTableInfo keyed = Orders(true);
  creator->SetTableInfo(&keyed);
  creator->BuildSql();
  EXPECT_EQ(creator->CreateTableSql(),
            "create table [orders] (\r\n[id] Integer not null ,\r\n[name] Varchar(254),\r\n"
            "CONSTRAINT pk_orders PRIMARY KEY([id])\r\n)");
  TTableInfo plain = Orders(false);
  plain.IndexColumns.SetValue("by name", " name ");
  plain.IndexColumns.SetValue("byname", "id, name");
  plain.IndexTypes.SetValue("byname", "UNIQUE");
  creator->SetTableInfo(&plain);
  creator->BuildSql();
  EXPECT_EQ(creator->CreateTableSql(),
            "create table [orders] (\r\n[id] Integer,\r\n[name] Varchar(254)\r\n)");
  // Blanks leave index names, a name used twice gets a number, columns are trimmed.
  EXPECT_EQ(creator->IndexSqls(),
            (std::vector<std::string>{"create index [byname] on [orders] ([name])",
                                      "create unique index [byname_2] on [orders] ([id],[name])"}));
}

TEST_F(TableCreatorTest, CreatesTheTableAndReportsAFailedIndexAsCreated) {
  auto creator = Creator("dfdBaseIV");
  TTableInfo info = Orders(false);
  info.FieldTypes.SetValue("id", "numeric(8,0)");
  info.FieldTypes.SetValue("name", "");  // the default type
  info.IndexColumns.SetValue("name", "name");
  info.IndexColumns.SetValue("bad", "nosuch");
  creator->SetTableInfo(&info);
  EXPECT_TRUE(creator->CreateTable());
  ASSERT_EQ(creator->IndexErrors().size(), 1u);
  EXPECT_NE(creator->ResultText().find("Table orders created, index failed:"), std::string::npos)
      << creator->ResultText();
  EXPECT_EQ(Factory().GetDBDictionary().GetKeyCandidates("", "orders"),
            (std::vector<std::string>{"NAME"}));
  EXPECT_EQ(Factory().GetDBDictionary().GetDBFieldTypes("", "orders").Value("name"),
            "varchar(254)");  // char(254), which the catalogue calls varchar
  // A second creation fails with the engine's message and changes nothing.
  EXPECT_THROW(creator->CreateTable(), Exception);
}

TEST_F(TableCreatorTest, AnAutoFolderCreatesVisualFoxProTablesAndSwitchesBack) {
  auto creator = Creator("dfAuto");
  TTableInfo info = Orders(true);
  info.TableName = "my table";
  creator->SetTableInfo(&info);
  EXPECT_TRUE(creator->CreateTable());
  EXPECT_EQ(Connection().SpecificOption("DBFFormat"), "dfAuto");
  EXPECT_EQ(creator->ResultText(), "Table my table created.");
  std::string header = test::ReadWholeFile(DbFile("my table.DBF")).substr(0, 1);
  EXPECT_EQ(header, "\x30");  // a Visual FoxPro table
  // A Visual FoxPro integer key numbers the records it is not given.
  Execute("insert into [my table] ([name]) values ('a')");
  Execute("insert into [my table] ([name]) values ('b')");
  EXPECT_EQ(Rows("select [id], [name] from [my table]"),
            (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}}));

  TTableInfo broken = Orders(false);
  broken.FieldTypes.SetValue("id", "nosuchtype");
  creator->SetTableInfo(&broken);
  EXPECT_THROW(creator->CreateTable(), Exception);
  EXPECT_EQ(Connection().SpecificOption("DBFFormat"), "dfAuto");
}

}  // namespace
}  // namespace tabulith
