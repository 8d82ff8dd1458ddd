#include "DestTestSupport.h"

#include <filesystem>

#include "UConfigSettings.h"
#include "UConnectionUtil.h"
#include "UDBFDBLogonOption.h"
#include "UDataQuery.h"
#include "UDestinationClasses.h"
#include "UStringUtil.h"

namespace tabulith::test {

namespace {

// dbfread takes the length word of a dBase IV memo block for the text's
// length alone, where the engine (like dBase IV) counts the block's 8-byte
// header in it: the text then comes with 8 NUL bytes of the padding, which
// are cut here.
constexpr const char* kDbfreadScript = R"(
import sys, datetime, decimal, dbfread
def show(v):
    if v is None: return 'NULL'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S') + ('.%06d' % v.microsecond if v.microsecond else '')
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, (bytes, bytearray)): return v.hex()
    if isinstance(v, float): return repr(v)
    return str(v).rstrip('\x00').rstrip().replace('\r', '\\r').replace('\n', '\\n')
for record in dbfread.DBF(sys.argv[1], encoding=sys.argv[2] if len(sys.argv) > 2 else None):
    for name, value in record.items():
        print(name.upper() + '=' + show(value))
    print('--')
)";

constexpr const char* kDbfScript = R"(
import sys, datetime, decimal, dbf
def show(v):
    if v is None or type(v).__name__ == 'NullType': return 'NULL'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S') + ('.%06d' % v.microsecond if v.microsecond else '')
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, float): return repr(v)
    return str(v).rstrip().replace('\r', '\\r').replace('\n', '\\n')
table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
for record in table:
    for name in table.field_names:
        print(name.upper() + '=' + show(record[name]))
    print('--')
table.close()
)";

TRecordTexts ParseRecords(const std::string& output) {
  TRecordTexts records(1);
  for (const std::string& line : SplitLines(output)) {
    if (line == "--") {
      records.emplace_back();
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) records.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  records.pop_back();
  return records;
}

TRecordTexts RunReader(const char* script, const std::string& tableFile) {
  TTempFolder folder;
  std::string path = folder.Write("read.py", script);
  int status = 0;
  std::string output =
      RunShellCommand("/usr/bin/python3 '" + path + "' '" + tableFile + "' 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  return ParseRecords(output);
}

}  // namespace

TDestTest::TDestTest()
    : config_("XDG_CONFIG_HOME", temp_.File("config")),
      documents_("XDG_DOCUMENTS_DIR", temp_.File("documents")) {
  SetConfigSettings(TConfigSettings());
  RegisterDestinationClasses();
  factory_ = std::make_unique<TConnectionDBObjectFactory>("DBF");
  convert_ = std::make_unique<TConnectionDBConvertObjectFactory>(&factory_->GetConnection());
  SetTargetDatabase(factory_.get(), convert_.get());
}

TDestTest::~TDestTest() {
  SetTargetDatabase(nullptr, nullptr);
}

void TDestTest::Logon(const std::string& format) {
  std::filesystem::create_directories(DbFolder());
  TNameValueList params;
  params.SetValue("dbf_database", DbFolder());
  params.SetValue("dbf_format", format);
  ASSERT_TRUE(factory_->GetDBLogon().LogonByCmdLine(params));
}

void TDestTest::Execute(const std::string& sql) {
  factory_->GetSqlExecutor().Execute(sql);
}

std::vector<std::vector<std::string>> TDestTest::Rows(const std::string& sql) {
  TDataQuery query(&Connection());
  query.SetSQL(sql);
  std::vector<std::vector<std::string>> rows;
  for (query.Open(); !query.Eof(); query.Next()) {
    std::vector<std::string> row;
    for (const TDataField& field : query.Fields())
      row.push_back(field.IsNull() ? "NULL" : FieldValueText(field));
    rows.push_back(std::move(row));
  }
  query.Close();
  return rows;
}

TRecordTexts ReadWithDbfread(const std::string& tableFile) {
  return RunReader(kDbfreadScript, tableFile);
}

TRecordTexts ReadWithPythonDbf(const std::string& tableFile) {
  return RunReader(kDbfScript, tableFile);
}

bool HasOgrinfo() {
  int status = 0;
  RunShellCommand("ogrinfo --version >/dev/null 2>&1", status);
  return status == 0;
}

TRecordTexts ReadWithOgrinfo(const std::string& tableFile) {
  int status = 0;
  std::string output = RunShellCommand("ogrinfo -ro -al -q '" + tableFile + "' 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  TRecordTexts records;
  for (const std::string& line : SplitLines(output)) {
    if (StartsText("OGRFeature", line)) {
      records.emplace_back();
      continue;
    }
    std::size_t open = line.find(" (");
    std::size_t eq = line.find(") = ");
    if (records.empty() || line.rfind("  ", 0) != 0 || open == std::string::npos ||
        eq == std::string::npos)
      continue;
    records.back()[UpperCase(Trim(line.substr(0, open)))] = line.substr(eq + 4);
  }
  return records;
}

}  // namespace tabulith::test
