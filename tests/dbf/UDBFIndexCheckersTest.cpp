// The production indexes the engine writes, judged by other programs: the
// index checkers beside the source tree (../shared/checkers, or the folder
// in TABULITH_CHECKERS_DIR) open every tag with other engines and walk,
// count and seek it. Tables of every variant with tags on text, numbers,
// dates and an expression go through inserts, key changes, deletes, pack,
// reindex and zap; tables the checkers' engines made are written by ours
// and judged again; and every search through a tag returns what a scan of
// the rows SELECT returns gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UCDXFile.h"
#include "UDBFConnection.h"
#include "UDBFFileClass.h"
#include "UDBFFormat.h"
#include "UDBFIndexTree.h"
#include "UMDXFile.h"
#include "UStringUtil.h"

namespace tabulith::dbf::test {
namespace {

namespace fs = std::filesystem;
using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

std::string CheckersDir() {
  if (const char* dir = std::getenv("TABULITH_CHECKERS_DIR")) return dir;
  return TABULITH_CHECKERS_DIR;
}

bool HaveCheckers() {
  return fs::exists(CheckersDir() + "/check-index");
}

#define SKIP_WITHOUT_CHECKERS()                                                            \
  if (!HaveCheckers())                                                                     \
  GTEST_SKIP() << "the index checkers are not there (" << CheckersDir() << "/check-index;" \
               << " set TABULITH_CHECKERS_DIR)"

std::string Quoted(const std::string& text) {
  return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

// The lines of a checker's report that say what failed.
std::string Findings(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  std::string found;
  int kept = 0;
  while (std::getline(lines, line)) {
    bool failing = line.find("FAIL") != std::string::npos ||
                   line.find("rror") != std::string::npos ||
                   line.find("not found") != std::string::npos ||
                   line.find("but the record") != std::string::npos || line.find("==") == 0;
    if (failing && kept++ < 40) found += line + "\n";
  }
  return found;
}

// Runs `checker` (a program of the checkers' folder) with its arguments;
// answers its report and leaves its exit status in `status`.
std::string RunChecker(const std::string& arguments, int& status) {
  return RunCommand(CheckersDir() + "/" + arguments + " 2>&1", status);
}

// Every checker that knows the table's index passes it (or those of `only`).
void ExpectCheckersPass(const std::string& table, const std::string& stage,
                        const std::string& only = "") {
  int status = 0;
  std::string options = only.empty() ? "" : "--only " + only + " ";
  std::string report = RunChecker("check-index " + options + Quoted(table), status);
  EXPECT_EQ(status, 0) << stage << ":\n" << Findings(report);
  EXPECT_NE(report.find("RESULT PASS"), std::string::npos) << stage << ":\n" << report;
}

// --- SQL ---

TVariant NullOr(const std::optional<std::string>& text) {
  return text ? TVariant::FromString(*text) : TVariant::Null();
}

class TSql {
 public:
  TSql(const std::string& folder, TDBFFormat format) {
    connection_.SetDatabase(folder);
    connection_.SetDirect(true);
    connection_.SetDBFFormat(format);
    connection_.Connect();
  }
  std::int64_t Exec(const std::string& sql, const std::vector<TVariant>& params = {}) {
    TDBFDirectCommand command(connection_);
    command.SetSQL(sql);
    if (!params.empty()) command.Prepare();
    for (std::size_t i = 0; i < params.size(); ++i) {
      command.BindParam(static_cast<int>(i), params[i]);
    }
    command.Execute();
    return command.RowsAffected();
  }
  // Rows as SELECT returns them: NULL as nullopt, everything else as text.
  std::vector<std::vector<std::optional<std::string>>> Query(
      const std::string& sql, const std::vector<TVariant>& params = {}) {
    TDBFDirectCommand command(connection_);
    command.SetSQL(sql);
    command.Prepare();
    for (std::size_t i = 0; i < params.size(); ++i) {
      command.BindParam(static_cast<int>(i), params[i]);
    }
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (bool row = command.Execute(); row; row = command.Fetch()) {
      std::vector<std::optional<std::string>> values;
      for (int c = 0; c < command.ColumnCount(); ++c) {
        TVariant v = command.ColumnValue(c);
        values.push_back(v.IsNull() ? std::nullopt : std::optional<std::string>(v.AsString()));
      }
      rows.push_back(values);
    }
    return rows;
  }
  TDBFConnection& Connection() { return connection_; }

 private:
  TDBFConnection connection_;
};

// --- values like the checkers' own tables: duplicates, blank and blank-led
// names, negative amounts, zero, NULL, blank dates ---

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "",        " lead", "  lead2", "ALPHA", "alpha", "McDonald", "mcdonald",
      "o'brien", "zeta",  "eta",     "beta",  "Gamma", "_under",   "name with twenty chr",
      "x"};
  return names;
}

std::optional<std::string> RandomName(std::mt19937& random) {
  const std::string& base = Names()[random() % Names().size()];
  if (random() % 3 == 0) return base + std::to_string(random() % 40);
  return base;
}

std::optional<std::string> RandomAmount(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return std::nullopt;
    case 1:
      return std::string("0");
    case 2:
      return fmt::format("0.0{}", random() % 10);
    default: {
      long long cents = static_cast<long long>(random() % 200000001) - 100000000;
      if (random() % 4 == 0) cents = (cents / 100) * 100;
      return fmt::format("{}{}.{:02d}", cents < 0 ? "-" : "", std::llabs(cents) / 100,
                         std::llabs(cents) % 100);
    }
  }
}

std::optional<std::string> RandomBorn(std::mt19937& random) {
  if (random() % 6 == 0) return std::nullopt;
  return fmt::format("{:04d}-{:02d}-{:02d}", 1900 + random() % 200, 1 + random() % 12,
                     1 + random() % 28);
}

// --- searches against the rows SELECT returns ---

struct TRow {
  std::int64_t RowId = 0;
  std::optional<std::string> Name, Amount, Born;
};

std::vector<TRow> AllRows(TSql& sql, const std::string& table) {
  std::vector<TRow> rows;
  for (auto& r : sql.Query("select rowid, NAME, AMOUNT, BORN from " + table)) {
    rows.push_back({std::stoll(*r[0]), r[1], r[2], r[3]});
  }
  return rows;
}

// SQL's answer for `value op probe`: NULL matches nothing.
bool Holds(const std::optional<std::string>& value, const std::string& op, const TVariant& probe,
           bool numeric) {
  if (!value) return false;
  int c = 0;
  if (numeric) {
    double a = std::stod(*value);
    double b = probe.AsFloat();
    c = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    int raw = value->compare(probe.AsString());
    c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
  }
  if (op == "=") return c == 0;
  if (op == "<") return c < 0;
  if (op == ">") return c > 0;
  if (op == "<=") return c <= 0;
  return c >= 0;
}

// Every comparison on every tagged column gives the rows a scan of SELECT's
// values gives, and IS NULL the rows SELECT shows as NULL.
void ExpectSearchesMatchScans(TSql& sql, const std::string& table, const std::string& stage) {
  std::vector<TRow> rows = AllRows(sql, table);
  struct TColumn {
    std::string name;
    bool numeric;
    std::function<const std::optional<std::string>&(const TRow&)> value;
    std::vector<TVariant> probes;
  };
  std::vector<TColumn> columns = {{"NAME", false, [](const TRow& r) -> const auto& {return r.Name;
}
, {
  TVariant::FromString("McDonald"), TVariant::FromString(" lead"), TVariant::FromString("")
}
}  // namespace
, {"AMOUNT", true, [](const TRow& r) -> const auto& {return r.Amount;
}  // namespace tabulith::dbf::test
, {
  TVariant::FromFloat(0), TVariant::FromFloat(-3.13)
}
}
, {"BORN", false, [](const TRow& r) -> const auto& {return r.Born;
}
, {
  TVariant::FromString("1950-06-15")
}
}
,
}
;
// Values the table holds are probes too.
for (std::size_t i = 0; i < rows.size() && i < 2; ++i) {
  const TRow& r = rows[(i * 7919) % rows.size()];
  if (r.Name) columns[0].probes.push_back(TVariant::FromString(*r.Name));
  if (r.Amount) columns[1].probes.push_back(TVariant::FromFloat(std::stod(*r.Amount)));
  if (r.Born) columns[2].probes.push_back(TVariant::FromString(*r.Born));
}
for (const TColumn& column : columns) {
  for (const std::string op : {"=", "<", ">", "<=", ">="}) {
    for (const TVariant& probe : column.probes) {
      std::set<std::int64_t> expected;
      for (const TRow& r : rows) {
        if (Holds(column.value(r), op, probe, column.numeric)) expected.insert(r.RowId);
      }
      std::set<std::int64_t> got;
      for (auto& r :
           sql.Query(fmt::format("select rowid from {} where {} {} ?", table, column.name, op),
                     {probe})) {
        got.insert(std::stoll(*r[0]));
      }
      EXPECT_EQ(got, expected) << stage << ": " << column.name << " " << op << " '"
                               << probe.AsString() << "'";
    }
  }
  std::set<std::int64_t> nulls;
  for (const TRow& r : rows) {
    if (!column.value(r)) nulls.insert(r.RowId);
  }
  std::set<std::int64_t> got;
  for (auto& r : sql.Query("select rowid from " + table + " where " + column.name + " is null")) {
    got.insert(std::stoll(*r[0]));
  }
  EXPECT_EQ(got, nulls) << stage << ": " << column.name << " is null";
}
}

// --- writes ---

void InsertRows(TSql& sql, const std::string& table, std::mt19937& random, int count) {
  for (int i = 0; i < count; ++i) {
    sql.Exec(
        "insert into " + table + " (NAME, AMOUNT, BORN) values (?, ?, ?)",
        {NullOr(RandomName(random)), NullOr(RandomAmount(random)), NullOr(RandomBorn(random))});
  }
}

void UpdateRows(TSql& sql, const std::string& table, std::mt19937& random, int count) {
  std::int64_t rows = std::stoll(*sql.Query("select count(*) from " + table)[0][0]);
  for (int i = 0; i < count && rows > 0; ++i) {
    std::int64_t rowId = 1 + static_cast<std::int64_t>(random() % rows);
    switch (random() % 4) {
      case 0:
        sql.Exec("update " + table + " set NAME = ? where rowid = ?",
                 {NullOr(RandomName(random)), TVariant::FromInt(rowId)});
        break;
      case 1:
        sql.Exec("update " + table + " set AMOUNT = ? where rowid = ?",
                 {NullOr(RandomAmount(random)), TVariant::FromInt(rowId)});
        break;
      case 2:
        sql.Exec("update " + table + " set BORN = ? where rowid = ?",
                 {NullOr(RandomBorn(random)), TVariant::FromInt(rowId)});
        break;
      default:
        sql.Exec("update " + table + " set NAME = ?, AMOUNT = ?, BORN = ? where rowid = ?",
                 {NullOr(RandomName(random)), NullOr(RandomAmount(random)),
                  NullOr(RandomBorn(random)), TVariant::FromInt(rowId)});
    }
  }
}

void DeleteRows(TSql& sql, const std::string& table, std::mt19937& random, int count) {
  std::int64_t rows = std::stoll(*sql.Query("select count(*) from " + table)[0][0]);
  for (int i = 0; i < count; ++i) {
    sql.Exec("delete from " + table + " where rowid = ?",
             {TVariant::FromInt(1 + static_cast<std::int64_t>(random() % rows))});
  }
}

// --- trees built at once against keys added one by one ---

using TTagWalks = std::vector<std::vector<std::pair<std::string, int>>>;

TTagWalks WalkAll(TDBFIndexTree& tree) {
  TTagWalks walks;
  for (int tag = 0; tag < tree.GetIndexCount(); ++tag) walks.push_back(tree.Walk(tag));
  return walks;
}

TDBFIndexTree& TreeOf(TDBFDBase& table) {
  return dynamic_cast<TDBFIndexTree&>(*table.IndexFile());
}

// What adding the keys one by one gives: every tag emptied, then every
// record's keys, built as an insert builds them, added in record order.
TTagWalks AddedOneByOne(TDBFDBase& table) {
  TDBFIndexTree& tree = TreeOf(table);
  std::vector<TIndexKeyList> keys(tree.GetIndexCount());
  for (TRecNo recNo = 0; recNo < static_cast<TRecNo>(table.GetRecordCount()); ++recNo) {
    table.SetRecNo(recNo);
    EXPECT_TRUE(table.ReadRecord());
    std::vector<std::optional<std::string>> recordKeys = table.CurrentRecordKeys();
    for (std::size_t tag = 0; tag < recordKeys.size(); ++tag) {
      if (recordKeys[tag]) keys[tag].Add(*recordKeys[tag], recNo + 1);
    }
  }
  table.SetRecNo(-1);
  // The interface's own rebuild: the tags emptied, then one Add per key.
  tree.TDBFIndexFile::RebuildIndex(keys);
  return WalkAll(tree);
}

// The fewest blocks an .MDX tree of `entries` can have.
std::size_t FewestMdxBlocks(std::size_t entries, std::size_t keysPerBlock) {
  std::size_t level = std::max<std::size_t>(1, (entries + keysPerBlock - 1) / keysPerBlock);
  std::size_t total = level;
  while (level > 1) {
    level = (level + keysPerBlock) / (keysPerBlock + 1);
    total += level;
  }
  return total;
}

void ExpectSoundTrees(TDBFIndexTree& tree, const std::string& stage) {
  for (int tag = 0; tag < tree.GetIndexCount(); ++tag) {
    EXPECT_EQ(tree.CheckTree(tag), "") << stage << ": tag " << tree.GetIndexName(tag);
  }
}

// ---------------------------------------------------------------------------
// Tables the engine makes

struct TVariantCase {
  const char* Name;
  TDBFFormat Format;
  bool Nullable;  // Visual FoxPro: columns that may hold NULL
  friend void PrintTo(const TVariantCase& c, std::ostream* out) { *out << c.Name; }
};

class IndexCheckersTest : public ::testing::TestWithParam<TVariantCase> {};

TEST_P(IndexCheckersTest, EveryStageOfATablePassesTheCheckers) {
  SKIP_WITHOUT_CHECKERS();
  const TVariantCase& c = GetParam();
  TTempFolder folder;
  TSql sql(folder.Path(), c.Format);
  std::string notNull = c.Format == dfVisualFoxPro && !c.Nullable ? " not null" : "";
  sql.Exec(fmt::format("create table T (NAME char(20){0}, AMOUNT numeric(10,2){0}, BORN date{0})",
                       notNull));
  sql.Exec("create index T_NAME on T (NAME)");
  sql.Exec("create index T_AMOUNT on T (AMOUNT)");
  sql.Exec("create index T_BORN on T ([BORN])");
  sql.Exec("create index T_UNAME on T (UPPER(NAME))");
  std::string table = folder.File("T.DBF");
  std::mt19937 random(20240601);

  // Keys of fields that may hold NULL start with a byte telling NULL from a
  // value, the layout Visual FoxPro and CodeBase give them. The Harbour
  // driver knows no such byte and refuses these tags ("Data width error"):
  // no layout satisfies both, so such tables are judged by CodeBase.
  std::string only = c.Nullable ? "cbcheck-cdx" : "";
  auto check = [&](const std::string& stage) { ExpectCheckersPass(table, stage, only); };

  InsertRows(sql, "T", random, 400);
  check("after inserts");
  UpdateRows(sql, "T", random, 200);
  check("after key changes");
  ExpectSearchesMatchScans(sql, "T", "after key changes");
  DeleteRows(sql, "T", random, 80);
  check("after deletes");
  sql.Exec("pack T");
  check("after pack");
  ExpectSearchesMatchScans(sql, "T", "after pack");
  DeleteRows(sql, "T", random, 30);
  sql.Exec("reindex T");
  check("after reindex");
  sql.Exec("zap T");
  check("after zap");
  InsertRows(sql, "T", random, 40);
  check("after inserts into the zapped table");
  ExpectSearchesMatchScans(sql, "T", "after inserts into the zapped table");
}

INSTANTIATE_TEST_SUITE_P(Variants, IndexCheckersTest,
                         ::testing::Values(TVariantCase{"dBaseIV", dfdBaseIV, false},
                                           TVariantCase{"dBaseVII", dfdBaseVII, false},
                                           TVariantCase{"FoxPro2", dfFoxPro2, false},
                                           TVariantCase{"VisualFoxPro", dfVisualFoxPro, false},
                                           TVariantCase{"VisualFoxProNullable", dfVisualFoxPro,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Nodes that empty, free blocks, dropped tags

class FreedNodesTest : public ::testing::TestWithParam<TDBFFormat> {};

// Long keys make narrow trees (nine keys a block in an .MDX, four entries a
// branch in a .CDX): moving a run of keys to the end empties leaves and
// branches, whose blocks go to the free list and come back for new nodes;
// a dropped tag gives up all of its blocks. No checker finds a block that
// belongs to nothing.
TEST_P(FreedNodesTest, EmptiedNodesAndDroppedTagsLeaveNoLostBlocks) {
  SKIP_WITHOUT_CHECKERS();
  TTempFolder folder;
  TSql sql(folder.Path(), GetParam());
  sql.Exec("create table T (NAME char(100), AMOUNT numeric(10,2), BORN date)");
  sql.Exec("create index T_NAME on T (NAME)");
  sql.Exec("create index T_AMOUNT on T (AMOUNT)");
  std::string table = folder.File("T.DBF");
  auto name = [](int i) { return TVariant::FromString(fmt::format("N{:05d} {:>60}", i, i)); };
  for (int i = 0; i < 300; ++i) {
    sql.Exec("insert into T (NAME, AMOUNT) values (?, ?)", {name(i), TVariant::FromInt(i)});
  }
  ExpectCheckersPass(table, "after ascending inserts");
  sql.Exec(
      "update T set NAME = 'Z' || NAME, AMOUNT = AMOUNT + 1000000 where rowid between 40 and 260");
  ExpectCheckersPass(table, "after emptying the middle");
  for (int i = 300; i < 400; ++i) {
    sql.Exec("insert into T (NAME, AMOUNT) values (?, ?)", {name(i - 200), TVariant::FromInt(i)});
  }
  ExpectCheckersPass(table, "after filling freed blocks");
  sql.Exec("drop index T_AMOUNT on T");
  ExpectCheckersPass(table, "after dropping a tag");
  ExpectSearchesMatchScans(sql, "T", "after dropping a tag");
}

INSTANTIATE_TEST_SUITE_P(Formats, FreedNodesTest, ::testing::Values(dfdBaseIV, dfFoxPro2),
                         [](const auto& info) { return DBFFormatName(info.param); });

// ---------------------------------------------------------------------------
// Tags without a NULL byte on fields that may hold NULL

// Sets the key length of the .CDX tag over `expression`.
void SetCdxKeyLength(const std::string& path, const std::string& expression, int keyLength) {
  std::string bytes = ReadWholeFile(path);
  bool found = false;
  for (std::size_t at = cdx::kHeaderSize; at + cdx::kHeaderSize <= bytes.size(); at += 512) {
    std::string pool = expression + '\0';
    if (bytes.compare(at + cdx::kHdrKeyPool, pool.size(), pool) != 0) continue;
    if (format::GetLE16(bytes.data() + at + cdx::kHdrExpressionLen) != pool.size()) continue;
    format::PutLE16(bytes.data() + at + cdx::kHdrKeyLength, static_cast<std::uint16_t>(keyLength));
    found = true;
  }
  ASSERT_TRUE(found) << expression;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Tags that a program without NULL bytes (Harbour) made on fields that may
// hold NULL, as long as the field's keys: the engine keeps their layout
// (NULL keyed as the blank value) and that program finds them sound.
TEST(NullByteTagTest, TagsWithoutANullByteKeepTheirLayout) {
  SKIP_WITHOUT_CHECKERS();
  TTempFolder folder;
  {
    TSql sql(folder.Path(), dfVisualFoxPro);
    sql.Exec("create table T (NAME char(20), AMOUNT numeric(10,2), BORN date)");
    sql.Exec("create index T_NAME on T (NAME)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_BORN on T (BORN)");
  }
  SetCdxKeyLength(folder.File("T.CDX"), "NAME", 20);
  SetCdxKeyLength(folder.File("T.CDX"), "AMOUNT", 8);
  SetCdxKeyLength(folder.File("T.CDX"), "BORN", 8);
  if (HasFatalFailure()) return;
  TSql sql(folder.Path(), dfAuto);
  std::mt19937 random(9);
  InsertRows(sql, "T", random, 300);
  UpdateRows(sql, "T", random, 200);
  ExpectCheckersPass(folder.File("T.DBF"), "without NULL bytes", "hbcheck,hbcheck-x");
  ExpectSearchesMatchScans(sql, "T", "without NULL bytes");
}

// ---------------------------------------------------------------------------
// A tag's condition

// A tag indexed FOR a condition holds the keys of the records that meet it,
// through inserts and changes across it; it serves no searches, which
// still find every record. CodeBase checks such a tag against the records
// that meet its condition (the checkers' own walks expect every record in
// every tag, so they judge the other tag only).
TEST(TagConditionTest, KeysAreKeptForTheRecordsThatMeetTheCondition) {
  SKIP_WITHOUT_CHECKERS();
  TTempFolder folder;
  {
    TSql sql(folder.Path(), dfFoxPro2);
    sql.Exec("create table T (NAME char(20), AMOUNT numeric(10,2), BORN date)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_NAME on T (NAME)");
  }
  SetCdxFilter(folder.File("T.CDX"), "AMOUNT", "AMOUNT>0");
  if (HasFatalFailure()) return;
  std::set<int> positive;
  {
    TSql sql(folder.Path(), dfAuto);
    std::mt19937 random(5);
    InsertRows(sql, "T", random, 300);
    UpdateRows(sql, "T", random, 200);
    ExpectSearchesMatchScans(sql, "T", "with a condition");
    for (const TRow& r : AllRows(sql, "T")) {
      if (r.Amount && std::stod(*r.Amount) > 0) positive.insert(static_cast<int>(r.RowId));
    }
  }
  int status = 0;
  std::string report = RunChecker("cbcheck-cdx check " + Quoted(folder.File("T.DBF")), status);
  EXPECT_NE(report.find("T_AMOUNT   t4check: OK"), std::string::npos) << report;
  EXPECT_NE(report.find("D4CHECK OK"), std::string::npos) << report;
  for (const char* checker : {"hbcheck", "hbcheck-x"}) {
    report = RunChecker(std::string(checker) + " check " + Quoted(folder.File("T.DBF")) + " T_NAME",
                        status);
    EXPECT_EQ(status, 0) << checker << ":\n" << report;
  }

  auto table = OpenTable(dfFoxPro2, folder.Path(), "T");
  auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
  int tag = tree.GetIndexNo("T_AMOUNT");
  EXPECT_EQ(tree.GetIndexFilterText(tag), "AMOUNT>0");
  std::set<int> keyed;
  for (const auto& entry : tree.Walk(tag)) keyed.insert(entry.second);
  EXPECT_EQ(keyed, positive);
}

// An .MDX tag header can say that the tag has a condition without the
// engine reading the condition's text. Keys written for every record would
// be ones the other programs leave out, so writes that need the tag's keys
// are refused with a message naming it (unless the connection ignores index
// errors), and the tag serves no search.
TEST(TagConditionTest, AnMdxConditionTheEngineCannotReadStopsWritesNotReads) {
  TTempFolder folder;
  {
    TSql sql(folder.Path(), dfdBaseIV);
    sql.Exec("create table T (NAME char(20), AMOUNT numeric(10,2), BORN date)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_NAME on T (NAME)");
    std::mt19937 random(8);
    InsertRows(sql, "T", random, 50);
  }
  std::string mdx = folder.File("T.MDX");
  std::string bytes = ReadWholeFile(mdx);
  bool marked = false;
  const std::string expression = std::string("AMOUNT") + '\0';
  for (std::size_t at = 1024; at + 512 <= bytes.size(); at += 512) {
    if (bytes.compare(at + mdx::kIdxExpression, expression.size(), expression) != 0) continue;
    bytes[at + mdx::kIdxForExist] = 1;
    marked = true;
  }
  ASSERT_TRUE(marked);
  std::ofstream(mdx, std::ios::binary | std::ios::trunc) << bytes;

  TSql sql(folder.Path(), dfAuto);
  ExpectSearchesMatchScans(sql, "T", "with a condition not read");
  std::string message;
  try {
    sql.Exec("insert into T (NAME, AMOUNT) values ('new', 5)");
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("The condition FOR of index T_AMOUNT cannot be evaluated"),
            std::string::npos)
      << message;
  EXPECT_EQ(sql.Query("select count(*) from T"),
            (std::vector<std::vector<std::optional<std::string>>>{{"50"}}));
  EXPECT_EQ(ReadWholeFile(mdx), bytes);
  // A reindex is refused before it touches the index.
  message.clear();
  try {
    sql.Exec("reindex T");
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("The condition FOR of index T_AMOUNT cannot be evaluated"),
            std::string::npos)
      << message;
  EXPECT_EQ(ReadWholeFile(mdx), bytes);

  TDBFConnection lenient;
  lenient.SetDatabase(folder.Path());
  lenient.SetDirect(true);
  lenient.SetDBFFormat(dfdBaseIV);
  ASSERT_TRUE(lenient.SetOption("IgnoreIndexErrors", "True"));
  lenient.Connect();
  TDBFDirectCommand insert(lenient);
  insert.SetSQL("insert into T (NAME, AMOUNT) values ('new', 5)");
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 1);
}

// ---------------------------------------------------------------------------
// A write that fails half-way

class FailedWriteTest : public ::testing::TestWithParam<TDBFFormat> {};

// A disk that fails one write of the index in the middle of a record's key
// changes: the edit or insert fails, every tag is left exactly as it was
// (and the outside checkers agree), and the next write goes through.
TEST_P(FailedWriteTest, EveryTagStaysAsItWas) {
  TTempFolder folder;
  {
    TSql sql(folder.Path(), GetParam());
    sql.Exec(
        "create table T (NAME char(20) not null, AMOUNT numeric(10,2) not null, BORN date not "
        "null)");
    sql.Exec("create index T_NAME on T (NAME)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_UNAME on T (UPPER(NAME))");
    std::mt19937 random(3);
    InsertRows(sql, "T", random, 400);
  }
  bool mdx = GetParam() == dfdBaseIV;
  TFaultyFileSystem disk;
  disk.suffix = mdx ? ".MDX" : ".CDX";
  auto table = TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T");
  table->SetFileSystem(disk);
  table->Prepare();
  table->Open(false, false);
  auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
  auto walks = [&] {
    std::vector<std::vector<std::pair<std::string, int>>> all;
    for (int tag = 0; tag < tree.GetIndexCount(); ++tag) all.push_back(tree.Walk(tag));
    return all;
  };
  auto edit = [&](int recNo, int i) {
    table->SetRecNo(recNo);
    TVirtualValues values{Text(fmt::format("zz{:03d}", i)), Num(-5000 - i), Text("2001-02-03")};
    table->EditRecord(values);
  };
  int before = disk.writes;
  edit(10, 0);
  int writesOfAnEdit = disk.writes - before;
  ASSERT_GT(writesOfAnEdit, 3);
  for (int k = 0; k < writesOfAnEdit; ++k) {
    auto kept = walks();
    disk.failWriteCall = disk.writes + 1 + k;
    disk.failWrites = 1;
    // Whichever write fails, the message names the file of the table
    // (T.DBF or its index) that it failed on.
    std::string message;
    try {
      edit(20 + k, k + 1);
    } catch (const Exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("\r\n" + folder.File("T.")), std::string::npos) << message;
    disk.failWriteCall = -1;
    EXPECT_EQ(walks(), kept) << "failing write " << k;
  }
  // The same for inserts: the record is not added, and the next insert,
  // which takes its number, leaves no key of the failed one behind.
  auto insert = [&](int i) {
    TVirtualValues values{Text(fmt::format("ins{:03d}", i)), Num(7000 + i), Text("2002-03-04")};
    table->InsertRecord(values);
  };
  before = disk.writes;
  insert(0);
  int writesOfAnInsert = disk.writes - before;
  ASSERT_GT(writesOfAnInsert, 2);
  for (int k = 0; k < writesOfAnInsert; ++k) {
    auto kept = walks();
    std::uint64_t count = table->GetRecordCount();
    disk.failWriteCall = disk.writes + 1 + k;
    disk.failWrites = 1;
    EXPECT_THROW(insert(k + 1), Exception) << "failing insert write " << k;
    disk.failWriteCall = -1;
    EXPECT_EQ(walks(), kept) << "failing insert write " << k;
    EXPECT_EQ(table->GetRecordCount(), count);
  }
  insert(99);
  for (int tag = 0; tag < tree.GetIndexCount(); ++tag) EXPECT_EQ(tree.CheckTree(tag), "");
  edit(20, 99);
  table->Close();
  if (HaveCheckers()) ExpectCheckersPass(folder.File("T.DBF"), "after the failed writes");
}

// A file system whose renames can be refused.
class TRenameRefusingFileSystem : public TFaultyFileSystem {
 public:
  bool refuse = false;
  int Rename(const std::string& from, const std::string& to) override {
    return refuse ? EACCES : TFaultyFileSystem::Rename(from, to);
  }
};

// A reindex whose index writes fail at any point, or whose new index file
// cannot take the old one's place, fails and leaves the index file as it
// was, byte for byte, with no pending file behind; the table goes on with
// the tags it had.
TEST_P(FailedWriteTest, AReindexThatFailsLeavesTheIndexAsItWas) {
  TTempFolder folder;
  {
    TSql sql(folder.Path(), GetParam());
    sql.Exec(
        "create table T (NAME char(20) not null, AMOUNT numeric(10,2) not null, BORN date not "
        "null)");
    sql.Exec("create index T_NAME on T (NAME)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_UNAME on T (UPPER(NAME))");
    std::mt19937 random(31);
    InsertRows(sql, "T", random, 600);
  }
  const bool mdx = GetParam() == dfdBaseIV;
  const std::string index = folder.File(mdx ? "T.MDX" : "T.CDX");
  const std::string pending = folder.File(mdx ? "T.TMP.MDX" : "T.TMP.CDX");
  TRenameRefusingFileSystem disk;
  disk.suffix = mdx ? ".MDX" : ".CDX";
  auto table = TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T");
  table->SetFileSystem(disk);
  table->Prepare();
  table->Open(false, true);
  int before = disk.writes;
  table->ReindexTable();
  const int writesOfAReindex = disk.writes - before;
  ASSERT_GT(writesOfAReindex, 10);
  const std::string kept = ReadWholeFile(index);
  const TTagWalks walks = WalkAll(TreeOf(*table));
  auto expectKept = [&](const std::string& stage) {
    EXPECT_EQ(ReadWholeFile(index), kept) << stage;
    EXPECT_FALSE(fs::exists(pending)) << stage;
    EXPECT_EQ(WalkAll(TreeOf(*table)), walks) << stage;
  };
  for (int k : {0, 1, writesOfAReindex / 2, writesOfAReindex - 1}) {
    disk.failWriteCall = disk.writes + 1 + k;
    disk.failWrites = 1;
    EXPECT_THROW(table->ReindexTable(), Exception) << "failing write " << k;
    disk.failWriteCall = -1;
    expectKept(fmt::format("failing write {}", k));
  }
  disk.refuse = true;
  std::string message;
  try {
    table->ReindexTable();
  } catch (const Exception& e) {
    message = e.Message();
  }
  disk.refuse = false;
  EXPECT_EQ(message, "Cannot rename file, error \"Permission denied\"");
  expectKept("rename refused");
  TVirtualValues values{Text("after"), Num(1.5), Text("2003-04-05")};
  table->InsertRecord(values);
  ExpectSoundTrees(TreeOf(*table), "after the failed reindexes");
  EXPECT_EQ(TreeOf(*table).Walk(0).size(), 601u);
  table->Close();
  if (HaveCheckers()) ExpectCheckersPass(folder.File("T.DBF"), "after the failed reindexes");
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedWriteTest, ::testing::Values(dfdBaseIV, dfVisualFoxPro),
                         [](const auto& info) { return DBFFormatName(info.param); });

// ---------------------------------------------------------------------------
// A reindex that builds every tree at once

class BulkReindexTest : public ::testing::TestWithParam<TVariantCase> {};

// Thousands of records with duplicate, blank, blank-led and NULL values,
// changed and deleted ones among them: REINDEX gives every tag exactly the
// entries that adding the keys one by one gives, in trees of several levels
// with full nodes (as few blocks as an .MDX tree can have, fewer nodes than
// one by one in a .CDX), which the outside checkers pass, whose searches
// find what a scan finds, and which later inserts, key changes and deletes
// keep sound.
TEST_P(BulkReindexTest, EveryTagGetsTheKeysOfAddingThemOneByOneInFullNodes) {
  const TVariantCase& c = GetParam();
  TTempFolder folder;
  std::string notNull = c.Format == dfVisualFoxPro && !c.Nullable ? " not null" : "";
  std::mt19937 random(4711);
  {
    TSql sql(folder.Path(), c.Format);
    sql.Exec(fmt::format("create table T (NAME char(20){0}, AMOUNT numeric(10,2){0}, BORN date{0})",
                         notNull));
    sql.Exec("create index T_NAME on T (NAME)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_BORN on T ([BORN])");
    sql.Exec("create index T_UNAME on T (UPPER(NAME))");
    InsertRows(sql, "T", random, 2500);
    UpdateRows(sql, "T", random, 300);
    DeleteRows(sql, "T", random, 200);
  }
  const bool mdx = c.Format == dfdBaseIV || c.Format == dfdBaseVII;
  const std::string table = folder.File("T.DBF");
  const std::string only = c.Nullable ? "cbcheck-cdx" : "";
  TTagWalks oneByOne;
  std::vector<std::size_t> oneByOneNodes;
  {
    auto t = OpenTable(c.Format, folder.Path(), "T");
    oneByOne = AddedOneByOne(*t);
    for (int tag = 0; tag < TreeOf(*t).GetIndexCount(); ++tag) {
      oneByOneNodes.push_back(TreeOf(*t).NodePositions(tag).size());
    }
  }
  ASSERT_EQ(oneByOne.size(), 4u);
  for (const auto& walk : oneByOne) ASSERT_EQ(walk.size(), 2500u);
  {
    TSql sql(folder.Path(), c.Format);
    sql.Exec("reindex T");
  }
  {
    auto t = OpenTable(c.Format, folder.Path(), "T");
    TDBFIndexTree& tree = TreeOf(*t);
    EXPECT_EQ(WalkAll(tree), oneByOne);
    ExpectSoundTrees(tree, "after reindex");
    std::size_t levels = 0;
    for (int tag = 0; tag < tree.GetIndexCount(); ++tag) {
      levels = std::max(levels, tree.GetLeftmostEntry(tag).size());
      std::size_t nodes = tree.NodePositions(tag).size();
      if (mdx) {
        auto& file = dynamic_cast<TMDXFile&>(tree);
        EXPECT_EQ(nodes, FewestMdxBlocks(oneByOne[tag].size(), file.MaxNumKeys(tag)))
            << tree.GetIndexName(tag);
      } else {
        EXPECT_LT(nodes, oneByOneNodes[tag]) << tree.GetIndexName(tag);
      }
    }
    EXPECT_GE(levels, 3u);
  }
  if (HaveCheckers()) ExpectCheckersPass(table, "after reindex", only);
  {
    TSql sql(folder.Path(), c.Format);
    ExpectSearchesMatchScans(sql, "T", "after reindex");
    InsertRows(sql, "T", random, 300);
    UpdateRows(sql, "T", random, 400);
    DeleteRows(sql, "T", random, 100);
  }
  {
    auto t = OpenTable(c.Format, folder.Path(), "T");
    ExpectSoundTrees(TreeOf(*t), "after writes into the rebuilt tags");
  }
  if (HaveCheckers()) ExpectCheckersPass(table, "after writes into the rebuilt tags", only);
}

INSTANTIATE_TEST_SUITE_P(Variants, BulkReindexTest,
                         ::testing::Values(TVariantCase{"dBaseIV", dfdBaseIV, false},
                                           TVariantCase{"dBaseVII", dfdBaseVII, false},
                                           TVariantCase{"FoxPro2", dfFoxPro2, false},
                                           TVariantCase{"VisualFoxPro", dfVisualFoxPro, false},
                                           TVariantCase{"VisualFoxProNullable", dfVisualFoxPro,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Marks the tag over `expression` descending and (or) unique in its header,
// as other programs make such tags.
void MarkTag(const std::string& path, bool mdx, const std::string& expression, bool descending,
             bool unique) {
  std::string bytes = ReadWholeFile(path);
  const std::string stored = expression + '\0';
  bool found = false;
  for (std::size_t at = 1024; at + 1024 <= bytes.size(); at += 512) {
    if (mdx) {
      if (bytes.compare(at + mdx::kIdxExpression, stored.size(), stored) != 0) continue;
      auto& format = reinterpret_cast<std::uint8_t&>(bytes[at + mdx::kIdxKeyFormat]);
      if (descending) format |= mdx::kKeyFormatDescending;
      if (unique) format |= mdx::kKeyFormatUnique;
    } else {
      if (bytes.compare(at + cdx::kHdrKeyPool, stored.size(), stored) != 0) continue;
      if (format::GetLE16(bytes.data() + at + cdx::kHdrExpressionLen) != stored.size()) continue;
      if (descending) format::PutLE16(bytes.data() + at + cdx::kHdrDesc, 1);
      if (unique) bytes[at + cdx::kHdrOptions] |= cdx::kOptionUnique;
    }
    found = true;
  }
  ASSERT_TRUE(found) << expression;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BulkReindexOrderTest : public ::testing::TestWithParam<TDBFFormat> {};

// Descending and unique tags (as other programs make them) get from REINDEX
// what adding the keys one by one gives them: a descending .MDX tag its
// keys in reverse order, a descending .CDX tag its keys in ascending order
// (the order FoxPro keeps them in), a unique tag the first record of every
// key. Later writes keep the trees sound and searches right.
TEST_P(BulkReindexOrderTest, DescendingAndUniqueTagsKeepTheirOrder) {
  const TDBFFormat format = GetParam();
  const bool mdx = format == dfdBaseIV || format == dfdBaseVII;
  TTempFolder folder;
  {
    TSql sql(folder.Path(), format);
    sql.Exec("create table T (NAME char(20), AMOUNT numeric(10,2), BORN date)");
    sql.Exec("create index T_NAME on T (NAME)");
    sql.Exec("create index T_AMOUNT on T (AMOUNT)");
    sql.Exec("create index T_BORN on T (BORN)");
    sql.Exec("create index T_UNAME on T (UPPER(NAME))");
  }
  const std::string index = folder.File(mdx ? "T.MDX" : "T.CDX");
  MarkTag(index, mdx, "NAME", true, false);
  MarkTag(index, mdx, "AMOUNT", false, true);
  MarkTag(index, mdx, "BORN", true, true);
  if (HasFatalFailure()) return;
  std::mt19937 random(99);
  {
    TSql sql(folder.Path(), format);
    InsertRows(sql, "T", random, 1500);
    UpdateRows(sql, "T", random, 200);
  }
  TTagWalks oneByOne;
  {
    auto t = OpenTable(format, folder.Path(), "T");
    TDBFIndexTree& tree = TreeOf(*t);
    ASSERT_TRUE(tree.GetIndexIsDescending(tree.GetIndexNo("T_NAME")));
    ASSERT_TRUE(tree.GetIndexIsUnique(tree.GetIndexNo("T_AMOUNT")));
    oneByOne = AddedOneByOne(*t);
    // A unique tag holds fewer entries than the table has records.
    EXPECT_LT(oneByOne[tree.GetIndexNo("T_AMOUNT")].size(), 1500u);
    EXPECT_LT(oneByOne[tree.GetIndexNo("T_BORN")].size(), 1500u);
    const auto& names = oneByOne[tree.GetIndexNo("T_NAME")];
    ASSERT_EQ(names.size(), 1500u);
    // The first of the descending tag's keys is the largest in .MDX, the
    // smallest in .CDX.
    EXPECT_EQ(mdx, names.front().first > names.back().first);
  }
  {
    TSql sql(folder.Path(), format);
    sql.Exec("reindex T");
  }
  {
    auto t = OpenTable(format, folder.Path(), "T");
    EXPECT_EQ(WalkAll(TreeOf(*t)), oneByOne);
    ExpectSoundTrees(TreeOf(*t), "after reindex");
  }
  {
    TSql sql(folder.Path(), format);
    ExpectSearchesMatchScans(sql, "T", "after reindex");
    InsertRows(sql, "T", random, 300);
    UpdateRows(sql, "T", random, 300);
  }
  auto t = OpenTable(format, folder.Path(), "T");
  ExpectSoundTrees(TreeOf(*t), "after writes into the rebuilt tags");
}

INSTANTIATE_TEST_SUITE_P(Formats, BulkReindexOrderTest,
                         ::testing::Values(dfdBaseIV, dfdBaseVII, dfFoxPro2, dfVisualFoxPro),
                         [](const auto& info) { return DBFFormatName(info.param); });

// ---------------------------------------------------------------------------
// Tables the other engines make, written by ours

struct TForeignCase {
  const char* Name;
  const char* Maker;   // the checker that creates the table
  bool HarbourEdits;   // the table also gets Harbour's own updates first
  const char* Judges;  // the checkers that judge it ("" for all)
  const char* Index;   // the index file the table comes with
  friend void PrintTo(const TForeignCase& c, std::ostream* out) { *out << c.Name; }
};

class ForeignIndexTest : public ::testing::TestWithParam<TForeignCase> {};

// Opened with the format detected (dfAuto), every write keeps the other
// engine's tags current; the checkers pass them and searches through them
// find what a scan finds.
TEST_P(ForeignIndexTest, OurWritesKeepTheirTagsCurrent) {
  SKIP_WITHOUT_CHECKERS();
  const TForeignCase& c = GetParam();
  TTempFolder folder;
  std::string table = folder.File("made.dbf");
  int status = 0;
  std::string report =
      RunChecker(std::string(c.Maker) + " create " + Quoted(table) + " 1200 777", status);
  ASSERT_EQ(status, 0) << report;
  if (c.HarbourEdits) {
    report = RunChecker("hbcheck edit " + Quoted(table) + " 5", status);
    ASSERT_EQ(status, 0) << report;
  }
  ExpectCheckersPass(table, "as made", c.Judges);

  TSql sql(folder.Path(), dfAuto);
  std::mt19937 random(777);
  InsertRows(sql, "made", random, 150);
  UpdateRows(sql, "made", random, 200);
  // The update of one name in a full leaf of text keys.
  sql.Exec("update made set NAME = 'zzz' where rowid = 1000");
  DeleteRows(sql, "made", random, 60);
  ExpectCheckersPass(table, "after our writes", c.Judges);
  ExpectSearchesMatchScans(sql, "made", "after our writes");
  EXPECT_EQ(*sql.Query("select NAME from made where rowid = 1000")[0][0], "zzz");
  // The file keeps its name and layout: nothing but the index beside it.
  EXPECT_TRUE(fs::exists(folder.File(c.Index)));
  sql.Exec("pack made");
  ExpectCheckersPass(table, "after pack", c.Judges);
}

INSTANTIATE_TEST_SUITE_P(Engines, ForeignIndexTest,
                         ::testing::Values(
                             // Harbour's compression is judged by Harbour alone: CodeBase reads
                             // some of its text keys differently, before anyone else writes.
                             TForeignCase{"HarbourCdx", "hbcheck", true, "hbcheck,hbcheck-x",
                                          "made.cdx"},
                             TForeignCase{"CodeBaseCdx", "cbcheck-cdx", false, "", "made.cdx"},
                             TForeignCase{"CodeBaseMdx", "cbcheck-mdx", false, "", "made.mdx"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tabulith::dbf::test
