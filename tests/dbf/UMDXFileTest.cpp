// The .MDX production index of dBase IV, V and VII tables: file layout,
// keys, tree maintenance under load, searches, damage.
#include "UMDXFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DBFTestSupport.h"
#include "IndexTestSupport.h"
#include "TestSupport.h"
#include "UDBFFormat.h"
#include "UDBFIndexKey.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;
namespace f = format;
using namespace std::string_literals;

std::uint32_t LE32At(const std::string& bytes, std::size_t at) {
  return f::GetLE32(bytes.data() + at);
}
std::uint16_t LE16At(const std::string& bytes, std::size_t at) {
  return f::GetLE16(bytes.data() + at);
}

std::unique_ptr<TDBFDBase> CreateKeyed(TDBFFormat format, const TTempFolder& folder,
                                       const std::vector<TColumnInfo>& columns,
                                       std::vector<TConstraintInfo> constraints) {
  auto table = TDBFDBase::GetFileClass(format)(folder.Path(), "T");
  TTableMembers members;
  members.Columns = columns;
  members.Constraints = std::move(constraints);
  table->CreateTable(folder.Path(), "T", members);
  return table;
}

TDBFIndexTree& Tree(TDBFDBase& table) {
  auto* tree = dynamic_cast<TDBFIndexTree*>(table.IndexFile());
  if (!tree) throw Exception("the table has no index tree");
  return *tree;
}

TEST(MDXFileTest, DBase7IntegerPrimaryKeyLayout) {
  TTempFolder folder;
  CreateKeyed(dfdBaseVII, folder, {Column("ID", "integer")}, {{ctPrimaryKey, "pk_t", {{0}}}})
      ->Close();
  std::string mdx = ReadWholeFile(folder.File("T.MDX"));
  ASSERT_EQ(mdx.size(), 5120u);
  EXPECT_EQ(mdx[0], 3);
  EXPECT_EQ(std::string(mdx.data() + 4, 2), std::string("T\0", 2));
  EXPECT_EQ(LE16At(mdx, 20), 2);
  EXPECT_EQ(LE16At(mdx, 22), 1024);
  EXPECT_EQ(mdx[24], 1);
  EXPECT_EQ(mdx[25], 48);
  EXPECT_EQ(mdx[26], 43);
  EXPECT_EQ(LE16At(mdx, 28), 1);
  EXPECT_EQ(LE32At(mdx, 32), 10u);
  EXPECT_EQ(mdx[512 + 39], 1);  // the leading entry's ForwardTagMore
  // The tag entry at 512 + 43.
  EXPECT_EQ(LE32At(mdx, 555), 6u);
  EXPECT_EQ(std::string(mdx.data() + 559, 5), "PK_T"s + '\0');
  EXPECT_EQ(mdx[555 + 37], 0x10);
  EXPECT_EQ(mdx[555 + 37 + 4], 2);
  EXPECT_EQ(mdx[555 + 37 + 5], 'I');
  // The tag header at page 6, its empty root at page 8.
  std::size_t h = 6 * 512;
  EXPECT_EQ(LE32At(mdx, h), 8u);
  EXPECT_EQ(LE32At(mdx, h + 4), 2u);
  EXPECT_EQ(mdx[h + 9], 'I');
  EXPECT_EQ(LE16At(mdx, h + 12), 4);
  EXPECT_EQ(LE16At(mdx, h + 14), 126);
  EXPECT_EQ(LE16At(mdx, h + 18), 8);
  EXPECT_EQ(mdx[h + 20], 1);
  EXPECT_EQ(std::string(mdx.data() + h + 24, 3), "ID"s + '\0');
  EXPECT_EQ(LE32At(mdx, h + 248), 8u);
  EXPECT_EQ(LE32At(mdx, h + 252), 8u);
  EXPECT_EQ(mdx.substr(8 * 512), std::string(1024, '\0'));
}

TEST(MDXFileTest, DBase4CharacterTagLayout) {
  TTempFolder folder;
  CreateKeyed(dfdBaseIV, folder, {Column("NAME", "char", 10)}, {{ctPrimaryKey, "", {{0}}}})
      ->Close();
  std::string mdx = ReadWholeFile(folder.File("T.MDX"));
  ASSERT_EQ(mdx.size(), 4096u);  // pages 0-3, tag header at 4, root at 6
  EXPECT_EQ(mdx[0], 2);
  EXPECT_EQ(mdx[26], 32);
  EXPECT_EQ(mdx[512 + 17], 1);
  EXPECT_EQ(LE32At(mdx, 544), 4u);
  EXPECT_EQ(std::string(mdx.data() + 548, 5), "NAME"s + '\0');
  EXPECT_EQ(mdx[544 + 15 + 5], 'C');
  std::size_t h = 4 * 512;
  EXPECT_EQ(LE16At(mdx, h + 12), 10);
  EXPECT_EQ(LE16At(mdx, h + 18), 14);
  EXPECT_EQ(LE16At(mdx, h + 14), 72);
}

TEST(MDXFileTest, FieldsWithoutAKeyTypeAreRefused) {
  TTempFolder folder;
  try {
    CreateKeyed(dfdBaseIV, folder, {Column("AMOUNT", "float", 10, 2)}, {{ctPrimaryKey, "", {{0}}}});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown index type for field type F");
  }
  TTempFolder folder7;
  auto table = CreateKeyed(dfdBaseVII, folder7, {Column("AMOUNT", "float", 10, 2)},
                           {{ctPrimaryKey, "", {{0}}}});
  EXPECT_EQ(table->IndexFile()->GetIndexKeyType(0), 'N');
  EXPECT_EQ(table->IndexFile()->GetIndexKeyLength(0), 12);
}

TEST(MDXFileTest, AscendingKeysSplitByAppending) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfdBaseVII, folder, {Column("ID", "integer")}, {{ctPrimaryKey, "", {{0}}}});
  TDBFIndexFile& index = *table->IndexFile();
  std::string key;
  for (int i = 1; i <= 127; ++i) {
    ASSERT_TRUE(table->GetIndexKeyData(TVirtualValue::Integer(i), 0, key, 0));
    index.Add(0, i, key);
  }
  table->Close();
  std::string mdx = ReadWholeFile(folder.File("T.MDX"));
  std::size_t h = 6 * 512;
  EXPECT_EQ(LE32At(mdx, h), 12u);        // the new root
  EXPECT_EQ(LE32At(mdx, h + 4), 6u);     // three blocks
  EXPECT_EQ(LE32At(mdx, h + 252), 12u);  // the block added last
  EXPECT_EQ(LE32At(mdx, 32), 14u);
  std::size_t leaf1 = 8 * 512;
  std::size_t leaf2 = 10 * 512;
  std::size_t root = 12 * 512;
  EXPECT_EQ(LE32At(mdx, leaf1), 126u);
  EXPECT_EQ(LE32At(mdx, leaf1 + 8 + 126 * 8), 0u);
  EXPECT_EQ(LE32At(mdx, leaf2), 1u);
  EXPECT_EQ(LE32At(mdx, leaf2 + 4), 0u);  // the second word of a new block
  EXPECT_EQ(LE32At(mdx, leaf2 + 8), 127u);
  EXPECT_EQ(HexBytes(mdx, leaf2 + 12, 4), "80 00 00 7f");
  EXPECT_EQ(LE32At(mdx, root), 1u);
  EXPECT_EQ(LE32At(mdx, root + 8), 8u);
  EXPECT_EQ(HexBytes(mdx, root + 12, 4), "80 00 00 7e");
  EXPECT_EQ(LE32At(mdx, root + 16), 10u);
  EXPECT_EQ(mdx[h + 246], 1);  // KeyExist
  EXPECT_EQ(mdx[h + 20], 2);   // Version
}

// Equal keys go after every equal key already stored, so a long run of
// them fills its blocks in the order it came in.
TEST(MDXFileTest, DuplicatesFillTheirBlocks) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfdBaseVII, folder, {Column("ID", "integer")}, {{ctPrimaryKey, "", {{0}}}});
  TDBFIndexTree& index = Tree(*table);
  std::string key;
  ASSERT_TRUE(table->GetIndexKeyData(TVirtualValue::Integer(7), 0, key, 0));
  for (int i = 1; i <= 500; ++i) index.Add(0, i, key);
  EXPECT_EQ(index.CheckTree(0), "");
  // 126 entries a block: 4 leaves and their root.
  EXPECT_EQ(index.NodePositions(0).size(), 5u);
  auto walk = index.Walk(0);
  ASSERT_EQ(walk.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(walk[i].second, i + 1);
}

TEST(MDXFileTest, NumericKeys) {
  struct TCase {
    std::string text;
    std::string hex;
  } cases[] = {
      // 0.d1d2... x 10^(byte 0 - 52), the count field holding the number of
      // digits stored, as the other programs read and write it.
      {"123.45", "37 15 12 34 50 00 00 00 00 00 00 00"},
      {"-997344.28", "3a a1 99 73 44 28 00 00 00 00 00 00"},
      {"-7", "35 85 70 00 00 00 00 00 00 00 00 00"},
      {"60.00", "36 05 60 00 00 00 00 00 00 00 00 00"},
      {"", "34 01 00 00 00 00 00 00 00 00 00 00"},
      {"0.00", "32 01 00 00 00 00 00 00 00 00 00 00"},
      {"0.07", "33 05 70 00 00 00 00 00 00 00 00 00"},
      {"622310.48", "3a 21 62 23 10 48 00 00 00 00 00 00"},
      {"1.5E3", "38 09 15 00 00 00 00 00 00 00 00 00"},
  };
  for (const TCase& c : cases) {
    TDBaseNumeric key = BcdToDBaseNumeric(c.text);
    EXPECT_EQ(HexBytes(std::string(key.begin(), key.end()), 0, 12), c.hex) << c.text;
  }
  EXPECT_EQ(DBaseNumericToBcd(BcdToDBaseNumeric("-123.450").data()), "-123.45");
  // Values in ascending order, including ones that differ only after the
  // decimal point.
  std::vector<std::string> ordered = {"-100", "-1.5", "-1.25",  "-0.001", "0",
                                      "0.05", "0.5",  "1.2",    "1.25",   "1.5",
                                      "9.99", "10",   "99.999", "100",    "1E15"};
  // Zero written with decimals is still zero, and keys of the same number
  // written with another digit count (as earlier versions did) compare equal.
  EXPECT_EQ(CompareDBaseNumeric(BcdToDBaseNumeric("0.00").data(), BcdToDBaseNumeric("0").data()),
            0);
  const std::uint8_t earlier[12] = {0x34, 0x09, 0x05};  // 0.05 with two decimals
  EXPECT_EQ(CompareDBaseNumeric(earlier, BcdToDBaseNumeric("0.05").data()), 0);
  EXPECT_EQ(DBaseNumericToBcd(earlier), "0.05");
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      TDBaseNumeric a = BcdToDBaseNumeric(ordered[i]);
      TDBaseNumeric b = BcdToDBaseNumeric(ordered[j]);
      int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(CompareDBaseNumeric(a.data(), b.data()), expected)
          << ordered[i] << " " << ordered[j];
    }
  }
}

// Plain decimal texts ("[-]digits[.digits]") are keyed in place; any other
// form through the general reading. Both give the same key for the same
// number: a leading blank sends a plain text the general way.
TEST(MDXFileTest, PlainNumbersKeyAsTheGeneralReadingDoes) {
  std::vector<std::string> texts = {"7",    "-7",  "007", "700",    "7.",      ".7",
                                    "-.07", "1.5", "0.5", "0.0007", "70.0700", "-100.000"};
  texts.push_back("10000000000000000000000000");
  texts.push_back("0.000000000000000000000000123");
  texts.push_back("123456789012345678901234567890.5");
  // Digits on both sides of the point, with zeros at either end, and more
  // significant digits than a key keeps.
  for (int whole = 0; whole <= 24; whole += 3) {
    for (int fraction = 0; fraction <= 24; fraction += 4) {
      if (whole + fraction == 0) continue;
      std::string digits;
      for (int i = 0; i < whole + fraction; ++i)
        digits += static_cast<char>('0' + (i * 7 + 3) % 10);
      std::string text = digits.substr(0, whole);
      if (fraction > 0) text += "." + digits.substr(whole);
      texts.push_back(text);
      texts.push_back("-" + text);
      texts.push_back("000" + text + (fraction > 0 ? "000" : ""));
    }
  }
  for (const std::string& text : texts) {
    TDBaseNumeric plain = BcdToDBaseNumeric(text);
    TDBaseNumeric general = BcdToDBaseNumeric(" " + text);
    EXPECT_EQ(HexBytes(std::string(plain.begin(), plain.end()), 0, 12),
              HexBytes(std::string(general.begin(), general.end()), 0, 12))
        << text;
  }
}

// Numbers that agree in every digit but one compare by that digit wherever
// it stands; keys with a leading zero digit stored (as older files have
// them) and digits out of range (read as their value modulo ten) compare by
// the number they stand for.
TEST(MDXFileTest, NumericKeysCompareByTheDigitThatDiffers) {
  const std::string base = "4444444444.444444444";  // twenty digits
  auto key = [](const std::string& text) {
    TDBaseNumeric k = BcdToDBaseNumeric(text);
    return std::vector<std::uint8_t>(k.begin(), k.end());
  };
  // The same number with its digits a place further on: one leading zero.
  auto shifted = [](std::vector<std::uint8_t> k) {
    std::uint8_t carry = 0;
    for (std::size_t b = 2; b < k.size(); ++b) {
      const std::uint8_t byte = k[b];
      k[b] = static_cast<std::uint8_t>(carry << 4 | byte >> 4);
      carry = byte & 0x0F;
    }
    k[0] = static_cast<std::uint8_t>(k[0] + 1);
    return k;
  };
  for (std::size_t at = 0; at < base.size(); ++at) {
    if (base[at] == '.') continue;
    for (const char* sign : {"", "-"}) {
      std::string higherText = sign + base;
      higherText[at + std::strlen(sign)] = '5';
      const std::vector<std::uint8_t> lower = key(sign + base);
      const std::vector<std::uint8_t> higher = key(higherText);
      const int expected = *sign ? 1 : -1;
      SCOPED_TRACE(higherText);
      EXPECT_EQ(CompareDBaseNumeric(lower.data(), higher.data()), expected);
      EXPECT_EQ(CompareDBaseNumeric(higher.data(), lower.data()), -expected);
      EXPECT_EQ(CompareDBaseNumeric(lower.data(), lower.data()), 0);
      if (at + 2 < base.size()) {
        // The last digit falls off a shifted key: compare those without it.
        std::string cutLower = sign + base.substr(0, base.size() - 1);
        std::string cutHigher = higherText.substr(0, higherText.size() - 1);
        const std::vector<std::uint8_t> a = key(cutLower);
        const std::vector<std::uint8_t> b = key(cutHigher);
        EXPECT_EQ(CompareDBaseNumeric(shifted(a).data(), b.data()), expected);
        EXPECT_EQ(CompareDBaseNumeric(b.data(), shifted(a).data()), -expected);
        EXPECT_EQ(CompareDBaseNumeric(shifted(b).data(), a.data()), -expected);
        EXPECT_EQ(CompareDBaseNumeric(shifted(a).data(), a.data()), 0);
      }
    }
  }
  // A nibble of 10 reads as the digit 0, one of 15 as 5, wherever it stands.
  for (std::size_t digit = 1; digit < 20; ++digit) {
    std::vector<std::uint8_t> one = key("1");
    std::vector<std::uint8_t> damaged = one;
    std::vector<std::uint8_t> five = one;
    const std::size_t byte = 2 + digit / 2;
    const int shift = digit % 2 == 0 ? 4 : 0;
    damaged[byte] = static_cast<std::uint8_t>(damaged[byte] | 0x0A << shift);
    five[byte] = static_cast<std::uint8_t>(five[byte] | 0x05 << shift);
    SCOPED_TRACE(digit);
    EXPECT_EQ(CompareDBaseNumeric(damaged.data(), one.data()), 0);
    damaged[byte] = static_cast<std::uint8_t>(damaged[byte] | 0x0F << shift);
    EXPECT_EQ(CompareDBaseNumeric(damaged.data(), five.data()), 0);
    EXPECT_EQ(CompareDBaseNumeric(one.data(), damaged.data()), -1);
  }
}

TEST(MDXFileTest, KeyEncodings) {
  auto encode = [](std::string_view t) { return std::string(t); };
  std::string date = MakeDBaseKey(TVirtualValue::Text("2000-01-01"), 'D', 8, false, encode);
  double julian = 0;
  std::uint64_t bits = f::GetLE64(date.data());
  std::memcpy(&julian, &bits, 8);
  EXPECT_EQ(julian, 2451545.0);
  EXPECT_EQ(MakeDBaseKey(TVirtualValue::Float(EncodeDate(2000, 1, 1)), 'D', 8, false, encode),
            date);
  // A blank date is keyed 1.0E100, after every date.
  EXPECT_EQ(HexBytes(MakeDBaseKey(TVirtualValue::None(), 'D', 8, false, encode), 0, 8),
            "7d c3 94 25 ad 49 b2 54");
  EXPECT_EQ(MakeDBaseKey(TVirtualValue::Text("ab"), 'C', 4, false, encode), "ab  ");
  EXPECT_EQ(HexBytes(MakeDBaseKey(TVirtualValue::Integer(1), 'I', 4, true, encode), 0, 4),
            "80 00 00 01");
  EXPECT_EQ(HexBytes(MakeDBaseKey(TVirtualValue::Integer(0), 'I', 4, true, encode), 0, 4),
            "00 00 00 00");
  EXPECT_EQ(HexBytes(MakeDBaseKey(TVirtualValue::Float(-1.5), 'N', 12, false, encode), 0, 3),
            "35 89 15");
  struct TError {
    std::function<void()> build;
    std::string message;
  } errors[] = {
      {[&] { MakeDBaseKey(TVirtualValue::Blob("x"), 'N', 12, false, encode); },
       "Wrong ValueType 6"},
      {[&] { MakeDBaseKey(TVirtualValue::Integer(1), 'I', 4, false, encode); }, "Unknown fType I"},
      {[&] { MakeDBaseKey(TVirtualValue::Integer(-2147483648LL), 'I', 4, true, encode); },
       "Integer value $80000000 not allowed"},
      {[&] { CompareMDXKeys("a", "b", 'L'); }, "Unknown type L or cannot be indexed"},
  };
  for (const TError& e : errors) {
    try {
      e.build();
      ADD_FAILURE() << "no error for " << e.message;
    } catch (const Exception& x) {
      EXPECT_EQ(x.Message(), e.message);
    }
  }
  // Zero must not sort below the negative integers.
  std::string zero = MakeDBaseKey(TVirtualValue::Integer(0), 'I', 4, true, encode);
  std::string minus = MakeDBaseKey(TVirtualValue::Integer(-5), 'I', 4, true, encode);
  EXPECT_EQ(CompareMDXKeys(minus, zero, 'I'), -1);
}

TEST(MDXFileTest, DroppingTagsIgnoresCase) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfdBaseIV, folder, {Column("ID", "numeric", 5), Column("NAME", "char", 8)},
                  {{ctPrimaryKey, "pk_t", {{0}}}, {ctPrimaryKey, "name", {{1}}}});
  TDBFIndexFile& index = *table->IndexFile();
  ASSERT_EQ(index.GetIndexCount(), 2);
  index.DeleteIndex("pk_t");
  index.Close();
  index.Open();
  ASSERT_EQ(index.GetIndexCount(), 1);
  EXPECT_EQ(index.GetIndexName(0), "NAME");
  try {
    index.DeleteIndex("pk_t");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Index pk_t not found");
  }
  index.DeleteIndex("name");
  index.Close();
  index.Open();
  EXPECT_EQ(index.GetIndexCount(), 0);
}

TEST(MDXFileTest, ZapRebuildsTheLayout) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfdBaseIV, folder, {Column("ID", "numeric", 5), Column("NAME", "char", 8)},
                  {{ctPrimaryKey, "", {{0}}}, {ctPrimaryKey, "", {{1}}}});
  TDBFIndexFile& index = *table->IndexFile();
  std::string key;
  for (int i = 0; i < 300; ++i) {
    table->GetIndexKeyData(TVirtualValue::Integer(i), 0, key, 0);
    index.Add(0, i + 1, key);
  }
  index.ZapIndex();
  table->Close();
  std::string mdx = ReadWholeFile(folder.File("T.MDX"));
  ASSERT_EQ(mdx.size(), 6144u);
  EXPECT_EQ(LE32At(mdx, 32), 12u);
  EXPECT_EQ(LE32At(mdx, 512 + 32), 4u);
  EXPECT_EQ(LE32At(mdx, 512 + 64), 6u);
  EXPECT_EQ(LE32At(mdx, 4 * 512), 8u);
  EXPECT_EQ(LE32At(mdx, 6 * 512), 10u);
  EXPECT_EQ(LE32At(mdx, 4 * 512 + 4), 2u);
  EXPECT_EQ(mdx[4 * 512 + 20], 1);
  EXPECT_EQ(mdx.substr(8 * 512), std::string(2048, '\0'));
}

// Thousands of inserts, edits and removals per key type and value pattern.
struct TLoadCase {
  TDBFFormat format;
  TColumnInfo column;
  std::function<TVirtualValue(long long)> value;
};

class MDXLoadTest : public ::testing::TestWithParam<int> {};

TEST_P(MDXLoadTest, TreeFollowsAReferenceModel) {
  std::vector<TLoadCase> cases = {
      {dfdBaseVII, Column("ID", "integer"), [](long long v) { return TVirtualValue::Integer(v); }},
      {dfdBaseIV, Column("AMOUNT", "numeric", 12, 3),
       [](long long v) { return TVirtualValue::Float(static_cast<double>(v) / 1000.0); }},
      {dfdBaseIV, Column("BORN", "date"),
       [](long long v) { return TVirtualValue::Float(EncodeDate(2000, 1, 1) + v); }},
      // 200-byte keys: four entries a block, so splits reach every level.
      {dfdBaseIV, Column("NAME", "char", 200),
       [](long long v) {
         char digits[32];
         std::snprintf(digits, sizeof digits, "%012lld", v + 1000000000LL);
         return TVirtualValue::Text(std::string(150, 'k') + digits);
       }},
  };
  const TLoadCase& c = cases[GetParam()];
  for (const auto& [name, values] : ValuePatterns(100000)) {
    SCOPED_TRACE(c.column.Name + " " + name);
    TTempFolder folder;
    auto table = CreateKeyed(c.format, folder, {c.column}, {{ctPrimaryKey, "", {{0}}}});
    auto keyOf = [&](long long v) {
      std::string key;
      table->GetIndexKeyData(c.value(v), 0, key, 0);
      return key;
    };
    RunTagLoad(Tree(*table), keyOf, values, 1500, 7 + GetParam());
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, MDXLoadTest, ::testing::Range(0, 4));

}  // namespace
}  // namespace tabulith::dbf::test
