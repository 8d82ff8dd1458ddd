#include "DestTestSupport.h"

#include <filesystem>

#include "UConfigSettings.h"
#include "UConnectionUtil.h"
#include "UDBFDBLogonOption.h"
#include "UDataQuery.h"
#include "UDestinationClasses.h"
#include "UStringUtil.h"

namespace tabulith::test {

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

}  // namespace tabulith::test
