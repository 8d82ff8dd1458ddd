// The table's index from the outside: tags over expressions get one key per
// record through inserts, edits, deletes, rollbacks and reindexing, and a
// search through a tag finds exactly the records a full scan finds.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "DBFTestSupport.h"
#include "IndexTestSupport.h"
#include "TestSupport.h"
#include "UDBFFormat.h"
#include "UDBFIndexTree.h"
#include "UStringUtil.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::TTempFolder;
namespace f = format;

TDBFIndexTree& Tree(TDBFDBase& table) {
  auto* tree = dynamic_cast<TDBFIndexTree*>(table.IndexFile());
  if (!tree) throw Exception("the table has no index tree");
  return *tree;
}

std::string IndexFileName(const TTempFolder& folder, TDBFFormat format) {
  bool cdx = format == dfFoxPro2 || format == dfVisualFoxPro;
  return folder.File(cdx ? "T.CDX" : "T.MDX");
}

std::string ReadBytes(const std::string& path) {
  return tabulith::test::ReadWholeFile(path);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// Creates table T with `columns`, a tag on field 0 made with the table, and
// one more tag per (name, borrowed field, expression) added through the
// index file as another program would have written it. Returns the offset
// of each added tag's header in the file, where the format keeps one (CDX).
std::vector<std::uint64_t> CreateTagged(
    TDBFFormat format, const TTempFolder& folder, const std::vector<TColumnInfo>& columns,
    const std::vector<std::tuple<std::string, int, std::string>>& tags) {
  auto table = TDBFDBase::GetFileClass(format)(folder.Path(), "T");
  TTableMembers members;
  members.Columns = columns;
  members.Constraints = {{ctPrimaryKey, "", {{0}}}};
  table->CreateTable(folder.Path(), "T", members);
  std::vector<std::uint64_t> headers;
  for (const auto& [name, fieldNo, expression] : tags) {
    headers.push_back(std::filesystem::file_size(IndexFileName(folder, format)));
    table->IndexFile()->AddIndex(fieldNo, name, expression);
  }
  table->Close();
  return headers;
}

// Marks tag `name` descending in the file: bit 3 of the key format of an
// .MDX tag header, the descending word of a .CDX tag header.
void MakeDescending(TDBFFormat format, const TTempFolder& folder, const std::string& name,
                    std::uint64_t cdxHeader) {
  std::string path = IndexFileName(folder, format);
  std::string bytes = ReadBytes(path);
  if (format == dfFoxPro2 || format == dfVisualFoxPro) {
    f::PutLE16(reinterpret_cast<std::uint8_t*>(bytes.data()) + cdxHeader + 502, 1);
  } else {
    std::size_t tagSize = static_cast<std::uint8_t>(bytes[26]);
    int used = f::GetLE16(bytes.data() + 28);
    bool marked = false;
    for (int i = 0; i < used; ++i) {
      std::size_t entry = 512 + (i + 1) * tagSize;
      if (std::string(bytes.data() + entry + 4).substr(0, 11) != name) continue;
      std::uint32_t page = f::GetLE32(bytes.data() + entry);
      bytes[page * 512 + 8] = static_cast<char>(bytes[page * 512 + 8] | 0x08);
      marked = true;
    }
    ASSERT_TRUE(marked) << name;
  }
  WriteBytes(path, bytes);
}

// ---------------------------------------------------------------------------
// Tags over expressions

struct TPerson {
  std::string Name;
  std::string City;
  std::string Born;  // yyyymmdd or empty
  int Id = 0;
  bool Deleted = false;
};

std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The keys another program computes for the two expressions, cut or padded
// to the tag's key length.
std::string CityNameKey(const TPerson& p, int keyLength) {
  return Pad(Pad(UpperCase(p.City), 8) + Pad(p.Name, 8), keyLength);
}
std::string BornIdKey(const TPerson& p, int keyLength) {
  std::string id = std::to_string(p.Id);
  id.insert(0, 5 - std::min<std::size_t>(5, id.size()), ' ');
  return Pad((p.Born.empty() ? std::string(8, ' ') : p.Born) + id, keyLength);
}

TVirtualValues PersonValues(const TPerson& p) {
  std::string born = p.Born.empty()
                         ? std::string()
                         : p.Born.substr(0, 4) + "-" + p.Born.substr(4, 2) + "-" + p.Born.substr(6);
  return {Int(p.Id), Text(p.Name), Text(p.City), born.empty() ? TVirtualValue() : Text(born),
          Text("")};
}

TPerson RandomPerson(std::mt19937& random, int id) {
  static const std::vector<std::string> names = {"", "ann", "Bob", "bob", "Carl", "Zoe", "AL"};
  static const std::vector<std::string> cities = {"", "oslo", "Oslo", "Rome", "paris", "ROME"};
  TPerson p;
  p.Id = id;
  p.Name = names[random() % names.size()];
  p.City = cities[random() % cities.size()];
  if (random() % 4 != 0) {
    char born[9];
    std::snprintf(born, sizeof born, "%04d%02d%02d", 1990 + static_cast<int>(random() % 3),
                  1 + static_cast<int>(random() % 2), 1 + static_cast<int>(random() % 3));
    p.Born = born;
  }
  return p;
}

class ExpressionTagTest : public ::testing::TestWithParam<TDBFFormat> {
 protected:
  // The walk of every tag holds one entry per keyed record, in key order,
  // and the entries are the keys the expressions give.
  void ExpectOneKeyPerRecord(TDBFDBase& table, const std::vector<TPerson>& people,
                             const std::string& phase) {
    TDBFIndexTree& tree = Tree(table);
    TDBFIndexFile& index = *table.IndexFile();
    struct TTag {
      std::string name;
      std::function<std::string(const TPerson&, int)> key;
    };
    std::vector<TTag> tags = {
        {"CITYNAME", CityNameKey},
        {"BORNID", BornIdKey},
        {"ID",
         [&](const TPerson& p, int) {
           std::string key;
           table.GetIndexKeyData(Int(p.Id), 0, key, index.GetIndexNo("ID"));
           return key;
         }},
    };
    for (const TTag& tag : tags) {
      int idxNo = index.GetIndexNo(tag.name);
      ASSERT_GE(idxNo, 0) << tag.name;
      int keyLength = index.GetIndexKeyLength(idxNo);
      std::multiset<std::pair<std::string, int>> expected;
      // Every record has a key, deleted ones too.
      for (std::size_t r = 0; r < people.size(); ++r) {
        expected.emplace(tag.key(people[r], keyLength), static_cast<int>(r) + 1);
      }
      auto walk = tree.Walk(idxNo);
      EXPECT_EQ(tree.CheckTree(idxNo), "") << phase << " " << tag.name;
      std::multiset<std::pair<std::string, int>> got(walk.begin(), walk.end());
      EXPECT_EQ(got, expected) << phase << " " << tag.name;
      // In key order as the tag compares (dBase numbers are not byte-ordered).
      EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end(),
                                 [&](const auto& a, const auto& b) {
                                   return tree.CompareKeys(idxNo, a.first, b.first) < 0;
                                 }))
          << phase << " " << tag.name;
    }
  }
};

TEST_P(ExpressionTagTest, EveryTagHoldsOneKeyPerRecord) {
  TDBFFormat format = GetParam();
  TTempFolder folder;
  // The expression tags borrow the type and length of WIDE, as a program
  // that sizes keys by the expression's result would have made them.
  CreateTagged(format, folder,
               {Column("ID", "numeric", 5, 0, true), Column("NAME", "char", 8, -1, true),
                Column("CITY", "char", 8, -1, true), Column("BORN", "date", -1, -1, false),
                Column("WIDE", "char", 20, -1, true)},
               {{"CITYNAME", 4, "UPPER(CITY)+NAME"}, {"BORNID", 4, "DTOS(BORN)+STR(ID,5)"}});
  auto table = OpenTable(format, folder.Path(), "T");
  ASSERT_NE(table->IndexFile(), nullptr);

  std::mt19937 random(11);
  std::vector<TPerson> people;
  for (int i = 0; i < 400; ++i) {
    people.push_back(RandomPerson(random, i % 50));
    TVirtualValues values = PersonValues(people.back());
    table->InsertRecord(values);
  }
  ExpectOneKeyPerRecord(*table, people, "after inserts");

  // Edits change one, two or none of the fields a tag reads.
  for (int i = 0; i < 300; ++i) {
    int r = static_cast<int>(random() % people.size());
    TPerson changed = RandomPerson(random, people[r].Id);
    if (random() % 3 == 0) changed.Name = people[r].Name;
    if (random() % 3 == 0) changed.City = people[r].City;
    if (random() % 5 == 0) changed.Id = static_cast<int>(random() % 50);
    changed.Deleted = people[r].Deleted;
    people[r] = changed;
    table->SetRecNo(r);
    TVirtualValues values = PersonValues(changed);
    table->EditRecord(values);
  }
  ExpectOneKeyPerRecord(*table, people, "after edits");

  // Deleted records keep their keys, also through a reindex, as in dBase
  // and FoxPro: only a pack removes them.
  for (int i = 0; i < 100; ++i) {
    int r = static_cast<int>(random() % people.size());
    people[r].Deleted = true;
    table->SetRecNo(r);
    table->SetRecordDeleted(true);
  }
  ExpectOneKeyPerRecord(*table, people, "after deletes");

  table->ReindexTable();
  ExpectOneKeyPerRecord(*table, people, "after reindexing");

  // Reopened, the tags are read from the file again.
  table->Close();
  table = OpenTable(format, folder.Path(), "T");
  TPerson late = RandomPerson(random, 7);
  people.push_back(late);
  TVirtualValues values = PersonValues(late);
  table->InsertRecord(values);
  int r = static_cast<int>(
      std::find_if(people.begin(), people.end(), [](const TPerson& p) { return !p.Deleted; }) -
      people.begin());
  table->SetRecNo(r);
  people[r].City = "Bergen";
  values = PersonValues(people[r]);
  table->EditRecord(values);
  ExpectOneKeyPerRecord(*table, people, "after reopening");
}

TEST_P(ExpressionTagTest, RollingBackAnEditRestoresTheKeys) {
  TDBFFormat format = GetParam();
  TTempFolder folder;
  CreateTagged(format, folder,
               {Column("ID", "numeric", 5, 0, true), Column("NAME", "char", 8, -1, true),
                Column("CITY", "char", 8, -1, true), Column("BORN", "date", -1, -1, false),
                Column("WIDE", "char", 20, -1, true)},
               {{"CITYNAME", 4, "UPPER(CITY)+NAME"}, {"BORNID", 4, "DTOS(BORN)+STR(ID,5)"}});
  auto table = OpenTable(format, folder.Path(), "T");
  std::vector<TPerson> people = {{"ann", "oslo", "19900101", 1}, {"bob", "rome", "", 2}};
  for (const TPerson& p : people) {
    TVirtualValues values = PersonValues(p);
    table->InsertRecord(values);
  }
  table->SetInTransaction(true);
  table->SetRecNo(1);
  TVirtualValues values = PersonValues({"carl", "paris", "19910202", 9});
  table->EditRecord(values);
  table->RollbackTransaction();
  table->SetInTransaction(false);
  ExpectOneKeyPerRecord(*table, people, "after the rollback");
}

// An index file copied back from before the last inserts misses their
// keys; reindexing builds every tag from the live records again.
TEST_P(ExpressionTagTest, ReindexRebuildsAStaleIndex) {
  TDBFFormat format = GetParam();
  TTempFolder folder;
  CreateTagged(format, folder,
               {Column("ID", "numeric", 5, 0, true), Column("NAME", "char", 8, -1, true),
                Column("CITY", "char", 8, -1, true), Column("BORN", "date", -1, -1, false),
                Column("WIDE", "char", 20, -1, true)},
               {{"CITYNAME", 4, "UPPER(CITY)+NAME"}, {"BORNID", 4, "DTOS(BORN)+STR(ID,5)"}});
  std::string indexName = IndexFileName(folder, format);
  std::vector<TPerson> people = {{"ann", "oslo", "19900101", 1}, {"bob", "rome", "", 2}};
  auto table = OpenTable(format, folder.Path(), "T");
  TVirtualValues values = PersonValues(people[0]);
  table->InsertRecord(values);
  table->Close();
  std::string stale = ReadBytes(indexName);
  table = OpenTable(format, folder.Path(), "T");
  values = PersonValues(people[1]);
  table->InsertRecord(values);
  table->Close();
  WriteBytes(indexName, stale);
  table = OpenTable(format, folder.Path(), "T");
  table->ReindexTable();
  ExpectOneKeyPerRecord(*table, people, "after reindexing");
  std::string key;
  int tag = table->IndexFile()->GetIndexNo("ID");
  ASSERT_TRUE(table->GetIndexKeyData(Int(2), 0, key, tag));
  EXPECT_EQ(table->IndexFile()->CollectCandidates(tag, 3, key), std::vector<TRecNo>{2});
}

INSTANTIATE_TEST_SUITE_P(Formats, ExpressionTagTest,
                         ::testing::Values(dfdBaseIV, dfdBaseVII, dfFoxPro2, dfVisualFoxPro),
                         [](const auto& info) { return DBFFormatName(info.param); });

// ---------------------------------------------------------------------------
// Searches equal full scans

// Orders two stored or probe values the way the reader's final test does:
// numbers, dates and booleans by value, text byte by byte.
int CompareValues(const TVariant& a, const TVariant& b) {
  auto numeric = [](const TVariant& v) {
    switch (v.Type()) {
      case TVariantType::Boolean:
      case TVariantType::Integer:
      case TVariantType::Float:
      case TVariantType::Currency:
      case TVariantType::Date:
        return true;
      default:
        return false;
    }
  };
  if (numeric(a) && numeric(b)) {
    double x = a.AsFloat();
    double y = b.AsFloat();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  int c = a.AsString().compare(b.AsString());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool Holds(int op, int c) {
  switch (op) {
    case 0:
      return c == 0;
    case 1:
      return c > 0;
    case 2:
      return c < 0;
    case 3:
      return c >= 0;
    case 4:
      return c <= 0;
    default:
      return c != 0;
  }
}

struct TSearchCase {
  std::string label;
  TDBFFormat format;
  TColumnInfo column;
  std::function<TVirtualValue(std::mt19937&)> value;
  // Below the least, above the greatest, present, between two, blank, and
  // values the key cannot tell from a stored one (cut or rounded).
  std::vector<TVirtualValue> probes;
  bool descending = false;
  // ctest shows the case by its label, not as the struct's raw bytes.
  friend void PrintTo(const TSearchCase& c, std::ostream* out) { *out << c.label; }
};

TVirtualValue Pick(std::mt19937& random, const std::vector<TVirtualValue>& pool) {
  return pool[random() % pool.size()];
}

TVirtualValue Day(int year, int month, int day, double fraction = 0) {
  return TVirtualValue::Float(EncodeDate(year, month, day) + fraction);
}

std::vector<TSearchCase> SearchCases() {
  auto text = [](std::mt19937& r) {
    return Pick(r, {TVirtualValue(), Text(""), Text("A"), Text("AB"), Text("AB"), Text("ABCDEF"),
                    Text(" B"), Text("B"), Text("BA"), Text("M"), Text("MZZZZZ"), Text("abc")});
  };
  std::vector<TVirtualValue> textProbes = {Text(" A"),       Text("zz"),      Text("AB"),
                                           Text("AAA"),      TVirtualValue(), Text(""),
                                           Text("ABCDEFGH"), Text("ABCDEE~")};
  auto number = [](std::mt19937& r) {
    if (r() % 5 == 0) return TVirtualValue();
    if (r() % 2 == 0) return Num(static_cast<double>(static_cast<int>(r() % 9) - 4) / 2);
    return Pick(r, {Num(-100), Num(-0.01), Num(0), Num(0.01), Num(99.99), Num(12345.67)});
  };
  std::vector<TVirtualValue> numberProbes = {Num(-1000),
                                             Num(99999),
                                             Num(1.5),
                                             Num(1.25),
                                             TVirtualValue(),
                                             Num(0),
                                             Num(1.5000000000000002),
                                             Num(1.4999999999999998)};
  auto date = [](std::mt19937& r) {
    if (r() % 5 == 0) return TVirtualValue();
    return Text(fmt::format("2000-01-{:02d}", 1 + static_cast<int>(r() % 20)));
  };
  std::vector<TVirtualValue> dateProbes = {Day(1999, 1, 1), Day(2001, 1, 1), Day(2000, 1, 5),
                                           Day(2000, 1, 10, 0.5), TVirtualValue()};
  auto integer = [](std::mt19937& r) {
    if (r() % 6 == 0) return TVirtualValue();
    if (r() % 10 == 0) return Int(r() % 2 == 0 ? 2147483647 : -2147483647);
    return Int(static_cast<int>(r() % 11) - 5);
  };
  std::vector<TVirtualValue> integerProbes = {
      Int(-2147483647), Int(2147483647), Int(0), Int(3), Num(2.5), Num(-0.5), TVirtualValue()};
  auto logical = [](std::mt19937& r) { return Pick(r, {TVirtualValue(), Int(1), Int(0), Int(0)}); };
  std::vector<TVirtualValue> logicalProbes = {Int(0), Int(1), TVirtualValue()};

  return {
      {"MdxChar", dfdBaseIV, Column("V", "char", 6), text, textProbes},
      {"MdxNumeric", dfdBaseIV, Column("V", "numeric", 10, 2), number, numberProbes},
      {"MdxDate", dfdBaseIV, Column("V", "date"), date, dateProbes},
      {"MdxInteger", dfdBaseVII, Column("V", "integer"), integer, integerProbes},
      {"MdxDescendingChar", dfdBaseIV, Column("V", "char", 6), text, textProbes, true},
      {"MdxDescendingNumeric", dfdBaseVII, Column("V", "numeric", 10, 2), number, numberProbes,
       true},
      {"CdxChar", dfFoxPro2, Column("V", "char", 6), text, textProbes},
      {"CdxNumeric", dfFoxPro2, Column("V", "numeric", 10, 2), number, numberProbes},
      {"CdxDate", dfFoxPro2, Column("V", "date"), date, dateProbes},
      {"CdxLogical", dfFoxPro2, Column("V", "logical"), logical, logicalProbes},
      {"CdxNullableInteger", dfVisualFoxPro, Column("V", "integer"), integer, integerProbes},
      {"CdxNullableChar", dfVisualFoxPro, Column("V", "char", 6), text, textProbes},
      {"CdxDescendingDate", dfVisualFoxPro, Column("V", "date"), date, dateProbes, true},
  };
}

class IndexSearchTest : public ::testing::TestWithParam<TSearchCase> {};

TEST_P(IndexSearchTest, SearchesFindWhatAFullScanFinds) {
  const TSearchCase& c = GetParam();
  TTempFolder folder;
  // Field 0 carries the table's own tag; the tag V is added as another
  // program would have (our own tags on logical fields are refused, so the
  // tag on V borrows the key layout of the one-byte field K).
  int borrowed = c.column.DataType == "logical" ? 0 : 1;
  auto headers =
      CreateTagged(c.format, folder, {Column("K", "char", 1), c.column}, {{"V", borrowed, "V"}});
  if (c.descending) MakeDescending(c.format, folder, "V", headers[0]);
  auto table = OpenTable(c.format, folder.Path(), "T");
  TDBFIndexFile& index = *table->IndexFile();
  int tag = index.GetIndexNo("V");
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(index.GetIndexIsValid(tag));
  ASSERT_EQ(index.GetIndexIsDescending(tag), c.descending);

  std::mt19937 random(5);
  int count = 1200;
  auto other = [&] { return Text(std::string(1, static_cast<char>('a' + random() % 26))); };
  for (int i = 0; i < count; ++i) {
    TVirtualValues values = {other(), c.value(random)};
    table->InsertRecord(values);
  }
  for (int i = 0; i < 500; ++i) {
    table->SetRecNo(static_cast<int>(random() % count));
    TVirtualValues values = {other(), c.value(random)};
    table->EditRecord(values);
  }
  for (int i = 0; i < 100; ++i) {
    table->SetRecNo(static_cast<int>(random() % count));
    table->SetRecordDeleted(true);
  }
  ASSERT_EQ(Tree(*table).CheckTree(tag), "");

  // The full scan: every live record's value, read back from the table.
  std::vector<std::optional<TVariant>> stored(count);
  std::vector<bool> live(count);
  for (int r = 0; r < count; ++r) {
    table->SetRecNo(r);
    ASSERT_TRUE(table->ReadRecord());
    live[r] = !table->RecordDeleted();
    if (!table->GetFieldNull(1)) stored[r] = table->GetFieldValue(1);
  }
  auto holds = [&](int r, int op, const TVirtualValue& probe) {
    if (probe.ValueType == vkNone || !stored[r] || stored[r]->IsNullOrEmpty()) return false;
    return Holds(op, CompareValues(*stored[r], probe.Value));
  };

  for (const TVirtualValue& probe : c.probes) {
    std::string key;
    ASSERT_TRUE(table->GetIndexKeyData(probe, 1, key, tag));
    for (int op = 0; op <= 5; ++op) {
      SCOPED_TRACE(::testing::Message()
                   << "op " << op << " probe "
                   << (probe.ValueType == vkNone ? "NULL" : probe.Value.AsString()));
      std::set<int> scan;
      for (int r = 0; r < count; ++r) {
        if (live[r] && holds(r, op, probe)) scan.insert(r + 1);
      }
      std::vector<TRecNo> candidates = index.CollectCandidates(tag, op, key);
      std::set<int> distinct(candidates.begin(), candidates.end());
      EXPECT_EQ(distinct.size(), candidates.size()) << "a record is listed twice";
      EXPECT_TRUE(std::includes(distinct.begin(), distinct.end(), scan.begin(), scan.end()))
          << scan.size() << " found by the scan, " << distinct.size() << " candidates";
      std::set<int> retested;
      for (int recNo : candidates) {
        ASSERT_TRUE(recNo >= 1 && recNo <= count) << recNo;
        if (live[recNo - 1] && holds(recNo - 1, op, probe)) retested.insert(recNo);
      }
      EXPECT_EQ(retested, scan);
    }
  }
  EXPECT_THROW(index.CollectCandidates(tag, 6, std::string(index.GetIndexKeyLength(tag), ' ')),
               Exception);
}

INSTANTIATE_TEST_SUITE_P(Tags, IndexSearchTest, ::testing::ValuesIn(SearchCases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tabulith::dbf::test
