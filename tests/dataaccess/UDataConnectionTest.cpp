// Connections of the connection layer: providers by name, specific options,
// logon data, and what a disconnect does to the queries on the connection.
#include "UDataConnection.h"

#include <gtest/gtest.h>

#include "DataAccessTestSupport.h"
#include "ULogger.h"

namespace tabulith::test {
namespace {

using DataConnectionTest = DataAccessTest;

// Lookup ignores case in the requested name, and Name() returns the spelling the provider was
// registered under; an unknown name yields nullptr rather than throwing.
TEST_F(DataConnectionTest, ProvidersAreFoundByNameIgnoringCase) {
  ASSERT_NE(FindDataProvider("dbf"), nullptr);
  EXPECT_EQ(FindDataProvider("DBF")->Name(), "DBF");
  EXPECT_EQ(FindDataProvider("Oracle"), nullptr);
  // Registering again keeps one provider of the name.
  RegisterDBFDataProvider();
  // Equal pointers for two spellings show both lookups reach the same single registered object.
  EXPECT_EQ(FindDataProvider("Dbf"), FindDataProvider("DBF"));
}

// The provider name is resolved only at Connect, so naming an unregistered provider succeeds; the
// failure message quotes the name, even when it is empty, and leaves the connection disconnected.
TEST_F(DataConnectionTest, UnknownProviderFailsNamingIt) {
  connection.SetProviderName("Oracle");
  connection.SetDatabase(folder.Path());
  // Kept, since nobody can check it yet.
  connection.SetSpecificOption("Direct", "True");
  EXPECT_EQ(ErrorOf([&] { connection.Connect(); }), "Data provider \"Oracle\" is not registered");
  EXPECT_FALSE(connection.Connected());
  connection.SetProviderName("");
  EXPECT_EQ(ErrorOf([&] { connection.Connect(); }), "Data provider \"\" is not registered");
}

// Once the provider is known, SetSpecificOption checks both the option name and the value at once
// and throws without storing anything on refusal.
TEST_F(DataConnectionTest, OptionsAreCheckedByTheProvider) {
  connection.SetProviderName("DBF");
  EXPECT_EQ(ErrorOf([&] { connection.SetSpecificOption("Bogus", "1"); }),
            "Unknown option \"Bogus\" of provider \"DBF\"");
  EXPECT_FALSE(connection.HasSpecificOption("Bogus"));
  connection.SetSpecificOption("DBFFormat", "dfVisualFoxPro");
  EXPECT_EQ(ErrorOf([&] { connection.SetSpecificOption("dbfformat", "dfNothing"); }),
            "'dfNothing' is not a valid option value");
  // A refused value leaves the one before; names ignore case.
  EXPECT_EQ(connection.SpecificOption("DBFFORMAT"), "dfVisualFoxPro");
  // An option never set reads back as an empty string, and only the accepted DBFFormat counts in
  // SpecificOptions, since Bogus was refused.
  EXPECT_EQ(connection.SpecificOption("UseUnicode"), "");
  ASSERT_EQ(connection.SpecificOptions().size(), 1u);
}

// Before a provider is named there is nothing to check options against, so an unknown option is
// stored and the error surfaces only when Connect resolves the provider.
TEST_F(DataConnectionTest, OptionsSetBeforeTheProviderAreCheckedAtConnect) {
  connection.SetSpecificOption("Direct", "True");
  connection.SetSpecificOption("NoSuchOption", "x");
  connection.SetProviderName("DBF");
  connection.SetDatabase(folder.Path());
  EXPECT_EQ(ErrorOf([&] { connection.Connect(); }),
            "Unknown option \"NoSuchOption\" of provider \"DBF\"");
  EXPECT_FALSE(connection.Connected());
}

// Connect checks the database folder, and the message quotes the full path as it was given.
TEST_F(DataConnectionTest, ConnectsToAFolderAndFailsForAMissingOne) {
  Connect();
  EXPECT_TRUE(connection.Connected());
  connection.Disconnect();
  EXPECT_FALSE(connection.Connected());
  connection.SetDatabase(folder.Path() + "/missing");
  EXPECT_EQ(ErrorOf([&] { connection.Connect(); }),
            "\"" + folder.Path() + "/missing\" is not a valid path");
  EXPECT_FALSE(connection.Connected());
  // Without the direct mode the engine has nothing to offer.
  connection.SetDatabase(folder.Path());
  connection.SetSpecificOption("Direct", "False");
  EXPECT_EQ(ErrorOf([&] { connection.Connect(); }), "Only the direct mode is available");
}

// StartTransaction requires a live connection; after a Rollback the inserted row is gone (count
// 0), while a Commit leaves the row readable.
TEST_F(DataConnectionTest, TransactionsNeedAnActiveConnection) {
  connection.SetProviderName("DBF");
  EXPECT_EQ(ErrorOf([&] { connection.StartTransaction(); }), "Connection is not active");
  EXPECT_FALSE(connection.InTransaction());
  Connect();
  Exec("create table T (A char(5))");
  connection.StartTransaction();
  EXPECT_TRUE(connection.InTransaction());
  Exec("insert into T values ('x')");
  connection.Rollback();
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(Rows("select count(*) from T"), TRows({{"0"}}));
  connection.StartTransaction();
  Exec("insert into T values ('y')");
  connection.Commit();
  EXPECT_EQ(Rows("select A from T"), TRows({{"y"}}));
}

// Without SetLoginPrompt(false) the handler runs on each Connect, and its boolean result decides
// whether the connection proceeds: the first call returns false (calls is 1), so Connect throws
// EAbort, and the second returns true and connects with the user name the handler set.
TEST_F(DataConnectionTest, LoginHandlerRunsOnlyWithTheLoginPrompt) {
  RegisterDBFDataProvider();
  connection.SetProviderName("DBF");
  connection.SetDatabase(folder.Path());
  connection.SetSpecificOption("Direct", "True");
  int calls = 0;
  connection.SetLoginHandler([&](TDataConnection& c) {
    ++calls;
    c.SetUserName("anna");
    return calls > 1;
  });
  EXPECT_THROW(connection.Connect(), EAbort);
  EXPECT_FALSE(connection.Connected());
  connection.Connect();
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(connection.UserName(), "anna");
  connection.Disconnect();
  // With the prompt off the handler is skipped, so calls stays at the 2 counted above.
  connection.SetLoginPrompt(false);
  connection.Connect();
  EXPECT_EQ(calls, 2);
}

// A memory appender captures everything logged during connect and disconnect; the user name must
// appear in it and the password must not, yet the connection still returns the password it was
// given.
TEST_F(DataConnectionTest, ThePasswordNeverReachesTheLog) {
  TMemoryLogAppender log;
  TLog::GetLogger().AddAppender(&log);
  connection.SetUserName("anna");
  connection.SetPassword("s3cret-pw");
  Connect();
  connection.Disconnect();
  // The appender is a local, so it is removed from the logger before the test ends and it is
  // destroyed.
  TLog::GetLogger().RemoveAppender(&log);
  EXPECT_NE(log.GetText().find("anna"), std::string::npos) << log.GetText();
  EXPECT_EQ(log.GetText().find("s3cret-pw"), std::string::npos) << log.GetText();
  EXPECT_EQ(connection.Password(), "s3cret-pw");
}

TEST_F(DataConnectionTest, QueriesSurviveADisconnectAndAFormatChange) {
  Connect();
  Exec("create table T (A char(5))");
  Exec("insert into T values ('one')");
  TDataQuery query(&connection);
  query.SetSQL("select A from T");
  // Open prepares the statement and positions on the first row.
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_TRUE(query.Prepared());
  // A new format disconnects the engine; the open query lets go of its
  // statement and prepares it again after the reconnect.
  connection.SetSpecificOption("DBFFormat", "dfVisualFoxPro");
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  connection.Connect();
  query.Open();
  EXPECT_EQ(query.FieldByName("A").AsString(), "one");
  // After an explicit Disconnect the query can no longer open; reconnecting the same connection is
  // enough for it to open again.
  connection.Disconnect();
  EXPECT_EQ(ErrorOf([&] { query.Open(); }), "Connection is not active");
  connection.Connect();
  query.Open();
  EXPECT_FALSE(query.Eof());
}

// A plain test rather than the fixture, because the connection must be destroyed inside the inner
// scope while the query lives on.
TEST(DataConnectionLifetimeTest, AQueryOutlivingItsConnectionIsLeftWithout) {
  RegisterDBFDataProvider();
  TTempFolder folder;
  TDataQuery query;
  {
    TDataConnection connection;
    connection.SetProviderName("DBF");
    connection.SetDatabase(folder.Path());
    connection.SetSpecificOption("Direct", "True");
    connection.Connect();
    query.SetConnection(&connection);
    query.SetSQL("select 1 as ONE");
    query.Open();
    EXPECT_EQ(query.FieldByName("ONE").AsString(), "1");
  }
  // Destroying the connection clears the query's pointer to it, so Open reports a missing
  // connection, a different error from the inactive one in the test above.
  EXPECT_EQ(query.Connection(), nullptr);
  EXPECT_EQ(ErrorOf([&] { query.Open(); }), "Connection is not set");
}

}  // namespace
}  // namespace tabulith::test
