#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UDBObjectFactory.h"

// The destination's tests run against a real DBF folder in a temporary
// folder, through the same factories the program uses, and read the tables
// back with other programs (dbfread, the dbf package, ogrinfo) as well as
// through the engine.
namespace tabulith::test {

class TDestTest : public ::testing::Test {
 protected:
  // A temporary folder as configuration and documents folder, default
  // settings, the destination classes registered, and a "DBF" factory as the
  // process's destination (not connected).
  TDestTest();
  ~TDestTest() override;

  // Logs on to the folder "db" (created) with the given table format.
  void Logon(const std::string& format);
  std::string DbFolder() const { return temp_.File("db"); }
  // A file of the database folder.
  std::string DbFile(const std::string& name) const { return DbFolder() + "/" + name; }
  // Runs statements through the destination's SQL executor.
  void Execute(const std::string& sql);
  // The rows of a query, each value as FieldValueText gives it ("NULL" for
  // null values).
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

  TConnectionDBObjectFactory& Factory() { return *factory_; }
  TDataConnection& Connection() { return factory_->GetConnection(); }

  TTempFolder temp_;
  TScopedEnv config_;
  TScopedEnv documents_;
  std::unique_ptr<TConnectionDBObjectFactory> factory_;
  std::unique_ptr<TConnectionDBConvertObjectFactory> convert_;
};

}  // namespace tabulith::test
