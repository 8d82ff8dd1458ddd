// Tables we write are read by other programs with the same values, and
// tables other programs write are read by us. The other programs are test
// clients only: dbfread and the dbf package (run with /usr/bin/python3) and
// GDAL's ogrinfo/ogr2ogr. A missing client skips its test.
#include <gtest/gtest.h>

#include <map>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFFileClass.h"
#include "UStringUtil.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::TTempFolder;

using tabulith::test::ReadWithDbfread;
using tabulith::test::ReadWithOgrinfo;
using tabulith::test::ReadWithPythonDbf;
using tabulith::test::TRecordTexts;

// Each case is one column to write, the value put in the first record, and the exact text the
// client should show for it, looked up by the upper-cased column name.
struct TFieldCase {
  TColumnInfo column;
  TVirtualValue value;
  std::string written;  // how the reader shows the value
};

// The fields each variant offers, with one value each.
std::vector<TFieldCase> FieldsOf(TDBFFormat format) {
  // The five common fields keep this order because later code reaches them by position: the
  // HiPer-Six dbfread test erases index 4 (the memo), and the Visual FoxPro branch replaces
  // indexes 0 and 4.
  std::vector<TFieldCase> fields = {
      {Column("name", "char", 20), Text("Müller café"), "Müller café"},
      {Column("amount", "numeric", 10, 2), Num(1234.56), "1234.56"},
      {Column("born", "date"), Text("2024-03-05"), "2024-03-05"},
      {Column("ok", "logical"), Int(1), "T"},
      {Column("note", "memo"), Text("long text ä"), "long text ä"},
  };
  // Only dBase V gets a float field. Clients show it differently: dbfread is expected to give
  // "0.125", while ogrinfo gives "0.1250" with the four declared decimals.
  if (format == dfdBaseV) {
    fields.push_back({Column("ratio", "float", 12, 4), Num(0.125), "0.125"});
  }
  if (format == dfVisualFoxPro) {
    // Visual FoxPro tables are written with the Cyrillic code page (see WriteTable), so the name
    // and memo switch to Cyrillic text that page can hold. The other variants keep the Latin text
    // for their Latin-1 page.
    fields[0] = {Column("name", "char", 20), Text("Привет мир"), "Привет мир"};
    fields[4] = {Column("note", "memo"), Text("длинный текст ё"), "длинный текст ё"};
    // The counter gets no value. The first record is expected to read as 1, and the second,
    // all-null record as 2 rather than NULL (checked in DbfPackageReadsOurTables).
    fields.push_back({Column("id", "autoinc"), TVirtualValue(), "1"});
    fields.push_back({Column("cnt", "integer"), Int(-42), "-42"});
    fields.push_back({Column("dbl", "double"), Num(-2.5), "-2.5"});
    fields.push_back(
        {Column("ts", "datetime"), Text("2024-03-05 10:20:30"), "2024-03-05 10:20:30"});
    // Currency keeps four decimals, so 12.3456 must come back with every digit.
    fields.push_back({Column("cur", "currency"), Num(12.3456), "12.3456"});
  }
  return fields;
}

// Writes a table with one record of values and one of nulls.
std::string WriteTable(const TTempFolder& folder, TDBFFormat format,
                       const std::vector<TFieldCase>& fields) {
  std::vector<TColumnInfo> columns;
  TVirtualValues values, nulls;
  // Columns, the values record and the nulls record are built in the same order, so value i always
  // lands in column i.
  for (const TFieldCase& field : fields) {
    columns.push_back(field.column);
    values.push_back(field.value);
    nulls.push_back(TVirtualValue());
  }
  // The code page must hold the sample text: Cyrillic for Visual FoxPro, Windows Latin-1 for the
  // rest.
  TDBFCodePage codePage = format == dfVisualFoxPro ? dpCyrillicANSI : dpWindowsANSILatin1;
  auto table = CreateTable(format, folder.Path(), "t", columns, codePage);
  // The lists are resized to the field count the table reports. If the table has more fields than
  // the columns given, the extra fields get empty values. Fewer would cut the list.
  values.resize(table->GetFieldCount());
  nulls.resize(table->GetFieldCount());
  table->InsertRecord(values);
  table->InsertRecord(nulls);
  // The table is closed before any client opens the file. FileName is still read after the close.
  table->Close();
  return table->FileName();
}

// Client readers return fields keyed by upper-case names, so lookups upper-case the column name.
std::string FieldName(const TFieldCase& field) {
  return UpperCase(field.column.Name);
}

struct TClientCase {
  TDBFFormat format;
  // When false, the NOTE value is skipped in both records, because the client misreads that
  // variant's memo file.
  bool memoReadable;  // the client reads this variant's memo layout
};

class DbfreadReadsOurTables : public ::testing::TestWithParam<TClientCase> {};

TEST_P(DbfreadReadsOurTables, WithTheSameValues) {
  if (!HasPythonModule("dbfread")) GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  TDBFFormat format = GetParam().format;
  TTempFolder folder;
  std::vector<TFieldCase> fields = FieldsOf(format);
  // dbfread takes a HiPer-Six memo reference for a number and stops reading.
  if (format == dfHiPerSix) fields.erase(fields.begin() + 4);
  // Returns one map per record from field name to the text dbfread showed.
  TRecordTexts records = ReadWithDbfread(WriteTable(folder, format, fields));
  ASSERT_EQ(records.size(), 2u);
  for (const TFieldCase& field : fields) {
    std::string name = FieldName(field);
    if (name == "NOTE" && !GetParam().memoReadable) continue;
    EXPECT_EQ(records[0][name], field.written) << name;
  }
  // The null record is checked only on the numeric, date and logical fields, plus the memo when it
  // is readable. The name field's null is not compared.
  for (const char* name : {"AMOUNT", "BORN", "OK"}) EXPECT_EQ(records[1][name], "NULL") << name;
  if (GetParam().memoReadable) {
    EXPECT_EQ(records[1]["NOTE"], "NULL");
  }
}

// dbfread reads dBase IV and Clipper memo files as 512-byte blocks with a
// length that excludes the block header, which is not their layout, so
// their memo values are compared by our own tests only.
INSTANTIATE_TEST_SUITE_P(
    Variants, DbfreadReadsOurTables,
    ::testing::Values(TClientCase{dfdBaseIII, true}, TClientCase{dfdBaseV, false},
                      TClientCase{dfFoxPro2, true}, TClientCase{dfVisualFoxPro, true},
                      TClientCase{dfClipper, false}, TClientCase{dfHiPerSix, false}));

TEST(DBFInteropTest, DbfPackageReadsOurTables) {
  if (!HasPythonModule("dbf")) GTEST_SKIP() << "the dbf package is not installed (python3-dbf)";
  // The dbf package knows dBase III, FoxPro 2 (by its version bytes 0x03
  // and 0xF5) and Visual FoxPro among our variants.
  for (TDBFFormat format : {dfdBaseIII, dfFoxPro2, dfVisualFoxPro}) {
    // The loop runs three variants in one test, so the trace labels each failure with its format.
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    std::vector<TFieldCase> fields = FieldsOf(format);
    TRecordTexts records = ReadWithPythonDbf(WriteTable(folder, format, fields));
    ASSERT_EQ(records.size(), 2u);
    for (const TFieldCase& field : fields) {
      EXPECT_EQ(records[0][FieldName(field)], field.written) << FieldName(field);
    }
    for (const char* name : {"AMOUNT", "BORN", "OK"}) EXPECT_EQ(records[1][name], "NULL");
    if (format == dfVisualFoxPro) {
      // Null flags: every nullable field reads as null, the counter does not.
      for (const char* name : {"NAME", "NOTE", "CNT", "DBL", "TS"}) {
        EXPECT_EQ(records[1][name], "NULL") << name;
      }
      // The counter advanced to 2 on the second insert even though its value was null.
      EXPECT_EQ(records[1]["ID"], "2");
    }
  }
}

// Numbers keep every digit and the declared decimals, so other programs
// read the values written, not neighbours of them.
TEST(DBFInteropTest, NumbersReadBackExactlyInOtherPrograms) {
  // Each case names the exact text the client must show. The nearest double to 2.675 lies just
  // below it, so "2.68" shows the writer rounds the decimal value, not the binary one. The tiny
  // value, stored as 0.00000010, is expected back as Python shows the float: "1e-07".
  const std::vector<TFieldCase> fields = {
      {Column("big", "numeric", 20, 0), Int(123456789012345678), "123456789012345678"},
      {Column("bigtext", "numeric", 20, 0), Text("-123456789012345678"), "-123456789012345678"},
      {Column("money", "numeric", 10, 2), Num(3.1), "3.1"},
      {Column("round", "numeric", 10, 2), Num(2.675), "2.68"},
      {Column("whole", "numeric", 20, 0), Num(1e15), "1000000000000000"},
      {Column("tiny", "numeric", 12, 8), Num(0.0000001), "1e-07"},
  };
  // Pairs a Python module name with the reader that runs it, so one loop serves both clients.
  struct TClient {
    const char* module;
    TRecordTexts (*read)(const std::string& tableFile);
  };
  // Counts the clients that actually ran, so the test is skipped only when neither is installed.
  int clients = 0;
  for (TClient client : {TClient{"dbfread", ReadWithDbfread}, TClient{"dbf", ReadWithPythonDbf}}) {
    SCOPED_TRACE(client.module);
    if (!HasPythonModule(client.module)) continue;
    ++clients;
    TTempFolder folder;
    TRecordTexts records = client.read(WriteTable(folder, dfdBaseIII, fields));
    ASSERT_EQ(records.size(), 2u);
    for (const TFieldCase& field : fields) {
      EXPECT_EQ(records[0][FieldName(field)], field.written) << FieldName(field);
      EXPECT_EQ(records[1][FieldName(field)], "NULL") << FieldName(field);
    }
  }
  if (clients == 0) GTEST_SKIP() << "neither dbfread nor the dbf package is installed";
}

TEST(DBFInteropTest, OgrinfoReadsOurTables) {
  int status = 0;
  // RunCommand sets status to the command's exit code. Any nonzero code means ogrinfo could not
  // run.
  RunCommand("ogrinfo --version >/dev/null 2>&1", status);
  if (status != 0) GTEST_SKIP() << "ogrinfo is not installed (gdal-bin)";
  for (TDBFFormat format :
       {dfdBaseIII, dfdBaseV, dfFoxPro2, dfVisualFoxPro, dfClipper, dfHiPerSix}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    std::vector<TFieldCase> fields = FieldsOf(format);
    std::string file = WriteTable(folder, format, fields);
    TRecordTexts records = ReadWithOgrinfo(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["NAME"], fields[0].written);
    EXPECT_EQ(records[0]["AMOUNT"], "1234.56");
    // ogrinfo shows dates with slashes and nulls as "(null)", unlike the Python clients. The memo
    // is not checked here.
    EXPECT_EQ(records[0]["BORN"], "2024/03/05");
    EXPECT_EQ(records[0]["OK"], "T");
    if (format == dfdBaseV) {
      EXPECT_EQ(records[0]["RATIO"], "0.1250");
    }
    EXPECT_EQ(records[1]["AMOUNT"], "(null)");
  }
}

// --- the other way round ---

constexpr const char* kDbfWriteScript = R"(
import sys, datetime, decimal, dbf
folder = sys.argv[1]
common = 'name C(20) {n}; amount N(10,2) {n}; born D {n}; ok L {n}; note M {n}'
for kind, page in (('db3', 'cp1252'), ('fp', 'cp1252'), ('vfp', 'cp1251')):
    spec = common.format(n='NULL' if kind == 'vfp' else '')
    if kind == 'vfp':
        spec += '; cnt I NULL; dbl B NULL; ts T NULL; cur Y NULL'
    table = dbf.Table(folder + '/py_' + kind + '.dbf', spec, dbf_type=kind, codepage=page)
    table.open(dbf.READ_WRITE)
    name = 'Привет мир' if kind == 'vfp' else 'Müller café'
    row = [name, 1234.56, datetime.date(2024, 3, 5), True, 'memo ' + name]
    if kind == 'vfp':
        row += [-42, -2.5, datetime.datetime(2024, 3, 5, 10, 20, 30), decimal.Decimal('12.3456')]
        table.append(tuple(row))
        table.append(tuple([dbf.Null] * len(row)))
    else:
        table.append(tuple(row))
        table.append()
    table.close()
)";

// Reads every record of the table as texts, detecting the format.
std::vector<std::vector<std::string>> ReadAll(const std::string& folder, const std::string& name) {
  // dfAuto makes the detector take the format from the file itself, so tables from other programs
  // need no format given.
  TDBFFormat format = DetectDBFFormat(folder + "/" + name, dfAuto);
  auto table = OpenTable(format, folder, name);
  std::vector<std::vector<std::string>> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    // A record that cannot be read ends the listing early. The row count checks that follow then
    // fail.
    if (!table->ReadRecord()) break;
    rows.push_back(RecordTexts(*table));
  }
  return rows;
}

TEST(DBFInteropTest, WeReadTablesOfTheDbfPackage) {
  if (!HasPythonModule("dbf")) GTEST_SKIP() << "the dbf package is not installed (python3-dbf)";
  TTempFolder folder;
  // The script is written to the temp folder and run with the folder as its argument. Both paths
  // are single-quoted for the shell.
  std::string script = folder.Write("write.py", kDbfWriteScript);
  int status = 0;
  std::string output =
      RunCommand("/usr/bin/python3 '" + script + "' '" + folder.Path() + "' 2>&1", status);
  ASSERT_EQ(status, 0) << output;

  // Expected texts of the first record of the dBase III and FoxPro tables. The logical field reads
  // as "True".
  std::vector<std::string> values = {"Müller café", "1234.56", "2024-03-05", "True",
                                     "memo Müller café"};
  for (const char* name : {"py_db3.dbf", "py_fp.dbf"}) {
    SCOPED_TRACE(name);
    auto rows = ReadAll(folder.Path(), name);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], values);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"NULL", "NULL", "NULL", "NULL", "NULL"}));
  }
  // Detection is checked only for the FoxPro and Visual FoxPro files, the two that the dbf package
  // writes as different variants.
  EXPECT_EQ(DetectDBFFormat(folder.File("py_fp.dbf"), dfAuto), dfFoxPro2);
  EXPECT_EQ(DetectDBFFormat(folder.File("py_vfp.dbf"), dfAuto), dfVisualFoxPro);
  auto rows = ReadAll(folder.Path(), "py_vfp.dbf");
  ASSERT_EQ(rows.size(), 2u);
  // The Visual FoxPro table also lists its _NullFlags field last. It is dropped so the nine data
  // fields can be compared.
  rows[0].pop_back();  // _NullFlags
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Привет мир", "1234.56", "2024-03-05", "True",
                                               "memo Привет мир", "-42", "-2.5",
                                               "2024-03-05 10:20:30", "12.3456"}));
  rows[1].pop_back();
  // The record appended with dbf.Null in every field must read as nine NULLs.
  EXPECT_EQ(rows[1], std::vector<std::string>(9, "NULL"));
}

TEST(DBFInteropTest, WeReadTablesOfOgr2ogr) {
  int status = 0;
  RunCommand("ogr2ogr --version >/dev/null 2>&1", status);
  if (status != 0) GTEST_SKIP() << "ogr2ogr is not installed (gdal-bin)";
  TTempFolder folder;
  // The second CSV row has empty cells only, so it must come back as a record of NULLs.
  std::string csv = folder.Write("in.csv",
                                 "name,amount,born,count\n"
                                 "Müller café,1234.56,2024-03-05,7\n"
                                 ",,,\n");
  std::string out = folder.File("ogr.dbf");
  std::string output =
      RunCommand("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1252 -oo AUTODETECT_TYPE=YES '" +
                     out + "' '" + csv + "' 2>&1",
                 status);
  ASSERT_EQ(status, 0) << output;
  auto rows = ReadAll(folder.Path(), "ogr.dbf");
  ASSERT_EQ(rows.size(), 2u);
  // The integer count column reads back as "7" with no decimals.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Müller café", "1234.56", "2024-03-05", "7"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"NULL", "NULL", "NULL", "NULL"}));
}

}  // namespace
}  // namespace tabulith::dbf::test
