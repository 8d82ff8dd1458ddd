#include "UValueUtil.h"

#include <gtest/gtest.h>

#include "UFieldType.h"

namespace tabulith {
namespace {

TEST(ValueUtilTest, MakeParamName) {
  struct Case {
    const char* column;
    const char* param;
  } cases[] = {
      {"items/unit price", "p_items_0"},
      {"order date", "p_order_date_0"},
      {"a.b-c:d\"e\\f?g|h`i~j!k@l#m$n%o^p&q*r(s)t[u]v<w>x'y", "p_a_b_c_d_e_f_g_h_i_j_k_l_m__0"},
      {"line\r\nbreak", "p_linebreak_0"},
      {"a_very_long_column_name_that_goes_on", "p_a_very_long_column_name_th_0"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeParamName(c.column), c.param) << c.column;
}

TEST(ValueUtilTest, ElapsedText) {
  EXPECT_EQ(ElapsedText(true, 3723456), "01:02:03.456");
  EXPECT_EQ(ElapsedText(false, 3723456), "01:02:03");
  EXPECT_EQ(ElapsedText(false, 3723500), "01:02:04");
  EXPECT_EQ(ElapsedText(false, 59600), "00:01:00");
  EXPECT_EQ(ElapsedText(false, 3599600), "01:00:00");
  EXPECT_EQ(ElapsedText(true, 90000000), "25:00:00.000");
  EXPECT_EQ(ElapsedText(true, 0), "00:00:00.000");
}

TEST(ValueUtilTest, RemainingTime) {
  EXPECT_DOUBLE_EQ(RemainingTime(25, 100, 1000), 3000);
  EXPECT_EQ(RemainingTime(0, 100, 1000), 0);
  EXPECT_EQ(RemainingTime(10, 0, 1000), 0);
}

TEST(ValueUtilTest, ExpandDateMacros) {
  TDateTimeParts when{2024, 3, 5, 7, 8, 9, 0};
  EXPECT_EQ(ExpandDateMacros("out_#YYYY##mm#.dbf", when), "out_202403.dbf");
  EXPECT_EQ(ExpandDateMacros("#dd#-#HH##Mi##ss#-#yyyy#", when), "05-070809-2024");
  EXPECT_EQ(ExpandDateMacros("plain.dbf", when), "plain.dbf");
  EXPECT_EQ(ExpandDateMacros("#unknown#", when), "#unknown#");
}

TEST(ValueUtilTest, DatabaseTypeNames) {
  EXPECT_EQ(DbTypeDisplayName("MsSql"), "SQL Server");
  EXPECT_EQ(DbTypeDisplayName("Dbf"), "Dbf");
  EXPECT_EQ(DbTypeOfShortCode("PG"), "Postgres");
  EXPECT_EQ(DbTypeOfShortCode("Dbf"), "Dbf");
  EXPECT_EQ(DbTypeOfShortCode("pg"), "pg");
  EXPECT_EQ(NormalizeDbTypeName("Dbf"), "DBF");
  EXPECT_EQ(NormalizeDbTypeName("Microsoft SQL Server"), "MsSql");
  EXPECT_EQ(NormalizeDbTypeName("PostgreSQL"), "Postgres");
  EXPECT_EQ(NormalizeDbTypeName("Oracle"), "Oracle");
  EXPECT_EQ(QualifiedClassName("Dbf", "LogonOption"), "UDBFLogonOption.TDBFLogonOption");
  EXPECT_TRUE(IsVarcharWithLength("varchar(20)"));
  EXPECT_FALSE(IsVarcharWithLength("varchar"));
  EXPECT_FALSE(IsVarcharWithLength("VARCHAR(20)"));
}

TEST(ValueUtilTest, FieldTypeClasses) {
  using enum TFieldType;
  EXPECT_EQ(static_cast<int>(ftTimeStampOffset), 49);
  EXPECT_EQ(static_cast<int>(ftWideMemo), 39);
  struct Case {
    TFieldType type;
    bool binary, memo, dateTime, number;
  } cases[] = {
      {ftVarBytes, true, false, false, false}, {ftBlob, true, false, false, false},
      {ftGraphic, true, false, false, false},  {ftOraBlob, true, false, false, false},
      {ftMemo, false, true, false, false},     {ftFmtMemo, false, true, false, false},
      {ftOraClob, false, true, false, false},  {ftWideMemo, false, true, false, false},
      {ftDate, false, false, true, false},     {ftTime, false, false, true, false},
      {ftDateTime, false, false, true, false}, {ftTimeStamp, false, false, true, false},
      {ftTimeStampOffset, false, false, true, false},
      {ftSmallint, false, false, false, true}, {ftInteger, false, false, false, true},
      {ftWord, false, false, false, true},     {ftFloat, false, false, false, true},
      {ftCurrency, false, false, false, true}, {ftBCD, false, false, false, true},
      {ftAutoInc, false, false, false, true},  {ftLargeint, false, false, false, true},
      {ftShortint, false, false, false, true}, {ftString, false, false, false, false},
      {ftBytes, false, false, false, false},   {ftFMTBcd, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBinaryFieldType(c.type), c.binary) << FieldTypeName(c.type);
    EXPECT_EQ(IsMemoFieldType(c.type), c.memo) << FieldTypeName(c.type);
    EXPECT_EQ(IsLobFieldType(c.type), c.binary || c.memo) << FieldTypeName(c.type);
    EXPECT_EQ(IsDateTimeFieldType(c.type), c.dateTime) << FieldTypeName(c.type);
    EXPECT_EQ(IsNumberFieldType(c.type), c.number) << FieldTypeName(c.type);
  }
}

}  // namespace
}  // namespace tabulith
