// Every type name CREATE TABLE knows, in every variant: the variant either
// has a field for it, which then takes a value through INSERT and gives it
// back through SELECT (also after the folder is opened again), or refuses
// the definition with a message naming the type and the variant, leaving no
// file of the table behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UDBFFileClass.h"
#include "UStringUtil.h"

namespace tabulith::dbf::test {
namespace {

namespace fs = std::filesystem;
using tabulith::test::TTempFolder;

// Bytes no text conversion leaves alone: NULs, the dBase III memo
// terminator, CR LF, high bytes; long enough to span several memo blocks.
std::string AwkwardBytes() {
  std::string bytes("\x00\x01\x1a\x1a\r\n\xff\xfe", 8);
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>(i * 7);
  return bytes;
}

struct TTypeName {
  std::string keyword;   // as CREATE TABLE spells it
  std::string sqlType;   // the column type written in the statement
  TVariant value;        // bound to the INSERT; Null lets the field number itself
  std::string selected;  // what SELECT gives back
};

const std::vector<TTypeName>& TypeNames() {
  static const std::string bytes = AwkwardBytes();
  static const std::vector<TTypeName> names = {
      {"char", "char(10)", TVariant::FromString("abc"), "abc"},
      {"number", "number(10,2)", TVariant::FromFloat(12.5), "12.5"},
      {"numeric", "numeric(10,2)", TVariant::FromString("-3.25"), "-3.25"},
      {"float", "float(12,3)", TVariant::FromFloat(-1.125), "-1.125"},
      {"date", "date", TVariant::FromString("2024-02-29"), "2024-02-29"},
      {"logical", "logical", TVariant::FromInt(1), "1"},
      {"memo", "memo", TVariant::FromString("memo text ü"), "memo text ü"},
      {"general", "general", TVariant::FromBytes(bytes), "x'" + Hex(bytes) + "'"},
      {"binary", "binary", TVariant::FromBytes(bytes), "x'" + Hex(bytes) + "'"},
      {"double", "double", TVariant::FromFloat(-2.5), "-2.5"},
      {"int", "int", TVariant::FromInt(-42), "-42"},
      {"integer", "integer", TVariant::FromInt(2147483647), "2147483647"},
      {"autoinc", "autoinc", TVariant::Null(), "1"},
      {"timestamp", "timestamp", TVariant::FromString("2024-03-05 10:20:30"),
       "2024-03-05 10:20:30"},
      {"time", "time", TVariant::FromString("2024-03-05 10:20:30"), "2024-03-05 10:20:30"},
      {"datetime", "datetime", TVariant::FromString("2024-03-05 10:20:30"), "2024-03-05 10:20:30"},
      {"currency", "currency", TVariant::FromString("12.3456"), "12.3456"},
      {"varchar", "varchar(10)", TVariant::FromString("ab "), "ab "},
      {"varbinary", "varbinary(10)", TVariant::FromBytes(std::string("\x00\xff\x01", 3)),
       "x'00ff01'"},
      {"blob", "blob", TVariant::FromBytes(bytes), "x'" + Hex(bytes) + "'"},
      {"picture", "picture", TVariant::FromBytes(bytes), "x'" + Hex(bytes) + "'"},
      {"nullflags", "nullflags", TVariant::Null(), ""},
  };
  return names;
}

// The type names each variant has a field for. dBase IV has the fields of
// its own time (F, no binary or general memos); dBase V adds binary and
// general memos; FoxPro 2 and Codebase have float, general and picture
// fields; dBase VII and Visual FoxPro take their own names for date-times
// and doubles. _NullFlags is a system field in every variant that has it.
const std::set<std::string> kDBaseIII = {"char", "number", "numeric", "date", "logical", "memo"};

std::set<std::string> Accepted(TDBFFormat format) {
  std::set<std::string> names = kDBaseIII;
  auto add = [&](std::initializer_list<const char*> more) {
    names.insert(more.begin(), more.end());
  };
  switch (format) {
    case dfdBaseIV:
      add({"float"});
      break;
    case dfdBaseV:
      add({"float", "general", "binary"});
      break;
    case dfdBaseVII:
      add({"float", "general", "binary", "double", "int", "integer", "autoinc", "timestamp", "time",
           "datetime"});
      break;
    case dfFoxPro2:
    case dfCodebase:
      add({"float", "general", "picture"});
      break;
    case dfVisualFoxPro:
      add({"float", "general", "binary", "double", "int", "integer", "autoinc", "timestamp", "time",
           "datetime", "currency", "varchar", "varbinary", "blob", "picture"});
      break;
    default:
      break;
  }
  return names;
}

const TDBFFormat kFormats[] = {dfdBaseIII, dfdBaseIV,      dfdBaseV,   dfdBaseVII, dfClipper,
                               dfFoxPro2,  dfVisualFoxPro, dfHiPerSix, dfCodebase};

struct TTypeCase {
  TDBFFormat format;
  std::size_t name;  // index into TypeNames()
};

void PrintTo(const TTypeCase& c, std::ostream* out) {
  *out << DBFFormatName(c.format) << " " << TypeNames()[c.name].sqlType;
}

std::vector<TTypeCase> AllTypeCases() {
  std::vector<TTypeCase> cases;
  for (TDBFFormat format : kFormats) {
    for (std::size_t i = 0; i < TypeNames().size(); ++i) cases.push_back({format, i});
  }
  return cases;
}

class FieldTypeTest : public ::testing::TestWithParam<TTypeCase> {
 protected:
  void Connect() {
    connection.SetDatabase(folder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(GetParam().format);
    connection.SetCodePage(dpWindowsANSILatin1);
    connection.Connect();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TTempFolder folder;
  TDBFConnection connection;
};

TEST_P(FieldTypeTest, WorksOrIsRefusedAtCreate) {
  const TTypeName& type = TypeNames()[GetParam().name];
  const TDBFFormat format = GetParam().format;
  Connect();
  // A key and a memo beside the field: neither their index nor their memo
  // file may outlive a refused definition.
  const std::string create =
      "create table T (ID char(4) primary key, NOTE memo, V " + type.sqlType + ")";
  if (!Accepted(format).count(type.keyword)) {
    std::string error = SqlErrorOf(connection, create);
    EXPECT_NE(error.find("Type \"" + type.keyword + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(DBFFormatName(format)), std::string::npos) << error;
    EXPECT_EQ(Files(), std::vector<std::string>()) << error;
    return;
  }
  ExecSql(connection, create);
  ExecSql(connection, "insert into T (ID, V) values ('a', ?)", {type.value});
  ExecSql(connection, "insert into T (ID) values ('b')");
  const std::string expectedNull = type.keyword == "autoinc" ? "2" : "NULL";
  const TRows expected = {{"a", type.selected}, {"b", expectedNull}};
  EXPECT_EQ(QuerySql(connection, "select ID, V from T order by ID"), expected);
  connection.Disconnect();
  Connect();
  EXPECT_EQ(QuerySql(connection, "select ID, V from T order by ID"), expected) << "reopened";
}

INSTANTIATE_TEST_SUITE_P(VariantsAndTypeNames, FieldTypeTest, ::testing::ValuesIn(AllTypeCases()),
                         [](const ::testing::TestParamInfo<TTypeCase>& info) {
                           return DBFFormatName(info.param.format).substr(2) + "_" +
                                  TypeNames()[info.param.name].keyword;
                         });

// The refusal names the type as written, its letter, the field and the
// variant, so that the user can tell which column to change.
TEST(FieldTypeMessageTest, NamesTypeLetterFieldAndVariant) {
  TTempFolder folder;
  TDBFConnection connection;
  connection.SetDatabase(folder.Path());
  connection.SetDirect(true);
  connection.SetDBFFormat(dfdBaseIV);
  connection.Connect();
  EXPECT_EQ(SqlErrorOf(connection, "create table T (A char(2), Pic general)"),
            "Type \"general\" (G) of the field \"PIC\" is not allowed for a table of type "
            "dfdBaseIV. " +
                folder.File("T.DBF"));
}

// General, picture and blob values are marked as binary in a FoxPro memo
// file (block type 0), memo text as text (1): readers hand the first back as
// bytes and decode only the second.
TEST(FieldTypeMessageTest, FoxProMemoBlocksSayWhetherTheyHoldTextOrBytes) {
  for (TDBFFormat format : {dfFoxPro2, dfVisualFoxPro}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    auto table =
        CreateTable(format, folder.Path(), "T", {Column("note", "memo"), Column("pic", "picture")});
    TVirtualValues values = {Text("text"), TVirtualValue::Blob("\x01\x02")};
    values.resize(table->GetFieldCount());
    table->InsertRecord(values);
    table->Close();
    std::string memo = tabulith::test::ReadWholeFile(folder.File("T.FPT"));
    ASSERT_GE(memo.size(), 9u * 64);
    EXPECT_EQ(HexBytes(memo, 8 * 64, 8), "00 00 00 01 00 00 00 04");
    EXPECT_EQ(HexBytes(memo, 9 * 64, 10), "00 00 00 00 00 00 00 02 01 02");
  }
}

}  // namespace
}  // namespace tabulith::dbf::test
