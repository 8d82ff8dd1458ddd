// The .CDX compound index of FoxPro 2, Codebase and Visual FoxPro tables:
// file layout, compressed leaves, keys, tree maintenance under load, the
// tag directory.
#include "UCDXFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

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

TCDXFile& Cdx(TDBFDBase& table) {
  auto* cdx = dynamic_cast<TCDXFile*>(table.IndexFile());
  if (!cdx) throw Exception("the table has no .CDX");
  return *cdx;
}

TIndexNode NodeAt(const std::string& file, std::size_t at, int keyLength, char keyType) {
  return DecodeCDXNode(reinterpret_cast<const std::uint8_t*>(file.data() + at), at, keyLength,
                       keyType, "T.CDX");
}

TEST(CDXFileTest, VisualFoxProIntegerPrimaryKeyLayout) {
  TTempFolder folder;
  CreateKeyed(dfVisualFoxPro, folder, {Column("ID", "integer", -1, -1, true)},
              {{ctPrimaryKey, "pk_t", {{0}}}})
      ->Close();
  std::string cdx = ReadWholeFile(folder.File("T.CDX"));
  ASSERT_EQ(cdx.size(), 3072u);
  EXPECT_EQ(f::GetLE32(cdx.data()), 1024u);
  EXPECT_EQ(f::GetLE16(cdx.data() + 12), 10);
  EXPECT_EQ(static_cast<std::uint8_t>(cdx[14]), 0xE0);
  EXPECT_EQ(cdx[15], 1);
  TIndexNode dir = NodeAt(cdx, 1024, 10, 'C');
  EXPECT_EQ(dir.Attributes, 3);
  EXPECT_EQ(dir.Left, -1);
  EXPECT_EQ(dir.Right, -1);
  ASSERT_EQ(dir.Entries.size(), 1u);
  EXPECT_EQ(dir.Entries[0].Key, "PK_T      ");
  EXPECT_EQ(dir.Entries[0].RecNo, 1536u);
  EXPECT_EQ(f::GetLE32(cdx.data() + 1536), 2560u);
  EXPECT_EQ(f::GetLE16(cdx.data() + 1536 + 12), 4);
  EXPECT_EQ(static_cast<std::uint8_t>(cdx[1536 + 14]), 0x60);
  EXPECT_EQ(f::GetLE16(cdx.data() + 1536 + 504), 3);
  EXPECT_EQ(f::GetLE16(cdx.data() + 1536 + 510), 3);
  EXPECT_EQ(cdx.substr(1536 + 512, 3), "ID\0"s);
  TIndexNode root = NodeAt(cdx, 2560, 4, 'I');
  EXPECT_EQ(root.Attributes, 3);
  EXPECT_TRUE(root.Entries.empty());
}

TEST(CDXFileTest, EmptyLeafParameters) {
  struct TCase {
    int keyLength;
    std::string hex;  // bytes 12..23
  } cases[] = {
      {10, "e8 01 ff ff 00 00 0f 0f 10 04 04 03"},
      {4, "e8 01 ff ff 03 00 07 07 12 03 03 03"},
  };
  for (const TCase& c : cases) {
    TIndexNode node;
    node.Attributes = 3;
    std::array<std::uint8_t, cdx::kNodeSize> image{};
    ASSERT_TRUE(EncodeCDXLeaf(node, c.keyLength, 'C', image));
    EXPECT_EQ(HexBytes(std::string(image.begin(), image.end()), 12, 12), c.hex) << c.keyLength;
  }
}

TEST(CDXFileTest, LeafCompressionExample) {
  TIndexNode node;
  node.Attributes = 3;
  node.Entries = {{"ABCD  ", 1, 0, false}, {"ABCX  ", 2, 0, false}};
  std::array<std::uint8_t, cdx::kNodeSize> image{};
  ASSERT_TRUE(EncodeCDXLeaf(node, 6, 'C', image));
  std::string bytes(image.begin(), image.end());
  // Key length 6: 3 duplicate and 3 trailing bits, 18 record bits, 3 bytes.
  EXPECT_EQ(HexBytes(bytes, 20, 4), "12 03 03 03");
  std::uint32_t first = image[24] | image[25] << 8 | image[26] << 16;
  std::uint32_t second = image[27] | image[28] << 8 | image[29] << 16;
  EXPECT_EQ(first & 0x3FFFF, 1u);
  EXPECT_EQ((first >> 18) & 7, 0u);
  EXPECT_EQ((first >> 21) & 7, 2u);
  EXPECT_EQ(second & 0x3FFFF, 2u);
  EXPECT_EQ((second >> 18) & 7, 3u);
  EXPECT_EQ((second >> 21) & 7, 2u);
  EXPECT_EQ(bytes.substr(507, 5), "XABCD");
  EXPECT_EQ(f::GetLE16(image.data() + 12), 488 - 4 - 1 - 2 * 3);
  TIndexNode back = DecodeCDXNode(image.data(), 0, 6, 'C', "T.CDX");
  ASSERT_EQ(back.Entries.size(), 2u);
  EXPECT_EQ(back.Entries[0].Key, "ABCD  ");
  EXPECT_EQ(back.Entries[1].Key, "ABCX  ");
  EXPECT_EQ(back.Entries[1].RecNo, 2u);
}

// A key shares leading bytes only with bytes the previous key stores: a
// blank-led name after a blank one shares nothing, or readers that rebuild
// the previous key's trailing blanks differently would misread it. Record
// numbers take the bits that three bytes leave, here 14 for a 20-byte key.
TEST(CDXFileTest, KeysShareNoTrailingBlanksOfThePreviousKey) {
  TIndexNode node;
  node.Attributes = 3;
  node.Entries = {{std::string(20, ' '), 1, 0, false},
                  {" lead" + std::string(15, ' '), 2, 0, false},
                  {" leaf" + std::string(15, ' '), 300, 0, false}};
  std::array<std::uint8_t, cdx::kNodeSize> image{};
  ASSERT_TRUE(EncodeCDXLeaf(node, 20, 'C', image));
  EXPECT_EQ(HexBytes(std::string(image.begin(), image.end()), 20, 4), "0e 05 05 03");
  auto info = [&](int i) {
    return static_cast<std::uint32_t>(image[24 + 3 * i] | image[25 + 3 * i] << 8 |
                                      image[26 + 3 * i] << 16);
  };
  EXPECT_EQ((info(1) >> 14) & 31, 0u);   // no bytes shared with the blank key
  EXPECT_EQ((info(1) >> 19) & 31, 15u);  // fifteen trailing blanks
  EXPECT_EQ((info(2) >> 14) & 31, 4u);   // " lea" shared with " lead"
  EXPECT_EQ(info(2) & 0x3FFF, 300u);
  TIndexNode back = DecodeCDXNode(image.data(), 0, 20, 'C', "T.CDX");
  ASSERT_EQ(back.Entries.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.Entries[i].Key, node.Entries[i].Key);
}

// A leaf image as a program that shares the previous key's trailing blanks
// too packs it (tighter than the engine does): key length 20, 3-byte key
// information, 14 record bits.
std::string TightLeaf(const std::vector<std::pair<std::string, int>>& entries) {
  std::string image(512, '\0');
  image[0] = 3;
  f::PutLE16(&image[2], static_cast<std::uint16_t>(entries.size()));
  f::PutLE32(&image[4], 0xFFFFFFFFu);
  f::PutLE32(&image[8], 0xFFFFFFFFu);
  std::size_t end = 512;
  int free = 488;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].first;
    int trail = 0;
    while (trail < 20 && key[19 - trail] == ' ') ++trail;
    int dup = 0;
    while (i > 0 && dup < 20 - trail && entries[i - 1].first[dup] == key[dup]) ++dup;
    int stored = 20 - dup - trail;
    end -= stored;
    image.replace(end, stored, key.substr(dup, stored));
    std::uint32_t info = entries[i].second | dup << 14 | trail << 19;
    for (int k = 0; k < 3; ++k) image[24 + 3 * i + k] = static_cast<char>(info >> (8 * k));
    free -= stored + 3;
  }
  EXPECT_GE(free, 0);
  f::PutLE16(&image[12], static_cast<std::uint16_t>(free));
  f::PutLE32(&image[14], 0x3FFF);
  image[18] = 31;
  image[19] = 31;
  image[20] = 14;
  image[21] = 5;
  image[22] = 5;
  image[23] = 3;
  return image;
}

// The room a leaf has left after one insert, worked out from its room
// before and the new entry's neighbours, is the room the encoder leaves:
// keys inserted first, last and between others, sharing leading bytes and
// trailing blanks (or zeros) with them, until the leaf is full.
TEST(CDXFileTest, RoomAfterAnInsertIsTheRoomTheEncoderLeaves) {
  struct Case {
    char keyType;
    int keyLength;
    std::string alphabet;  // the last letter is the trailing byte
  };
  const Case cases[] = {{'C', 10, "AB "}, {'C', 20, "ab  "}, {'N', 8, std::string("\x01\0", 2)}};
  std::mt19937 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyType << c.keyLength);
    for (int trial = 0; trial < 40; ++trial) {
      TIndexNode leaf;
      leaf.Attributes = 3;
      std::array<std::uint8_t, cdx::kNodeSize> image{};
      ASSERT_TRUE(EncodeCDXLeaf(leaf, c.keyLength, c.keyType, image));
      int room = f::GetLE16(image.data() + 12);
      std::int64_t largest = 0;
      for (std::uint32_t n = 1;; ++n) {
        // Rising record numbers, or in every other trial numbers of any
        // width in any order, so that some widen every entry and some not.
        const std::uint32_t recNo =
            trial % 2 == 0 ? n : 1 + static_cast<std::uint32_t>(random() % (1ull << (1 + n % 31)));
        // Keys of few letters, often sharing prefixes and ending in a run
        // of trailing bytes.
        std::string key;
        for (int k = 0; k < c.keyLength; ++k) {
          key.push_back(c.alphabet[random() % c.alphabet.size()]);
        }
        int trail = static_cast<int>(random() % (c.keyLength + 1));
        for (int k = c.keyLength - trail; k < c.keyLength; ++k) key[k] = c.alphabet.back();
        auto at = std::upper_bound(
            leaf.Entries.begin(), leaf.Entries.end(), key,
            [](const std::string& k, const TIndexEntry& e) { return k < e.Key.view(); });
        const std::size_t pos = at - leaf.Entries.begin();
        leaf.Entries.insert(at, {key, recNo, 0, false});
        // The same with the largest record number before the insert known
        // and not known.
        leaf.MaxRecNo = largest;
        const int after = CDXLeafRoomAfterInsert(leaf, pos, room, c.keyLength, c.keyType);
        leaf.MaxRecNo = -1;
        EXPECT_EQ(CDXLeafRoomAfterInsert(leaf, pos, room, c.keyLength, c.keyType), after);
        const bool fits = EncodeCDXLeaf(leaf, c.keyLength, c.keyType, image);
        if (!fits) {
          EXPECT_EQ(after, -1);
          break;
        }
        ASSERT_EQ(after, f::GetLE16(image.data() + 12)) << "entry " << recNo << " at " << pos;
        room = after;
        largest = std::max<std::int64_t>(largest, recNo);
      }
    }
  }
}

// Record numbers that need more bits widen every entry's information bytes:
// the room is measured again over all entries.
TEST(CDXFileTest, RoomAfterAnInsertWideningTheInformationBytes) {
  TIndexNode leaf;
  leaf.Attributes = 3;
  // Key length 20: three bytes leave 14 record bits.
  leaf.Entries = {{"A" + std::string(19, ' '), 1, 0, false},
                  {"C" + std::string(19, ' '), 2, 0, false}};
  std::array<std::uint8_t, cdx::kNodeSize> image{};
  ASSERT_TRUE(EncodeCDXLeaf(leaf, 20, 'C', image));
  const int before = f::GetLE16(image.data() + 12);
  leaf.Entries.insert(leaf.Entries.begin() + 1, {"B" + std::string(19, ' '), 1u << 14, 0, false});
  ASSERT_TRUE(EncodeCDXLeaf(leaf, 20, 'C', image));
  EXPECT_EQ(image[23], 4);  // four information bytes now
  EXPECT_EQ(CDXLeafRoomAfterInsert(leaf, 1, before, 20, 'C'), f::GetLE16(image.data() + 12));
  leaf.MaxRecNo = 2;  // known, as a leaf filled in place keeps it
  EXPECT_EQ(CDXLeafRoomAfterInsert(leaf, 1, before, 20, 'C'), f::GetLE16(image.data() + 12));
}

// Every sound node another program writes can be changed: a leaf it packed
// tighter than the engine's encoding allows splits when the engine writes
// it again, instead of failing.
TEST(CDXFileTest, LeavesPackedTighterElsewhereSplitWhenChanged) {
  TTempFolder folder;
  auto table = CreateKeyed(dfVisualFoxPro, folder, {Column("NAME", "char", 20, -1, true)},
                           {{ctPrimaryKey, "", {{0}}}});
  table->Close();
  std::vector<std::pair<std::string, int>> entries;
  for (int i = 0; i < 120; ++i) {
    std::string base = {static_cast<char>('A' + i / 2 / 26), static_cast<char>('A' + i / 2 % 26)};
    std::string key = i % 2 == 0 ? base : base + " b";
    key.resize(20, ' ');
    entries.emplace_back(key, i + 1);
  }
  std::string cdx = ReadWholeFile(folder.File("T.CDX"));
  std::uint32_t root = f::GetLE32(cdx.data() + 1536);
  cdx.replace(root, 512, TightLeaf(entries));
  folder.Write("T.CDX", cdx);
  TIndexNode tight = NodeAt(cdx, root, 20, 'C');
  std::array<std::uint8_t, cdx::kNodeSize> image{};
  ASSERT_FALSE(EncodeCDXLeaf(tight, 20, 'C', image));  // the engine's encoding needs more room

  auto reopened = OpenTable(dfVisualFoxPro, folder.Path(), "T");
  TCDXFile& index = Cdx(*reopened);
  index.Delete(0, 61, entries[60].first);
  entries.erase(entries.begin() + 60);
  EXPECT_EQ(index.CheckTree(0), "");
  EXPECT_EQ(index.Walk(0), entries);
  EXPECT_GT(index.NodePositions(0).size(), 1u);
}

TEST(CDXFileTest, KeyEncodings) {
  auto encode = [](std::string_view t) { return std::string(t); };
  struct TCase {
    TVirtualValue value;
    char type;
    int length;
    bool nullMarker;
    std::string hex;
  } cases[] = {
      {TVirtualValue::Integer(1), 'I', 4, false, "80 00 00 01"},
      {TVirtualValue::Integer(-1), 'I', 4, false, "7f ff ff ff"},
      {TVirtualValue::Text("ab"), 'C', 4, false, "61 62 20 20"},
      {TVirtualValue::Text("ab"), 'V', 4, false, "61 62 00 00"},
      {TVirtualValue::Integer(1), 'L', 1, false, "54"},
      {TVirtualValue::Float(1.5), 'Y', 8, false, "80 00 00 00 00 00 3a 98"},
      {TVirtualValue::Float(0), 'N', 8, false, "80 00 00 00 00 00 00 00"},
      {TVirtualValue::Float(-0.0), 'N', 8, false, "80 00 00 00 00 00 00 00"},
      {TVirtualValue::Float(-2), 'B', 8, false, "3f ff ff ff ff ff ff ff"},
      // NULL and blank values, of fields that may hold NULL or not, have the
      // keys of the blank value: blanks, 0, day 0, false.
      {TVirtualValue::None(), 'I', 4, false, "80 00 00 00"},
      {TVirtualValue::None(), 'C', 3, false, "20 20 20"},
      {TVirtualValue::None(), 'N', 8, false, "80 00 00 00 00 00 00 00"},
      {TVirtualValue::None(), 'D', 8, false, "80 00 00 00 00 00 00 00"},
      {TVirtualValue::None(), 'L', 1, false, "46"},
      // Tags on fields that may hold NULL: a leading NULL byte.
      {TVirtualValue::Integer(1), 'I', 5, true, "80 80 00 00 01"},
      {TVirtualValue::Text("ab"), 'C', 4, true, "80 61 62 20"},
      {TVirtualValue::None(), 'I', 5, true, "00 00 00 00 00"},
      {TVirtualValue::None(), 'C', 3, true, "00 00 00"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(HexBytes(MakeFoxProKey(c.value, c.type, c.length, c.nullMarker, encode), 0, c.length),
              c.hex)
        << c.type << " " << c.value.Value.AsString();
  }
  std::string date = MakeFoxProKey(TVirtualValue::Text("2000-01-01"), 'D', 8, false, encode);
  EXPECT_EQ(GetOrderedDouble(reinterpret_cast<const std::uint8_t*>(date.data())), 2451545.0);
  std::string stamp =
      MakeFoxProKey(TVirtualValue::Text("2000-01-01 12:00:00"), 'T', 8, false, encode);
  EXPECT_EQ(GetOrderedDouble(reinterpret_cast<const std::uint8_t*>(stamp.data())), 2451545.5);
  try {
    MakeFoxProKey(TVirtualValue::Integer(1), 'Q', 4, false, encode);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown ValueType 1");
  }
  // Byte order is value order.
  std::vector<double> values = {-1e9, -2.5, -1, 0, 0.25, 1, 3.5, 1e12};
  for (std::size_t i = 1; i < values.size(); ++i) {
    std::string a = MakeFoxProKey(TVirtualValue::Float(values[i - 1]), 'N', 8, false, encode);
    std::string b = MakeFoxProKey(TVirtualValue::Float(values[i]), 'N', 8, false, encode);
    EXPECT_EQ(CompareCDXKeys(a, b, 'N'), -1) << values[i];
  }
}

TEST(CDXFileTest, TagsOnGeneralPictureAndBlobFieldsAreRefused) {
  for (const char* type : {"general", "picture", "blob"}) {
    TTempFolder folder;
    try {
      CreateKeyed(dfVisualFoxPro, folder, {Column("X", type, 4)}, {{ctPrimaryKey, "", {{0}}}});
      ADD_FAILURE() << "no error for " << type;
    } catch (const Exception& e) {
      std::string letter =
          std::string(type) == "general" ? "G" : (std::string(type) == "picture" ? "P" : "W");
      EXPECT_EQ(e.Message(), "Unknown index type for field type " + letter);
    }
  }
}

// A branch holds 500 bytes of entries (key, record number, child): with a
// longer key than 240 bytes two no longer fit and no tree could grow.
TEST(CDXFileTest, KeysLongerThan240BytesAreRefused) {
  struct TCase {
    TDBFFormat format;
    TColumnInfo column;
    std::string message;
  } cases[] = {
      {dfFoxPro2, Column("NAME", "char", 241), "Key length 241 of index NAME exceeds 240 bytes"},
      // The NULL byte of a field that may hold NULL counts.
      {dfVisualFoxPro, Column("NAME", "char", 240),
       "Key length 241 of index NAME exceeds 240 bytes"},
  };
  for (const TCase& c : cases) {
    TTempFolder folder;
    try {
      CreateKeyed(c.format, folder, {c.column}, {{ctPrimaryKey, "", {{0}}}});
      ADD_FAILURE() << "no error for " << c.column.Length;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(CDXFileTest, DateTimeTagsAreKeptButNotSearched) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfVisualFoxPro, folder,
                  {Column("BORN", "date", -1, -1, true), Column("SEEN", "datetime", -1, -1, true)},
                  {{ctPrimaryKey, "", {{0}}}, {ctPrimaryKey, "", {{1}}}});
  table->Close();
  auto reopened = OpenTable(dfVisualFoxPro, folder.Path(), "T");
  TDBFIndexFile& index = *reopened->IndexFile();
  EXPECT_TRUE(index.GetIndexIsValid(index.GetIndexNo("BORN")));
  EXPECT_FALSE(index.GetIndexIsValid(index.GetIndexNo("SEEN")));
  TVirtualValues row{TVirtualValue::Text("2001-02-03"), TVirtualValue::Text("2001-02-03 04:05:06")};
  reopened->InsertRecord(row);
  EXPECT_EQ(Cdx(*reopened).Walk(index.GetIndexNo("SEEN")).size(), 1u);
}

TEST(CDXFileTest, DroppingATagIgnoresCase) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfFoxPro2, folder, {Column("ID", "numeric", 5), Column("NAME", "char", 8)},
                  {{ctPrimaryKey, "Pk_T", {{0}}}, {ctPrimaryKey, "", {{1}}}});
  TDBFIndexFile& index = *table->IndexFile();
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
}

TEST(CDXFileTest, ADirectoryBeyondOneNodeOpens) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfFoxPro2, folder, {Column("ID", "numeric", 5)}, {{ctPrimaryKey, "", {{0}}}});
  TDBFIndexFile& index = *table->IndexFile();
  std::vector<std::string> names = {"ID"};
  for (int i = 0; i < 80; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%03dQZ%03d", (i * 37) % 80, i);
    names.push_back(name);
    index.AddIndex(0, name, "ID");
  }
  index.Close();
  index.Open();
  ASSERT_EQ(index.GetIndexCount(), 81);
  std::vector<std::string> got;
  for (int i = 0; i < index.GetIndexCount(); ++i) got.push_back(index.GetIndexName(i));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(got, names);  // the directory keeps its tags in name order
  // The directory grew a level: the header names its new root, an interior
  // root, and the first root is a leaf below it.
  std::string cdx = ReadWholeFile(folder.File("T.CDX"));
  std::uint32_t root = f::GetLE32(cdx.data());
  EXPECT_NE(root, 1024u);
  EXPECT_EQ(NodeAt(cdx, root, 10, 'C').Attributes, 1);
  EXPECT_EQ(NodeAt(cdx, 1024, 10, 'C').Attributes, 2);
}

TEST(CDXFileTest, ZapLeavesEveryTagAnEmptyRoot) {
  TTempFolder folder;
  auto table =
      CreateKeyed(dfVisualFoxPro, folder,
                  {Column("ID", "integer", -1, -1, true), Column("NAME", "char", 40, -1, true)},
                  {{ctPrimaryKey, "", {{0}}}, {ctPrimaryKey, "", {{1}}}});
  for (int i = 0; i < 2000; ++i) {
    TVirtualValues row{TVirtualValue::Integer(i),
                       TVirtualValue::Text("name " + std::to_string(i * 7919 % 2000))};
    table->InsertRecord(row);
  }
  TCDXFile& index = Cdx(*table);
  EXPECT_EQ(index.Walk(1).size(), 2000u);
  index.ZapIndex();
  table->Close();
  std::string cdx = ReadWholeFile(folder.File("T.CDX"));
  // Directory header and root, then each tag's header and root.
  ASSERT_EQ(cdx.size(), 1536u + 2 * 1536u);
  EXPECT_TRUE(NodeAt(cdx, 1536 + 1024, 4, 'I').Entries.empty());
  EXPECT_TRUE(NodeAt(cdx, 3072 + 1024, 40, 'C').Entries.empty());
  EXPECT_EQ(NodeAt(cdx, 3072 + 1024, 40, 'C').Attributes, 3);
}

// Text values of `length` bytes that share little beyond their first
// digits, in the order of v.
std::function<TVirtualValue(long long)> LongText(std::size_t length) {
  return [length](long long v) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%012lld", v + 1000000000LL);
    std::string text = digits;
    while (text.size() < length) text += std::string(digits).substr(0, 12 - text.size() % 5);
    return TVirtualValue::Text(text.substr(0, length));
  };
}

// Equal keys go after every equal key already stored, so a long run of
// them fills its leaves in the order it came in.
TEST(CDXFileTest, DuplicatesFillTheirLeaves) {
  TTempFolder folder;
  auto table = CreateKeyed(dfVisualFoxPro, folder, {Column("ID", "integer", -1, -1, true)},
                           {{ctPrimaryKey, "", {{0}}}});
  TCDXFile& index = Cdx(*table);
  std::string key;
  ASSERT_TRUE(table->GetIndexKeyData(TVirtualValue::Integer(7), 0, key, 0));
  for (int i = 1; i <= 1000; ++i) index.Add(0, i, key);
  EXPECT_EQ(index.CheckTree(0), "");
  // A leaf holds 161 of them (3 bytes each, the first one also its 4 key
  // bytes): 7 leaves and their root.
  EXPECT_EQ(index.NodePositions(0).size(), 8u);
  auto walk = index.Walk(0);
  ASSERT_EQ(walk.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(walk[i].second, i + 1);
}

struct TLoadCase {
  TDBFFormat format;
  TColumnInfo column;
  std::function<TVirtualValue(long long)> value;
};

class CDXLoadTest : public ::testing::TestWithParam<int> {};

TEST_P(CDXLoadTest, TreeFollowsAReferenceModel) {
  std::vector<TLoadCase> cases = {
      {dfVisualFoxPro, Column("ID", "integer", -1, -1, true),
       [](long long v) { return TVirtualValue::Integer(v); }},
      {dfFoxPro2, Column("AMOUNT", "numeric", 12, 3),
       [](long long v) { return TVirtualValue::Float(static_cast<double>(v) / 1000.0); }},
      {dfFoxPro2, Column("BORN", "date"),
       [](long long v) { return TVirtualValue::Float(EncodeDate(2000, 1, 1) + v); }},
      // Long keys that share little: two or three a leaf and two a branch,
      // so splits climb through every level. 240 bytes is the longest key a
      // tag may have.
      {dfFoxPro2, Column("NAME", "char", 200), LongText(200)},
      {dfFoxPro2, Column("NAME", "char", 240), LongText(240)},
      // A field that may hold NULL: keys start with the NULL byte.
      {dfVisualFoxPro, Column("CODE", "integer"),
       [](long long v) { return TVirtualValue::Integer(v); }},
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
    RunTagLoad(Cdx(*table), keyOf, values, 1500, 11 + GetParam());
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, CDXLoadTest, ::testing::Range(0, 6));

}  // namespace
}  // namespace tabulith::dbf::test
