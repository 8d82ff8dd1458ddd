// Hard values through every field type of every variant: each is inserted
// through SQL, read back by our own SELECT after the folder is opened again,
// and read from the files by the outside readers (dbfread, the dbf package,
// GDAL's ogrinfo) that know the variant. Values a field cannot hold are
// refused and leave nothing behind. One table per variant and field; one
// record per accepted value, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UDBFFileClass.h"
#include "UStringUtil.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::TRecordTexts;
using tabulith::test::TTempFolder;

// Expectation markers.
const std::string kSame = "<as SELECT>";   // the reader shows what our SELECT shows
const std::string kRefused = "<refused>";  // the INSERT must fail
// Visual FoxPro marks NULL in its null flags, which the dbf package reads;
// the other variants have no NULL text, a blank field is empty text.
const std::string kTextNull = "<NULL with null flags, else empty>";
// Empty text stays empty text where null flags tell it from NULL; elsewhere
// a blank field reads as NULL.
const std::string kEmptyText = "<empty with null flags, else NULL>";

struct TValueCase {
  std::string label;
  TVariant value;
  std::string ours;  // our SELECT after reopening, or kRefused
  std::string dbfread = kSame;
  std::string dbf = kSame;
  std::string ogr = kSame;
};

struct TFieldCase {
  std::string name;  // part of the test name
  std::string sqlType;
  std::vector<TDBFFormat> variants;
  TDBFCodePage codePage;
  std::vector<TValueCase> values;
  bool memo = false;  // the values live in the memo file
  // Readers left out for the field in some variants (none given: all),
  // each for a reason of the reader's own.
  struct TSkip {
    std::string reader;
    std::vector<TDBFFormat> variants;
    std::string reason;
  };
  std::vector<TSkip> skips = {};
};

TVariant S(const std::string& text) {
  return TVariant::FromString(text);
}
TVariant F(double value) {
  return TVariant::FromFloat(value);
}
TVariant I(std::int64_t value) {
  return TVariant::FromInt(value);
}
TVariant B(const std::string& bytes) {
  return TVariant::FromBytes(bytes);
}
const TVariant kNull = TVariant::Null();

const std::vector<TDBFFormat> kAll = {dfdBaseIII, dfdBaseIV,      dfdBaseV,   dfdBaseVII, dfClipper,
                                      dfFoxPro2,  dfVisualFoxPro, dfHiPerSix, dfCodebase};
const std::vector<TDBFFormat> kWithFloat = {dfdBaseIV, dfdBaseV,       dfdBaseVII,
                                            dfFoxPro2, dfVisualFoxPro, dfCodebase};

// n bytes of text that repeats a short pattern, so that a shifted or cut
// value shows.
std::string Pattern(std::size_t n, const std::string& unit = "0123456789abcdefghij") {
  std::string text;
  while (text.size() < n) text += unit;
  text.resize(n);
  return text;
}

// n bytes that no text conversion leaves alone (NULs, 0x1A, CR LF, high
// bytes), as inserted and as SELECT shows them.
std::string RawBytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 37 + 26) % 256);
  return bytes;
}
TValueCase BytesCase(const std::string& label, std::size_t n) {
  std::string bytes = RawBytes(n);
  // The readers show bytes as bare hex.
  return {label, B(bytes), "x'" + Hex(bytes) + "'", Hex(bytes), Hex(bytes), kSame};
}

std::vector<TFieldCase> FieldCases() {
  std::vector<TFieldCase> cases;
  cases.push_back({"char10",
                   "char(10)",
                   kAll,
                   dpWindowsANSILatin1,
                   {
                       {"plain", S("abc"), "abc"},
                       {"full width", S("abcdefghij"), "abcdefghij"},
                       {"cut to the width", S("abcdefghijk"), "abcdefghij"},
                       {"trailing blanks", S("ab  "), "ab"},
                       // GDAL trims text on both sides.
                       {"leading blanks", S("  ab"), "  ab", kSame, kSame, "ab"},
                       {"latin-1 letters", S("Müller ßé"), "Müller ßé"},
                       // dBase text has no NULL: a blank field is empty text
                       // for the Python readers and unset for GDAL.
                       {"NULL", kNull, "NULL", "", kTextNull, "(null)"},
                       {"empty", S(""), kEmptyText, "", "", "(null)"},
                   }});
  cases.push_back({"char10_cp1251",
                   "char(10)",
                   kAll,
                   dpCyrillicANSI,
                   {
                       {"cyrillic", S("Привет ёЁ"), "Привет ёЁ"},
                       {"cyrillic cut to the width", S("абвгдежзийк"), "абвгдежзий"},
                   }});
  cases.push_back({"numeric10_2",
                   "numeric(10,2)",
                   kAll,
                   dpWindowsANSILatin1,
                   {
                       // Python shows floats with a point, GDAL with the
                       // field's decimals.
                       {"short decimals", F(3.1), "3.1", kSame, kSame, "3.10"},
                       {"half away from zero", F(2.675), "2.68"},
                       {"negative half away from zero", F(-2.675), "-2.68"},
                       {"text half away from zero", S("0.125"), "0.13"},
                       {"negative zero", F(-0.0), "0", "0.0", "0.0", "0.00"},
                       {"full width", S("-999999.99"), "-999999.99"},
                       {"one digit too wide", S("10000000.00"), kRefused},
                       {"rounds past the width", S("9999999.995"), kRefused},
                       {"exponent text", S("1.5e3"), "1500", "1500.0", "1500.0", "1500.00"},
                       {"text that is no number", S("12abc"), kRefused},
                       {"NULL", kNull, "NULL", kSame, kSame, "(null)"},
                   }});
  cases.push_back({"numeric5_0",
                   "numeric(5,0)",
                   kAll,
                   dpWindowsANSILatin1,
                   {
                       {"half rounds up", F(2.5), "3"},
                       {"negative half rounds down", F(-2.5), "-3"},
                       {"full width", I(99999), "99999"},
                       {"negative full width", I(-9999), "-9999"},
                       {"too wide", I(100000), kRefused},
                       {"negative too wide", I(-10000), kRefused},
                   }});
  cases.push_back({"numeric20_0",
                   "numeric(20,0)",
                   kAll,
                   dpWindowsANSILatin1,
                   {
                       // GDAL reads a field this wide as a double.
                       {"18 digits", I(123456789012345678), "123456789012345678", kSame, kSame,
                        "123456789012345680"},
                       {"18 digits negative", I(-123456789012345678), "-123456789012345678", kSame,
                        kSame, "-123456789012345680"},
                       {"18 nines as text", S("999999999999999999"), "999999999999999999", kSame,
                        kSame, "1000000000000000000"},
                       {"19 digits", I(9223372036854775807), "9223372036854775807", kSame, kSame,
                        "9223372036854775808"},
                   }});
  cases.push_back({"float12_3",
                   "float(12,3)",
                   kWithFloat,
                   dpWindowsANSILatin1,
                   {
                       {"plain", F(-1.125), "-1.125"},
                       {"half away from zero", S("0.0005"), "0.001", kSame, kSame, "0.001"},
                       {"too wide", S("123456789.5"), kRefused},
                       {"NULL", kNull, "NULL", kSame, kSame, "(null)"},
                   }});
  cases.push_back({"date",
                   "date",
                   kAll,
                   dpWindowsANSILatin1,
                   {
                       // GDAL writes dates with slashes.
                       {"leap day", S("2024-02-29"), "2024-02-29", kSame, kSame, "2024/02/29"},
                       {"first day", S("0001-01-01"), "0001-01-01", kSame, kSame, "0001/01/01"},
                       {"last day", S("9999-12-31"), "9999-12-31", kSame, kSame, "9999/12/31"},
                       {"day zero of the date numbers", S("1899-12-30"), "1899-12-30", kSame, kSame,
                        "1899/12/30"},
                       {"no leap day", S("2023-02-29"), kRefused},
                       {"month 13", S("2024-13-01"), kRefused},
                       {"day 0", S("2024-01-00"), kRefused},
                       {"not a date", S("yesterday"), kRefused},
                       {"NULL", kNull, "NULL", kSame, kSame, ""},
                   }});
  cases.push_back({"logical",
                   "logical",
                   kAll,
                   dpWindowsANSILatin1,
                   {
                       {"true", I(1), "1", "T", "T", "T"},
                       {"false", I(0), "0", "F", "F", "F"},
                       {"NULL", kNull, "NULL", kSame, kSame, "(null)"},
                   }});
  cases.push_back(
      {"memo",
       "memo",
       kAll,
       dpWindowsANSILatin1,
       {
           {"short", S("a"), "a"},
           {"511 bytes", S(Pattern(511)), Pattern(511)},
           {"512 bytes", S(Pattern(512)), Pattern(512)},
           {"513 bytes", S(Pattern(513)), Pattern(513)},
           {"5000 bytes", S(Pattern(5000)), Pattern(5000)},
           {"latin-1 letters", S("Müller ßé"), "Müller ßé"},
           // The reader scripts show line breaks escaped.
           {"line breaks", S("one\r\ntwo"), "one\r\ntwo", "one\\r\\ntwo", "one\\r\\ntwo"},
           // The dbf package shows a memo without a value as
           // empty text.
           {"NULL", kNull, "NULL", kSame, kTextNull},
       },
       true});
  cases.push_back({"memo_cp1251",
                   "memo",
                   kAll,
                   dpCyrillicANSI,
                   {
                       {"cyrillic", S("Привет ёЁ"), "Привет ёЁ"},
                   },
                   true});
  // Memo-file fields that hold bytes.
  const std::vector<TValueCase> binaryValues = {
      BytesCase("1 byte", 1),
      BytesCase("511 bytes", 511),
      BytesCase("512 bytes", 512),
      BytesCase("513 bytes", 513),
      BytesCase("5000 bytes", 5000),
      {"NULL", kNull, "NULL"},
      {"text kept as its bytes", S("ü\r\n"), "x'c3bc0d0a'", "c3bc0d0a", "c3bc0d0a"},
      {"a number is no binary value", I(5), kRefused},
  };
  // dbfread takes the length in a dBase IV memo block for the data alone,
  // where it counts the 8-byte block header too, and hands back 8 bytes of
  // the padding after the value; the reader script cuts them off text, but
  // not off bytes.
  const TFieldCase::TSkip dbfreadDBaseMemoBytes = {
      "dbfread", {dfdBaseV}, "reads 8 bytes too many from a dBase IV memo block"};
  // The dbf package fails on Visual FoxPro general and picture values
  // ("string argument without an encoding").
  const TFieldCase::TSkip dbfGeneral = {
      "dbf", {dfVisualFoxPro}, "cannot decode Visual FoxPro general and picture values"};
  // dbfread knows no W field; it takes Visual FoxPro's double B for a
  // dBase binary memo and asks for a memo file.
  const TFieldCase::TSkip dbfreadVfpBinary = {
      "dbfread", {dfVisualFoxPro}, "knows neither W fields nor Visual FoxPro's B double"};
  const TFieldCase::TSkip dbfBlob = {"dbf", {dfVisualFoxPro}, "does not open tables with W fields"};
  cases.push_back({"general",
                   "general",
                   {dfdBaseV, dfdBaseVII, dfFoxPro2, dfVisualFoxPro, dfCodebase},
                   dpWindowsANSILatin1,
                   binaryValues,
                   true,
                   {dbfreadDBaseMemoBytes, dbfGeneral}});
  cases.push_back({"binary",
                   "binary",
                   {dfdBaseV, dfdBaseVII, dfVisualFoxPro},
                   dpWindowsANSILatin1,
                   binaryValues,
                   true,
                   {dbfreadDBaseMemoBytes, dbfreadVfpBinary, dbfBlob}});
  cases.push_back({"picture",
                   "picture",
                   {dfFoxPro2, dfVisualFoxPro, dfCodebase},
                   dpWindowsANSILatin1,
                   binaryValues,
                   true,
                   {dbfGeneral}});
  cases.push_back({"blob",
                   "blob",
                   {dfVisualFoxPro},
                   dpWindowsANSILatin1,
                   binaryValues,
                   true,
                   {dbfreadVfpBinary, dbfBlob}});
  // GDAL reads Visual FoxPro's binary numbers and date-times, and its
  // varchar and varbinary fields with their length byte, as plain text.
  const TFieldCase::TSkip ogrVfpBinary = {
      "ogrinfo", {dfVisualFoxPro}, "reads Visual FoxPro's own field types as plain text"};

  cases.push_back({"integer",
                   "integer",
                   {dfdBaseVII, dfVisualFoxPro},
                   dpWindowsANSILatin1,
                   {
                       {"zero", I(0), "0"},
                       {"minus one", I(-1), "-1"},
                       {"largest", I(2147483647), "2147483647"},
                       {"smallest but one", I(-2147483647), "-2147483647"},
                       {"one past the largest", I(2147483648), kRefused},
                       {"half rounds up", F(2.5), "3"},
                       {"negative half rounds down", F(-2.5), "-3"},
                       {"text", S(" 77 "), "77"},
                       {"text that is no number", S("12abc"), kRefused},
                       // dbfread does not read null flags: it shows the 0
                       // stored under them.
                       {"NULL", kNull, "NULL", "0"},
                   },
                   false,
                   {ogrVfpBinary}});
  cases.push_back({"double",
                   "double",
                   {dfdBaseVII, dfVisualFoxPro},
                   dpWindowsANSILatin1,
                   {
                       // Python shows floats its own way; the dbf package
                       // also shows the sign of the zero the file keeps,
                       // which SQL drops.
                       {"zero", F(0), "0", kSame, "0.0"},
                       {"negative zero", F(-0.0), "0", kSame, "-0.0"},
                       {"a tenth", F(0.1), "0.1"},
                       {"17 digits", F(123456789.12345679), "123456789.12345679"},
                       {"largest", F(1.7976931348623157e308), "1.7976931348623157E308", kSame,
                        "1.7976931348623157e+308"},
                       {"smallest normal", F(-2.2250738585072014e-308), "-2.2250738585072014E-308",
                        kSame, "-2.2250738585072014e-308"},
                       {"text", S("-2.5e-3"), "-0.0025"},
                       {"text that is no number", S("12abc"), kRefused},
                       {"bytes", B(std::string("\x00\x01", 2)), kRefused},
                       {"NULL", kNull, "NULL"},
                   },
                   false,
                   {dbfreadVfpBinary, ogrVfpBinary}});
  cases.push_back(
      {"datetime",
       "datetime",
       {dfdBaseVII, dfVisualFoxPro},
       dpWindowsANSILatin1,
       {
           // The reader scripts show microseconds, and Python
           // writes the year 1 as "1".
           {"whole seconds", S("2024-03-05 10:20:30"), "2024-03-05 10:20:30"},
           {"milliseconds", S("2024-03-05 10:20:30.123"), "2024-03-05 10:20:30.123",
            "2024-03-05 10:20:30.123000", "2024-03-05 10:20:30.123000"},
           {"date alone", S("2024-02-29"), "2024-02-29 00:00:00"},
           {"first moment", S("0001-01-01 00:00:00"), "0001-01-01 00:00:00", "1-01-01 00:00:00",
            "1-01-01 00:00:00"},
           {"last moment", S("9999-12-31 23:59:59.999"), "9999-12-31 23:59:59.999",
            "9999-12-31 23:59:59.999000", "9999-12-31 23:59:59.999000"},
           {"day zero of the date numbers", S("1899-12-30 00:00:00"), "1899-12-30 00:00:00"},
           {"no leap day", S("2023-02-29 10:00:00"), kRefused},
           {"hour 24", S("2024-03-05 24:00:00"), kRefused},
           {"minute 60", S("2024-03-05 10:60:00"), kRefused},
           {"NULL", kNull, "NULL"},
       },
       false,
       {ogrVfpBinary}});
  cases.push_back({"currency",
                   "currency",
                   {dfVisualFoxPro},
                   dpWindowsANSILatin1,
                   {
                       {"four decimals", S("12.3456"), "12.3456"},
                       {"half away from zero", S("0.00005"), "0.0001"},
                       {"negative half away from zero", S("-0.00005"), "-0.0001"},
                       // The dbf package shows currency with its four
                       // decimals.
                       {"a tenth from a double", F(0.1), "0.1", kSame, "0.1000"},
                       {"13 digits", S("123456789.1234"), "123456789.1234"},
                       {"too large", S("1e20"), kRefused},
                       {"text that is no number", S("12abc"), kRefused},
                       // dbfread shows the 0 stored under the null flag.
                       {"NULL", kNull, "NULL", "0"},
                   },
                   false,
                   {ogrVfpBinary}});
  cases.push_back({"varchar10",
                   "varchar(10)",
                   {dfVisualFoxPro},
                   dpWindowsANSILatin1,
                   {
                       {"trailing blank kept", S("ab "), "ab "},
                       {"full width", S("abcdefghij"), "abcdefghij"},
                       {"cut to the width", S("abcdefghijk"), "abcdefghij"},
                       {"latin-1 letters", S("Müller ßé"), "Müller ßé"},
                       {"empty", S(""), ""},
                       {"NULL", kNull, "NULL"},
                   },
                   false,
                   {{"dbfread", {}, "shows the stored length byte as text"},
                    {"dbf", {}, "knows no V field"},
                    ogrVfpBinary}});
  cases.push_back(
      {"varbinary10",
       "varbinary(10)",
       {dfVisualFoxPro},
       dpWindowsANSILatin1,
       {
           BytesCase("2 bytes", 2),
           BytesCase("full width", 10),
           {"cut to the width", B(RawBytes(11)), "x'" + Hex(RawBytes(10)) + "'", Hex(RawBytes(10)),
            Hex(RawBytes(10))},
           {"empty", B(""), "x''", "", ""},
           {"NULL", kNull, "NULL"},
       },
       false,
       {{"dbfread", {}, "knows no Q field"}, {"dbf", {}, "knows no Q field"}, ogrVfpBinary}});
  return cases;
}

struct TFidelityCase {
  TDBFFormat format;
  std::size_t field;  // index into FieldCases()
};

const std::vector<TFieldCase>& AllFieldCases() {
  static const std::vector<TFieldCase> cases = FieldCases();
  return cases;
}

void PrintTo(const TFidelityCase& c, std::ostream* out) {
  *out << DBFFormatName(c.format) << " " << AllFieldCases()[c.field].sqlType;
}

std::vector<TFidelityCase> AllCases() {
  std::vector<TFidelityCase> cases;
  for (std::size_t i = 0; i < AllFieldCases().size(); ++i) {
    for (TDBFFormat format : AllFieldCases()[i].variants) cases.push_back({format, i});
  }
  return cases;
}

struct TReader {
  std::string name;
  std::string TValueCase::*expected;
  std::function<bool()> available;
  std::function<TRecordTexts(const std::string&)> read;
  std::vector<TDBFFormat> variants;      // the variants the reader can open
  std::vector<TDBFFormat> memoVariants;  // those whose memo files it reads
};

std::vector<TReader> Readers() {
  return {
      // dbfread knows only 32-byte field descriptors, so no dBase VII.
      // It takes a HiPer-Six memo reference (binary) for a block number.
      {"dbfread",
       &TValueCase::dbfread,
       [] { return HasPythonModule("dbfread"); },
       tabulith::test::ReadWithDbfread,
       {dfdBaseIII, dfdBaseIV, dfdBaseV, dfClipper, dfFoxPro2, dfVisualFoxPro, dfHiPerSix,
        dfCodebase},
       {dfdBaseIII, dfdBaseIV, dfdBaseV, dfClipper, dfFoxPro2, dfVisualFoxPro, dfCodebase}},
      // The dbf package opens dBase III and IV version bytes and Visual
      // FoxPro; it refuses Clipper's 0x0B, FoxPro 2's 0x75, HiPer-Six and
      // dBase VII ("Unknown dbf type"), and dBase IV tables with a memo
      // file ("not supported").
      {"dbf",
       &TValueCase::dbf,
       [] { return HasPythonModule("dbf"); },
       tabulith::test::ReadWithPythonDbf,
       {dfdBaseIII, dfdBaseIV, dfdBaseV, dfVisualFoxPro},
       {dfdBaseIII, dfVisualFoxPro}},
      // GDAL reads no dBase VII descriptors (it finds no fields) and no memo
      // files.
      {"ogrinfo",
       &TValueCase::ogr,
       tabulith::test::HasOgrinfo,
       tabulith::test::ReadWithOgrinfo,
       {dfdBaseIII, dfdBaseIV, dfdBaseV, dfClipper, dfFoxPro2, dfVisualFoxPro, dfHiPerSix,
        dfCodebase},
       {}},
  };
}

bool ReadsVariant(const TReader& reader, TDBFFormat format, bool memo) {
  const std::vector<TDBFFormat>& variants = memo ? reader.memoVariants : reader.variants;
  return std::find(variants.begin(), variants.end(), format) != variants.end();
}

class ValueFidelityTest : public ::testing::TestWithParam<TFidelityCase> {
 protected:
  void Connect(TDBFCodePage codePage) {
    connection.SetDatabase(folder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(GetParam().format);
    connection.SetCodePage(codePage);
    connection.Connect();
  }

  bool Skipped(const TFieldCase& field, const std::string& reader) const {
    for (const TFieldCase::TSkip& skip : field.skips) {
      bool variant = skip.variants.empty() || std::find(skip.variants.begin(), skip.variants.end(),
                                                        GetParam().format) != skip.variants.end();
      if (skip.reader == reader && variant) return true;
    }
    return false;
  }
  // The text a marker stands for in this variant.
  std::string Resolved(const std::string& expected) const {
    bool nullFlags = GetParam().format == dfVisualFoxPro;
    if (expected == kTextNull) return nullFlags ? "NULL" : "";
    if (expected == kEmptyText) return nullFlags ? "" : "NULL";
    return expected;
  }

  TTempFolder folder;
  TDBFConnection connection;
};

TEST_P(ValueFidelityTest, ValuesReadBackAsWritten) {
  const TFieldCase& field = AllFieldCases()[GetParam().field];
  Connect(field.codePage);
  // K is wide enough for GDAL, which does not open FoxPro tables (their
  // header padded with 264 bytes) whose records are shorter than 10 bytes.
  ExecSql(connection, "create table T (K numeric(10,0), V " + field.sqlType + ")");
  std::vector<const TValueCase*> stored;
  for (const TValueCase& value : field.values) {
    SCOPED_TRACE(value.label);
    int k = static_cast<int>(stored.size()) + 1;
    std::string error =
        SqlErrorOf(connection, "insert into T (K, V) values (?, ?)", {I(k), value.value});
    if (value.ours == kRefused) {
      EXPECT_NE(error.find("Invalid data for the field \"V\""), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(error, "no error");
    stored.push_back(&value);
  }
  connection.Disconnect();
  Connect(field.codePage);
  TRows rows = QuerySql(connection, "select K, V from T order by K");
  ASSERT_EQ(rows.size(), stored.size()) << "a refused value left a record behind";
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(stored[i]->label);
    EXPECT_EQ(rows[i][1], Resolved(stored[i]->ours));
  }
  connection.Disconnect();

  const std::string file = folder.File("T.DBF");
  for (const TReader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    if (!ReadsVariant(reader, GetParam().format, field.memo) || Skipped(field, reader.name) ||
        !reader.available()) {
      continue;
    }
    TRecordTexts records = reader.read(file);
    EXPECT_EQ(records.size(), stored.size());
    if (records.size() != stored.size()) continue;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      std::string expected = (*stored[i]).*reader.expected;
      if (expected == kSame) expected = stored[i]->ours;
      expected = Resolved(expected);
      EXPECT_EQ(records[i]["V"], expected)
          << reader.name << " reads \"" << stored[i]->label << "\" differently";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VariantsAndFields, ValueFidelityTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<TFidelityCase>& info) {
                           return DBFFormatName(info.param.format).substr(2) + "_" +
                                  AllFieldCases()[info.param.field].name;
                         });

}  // namespace
}  // namespace tabulith::dbf::test
