#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UDBFDataProvider.h"
#include "UDataConnection.h"
#include "UDataQuery.h"

// Helpers shared by the connection layer tests: a connected "DBF"
// connection over a fresh temporary folder.
namespace tabulith::test {

using TRows = std::vector<std::vector<std::string>>;

class DataAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterDBFDataProvider(); }

  // Connects to the folder with the options the program always sets.
  void Connect(const std::string& format = "dfdBaseIII") {
    connection.SetProviderName("DBF");
    connection.SetLoginPrompt(false);
    connection.SetDatabase(folder.Path());
    connection.SetSpecificOption("Direct", "True");
    connection.SetSpecificOption("DBFFormat", format);
    connection.SetSpecificOption("IgnoreDataErrors", "True");
    connection.SetSpecificOption("IgnoreMetadataErrors", "True");
    connection.Connect();
  }

  void Exec(const std::string& sql) {
    TDataQuery query(&connection);
    query.SetSQL(sql);
    query.Execute();
  }

  // Every row of a select, each value as text ("NULL" for null).
  TRows Rows(const std::string& sql) {
    TDataQuery query(&connection);
    query.SetSQL(sql);
    query.Open();
    TRows rows;
    for (; !query.Eof(); query.Next()) {
      std::vector<std::string> row;
      for (const TDataField& field : query.Fields()) {
        row.push_back(field.IsNull() ? "NULL" : field.AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  TTempFolder folder;
  TDataConnection connection;
};

// The message of the exception `action` throws; "no error" when none.
template <class TAction>
std::string ErrorOf(TAction action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace tabulith::test
