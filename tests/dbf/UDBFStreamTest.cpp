// Connect modes as sharing between processes: a forked child tries to open
// a table the parent holds open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::TTempFolder;

// These values are the child's exit code, so each has to fit in an exit status.
enum TChildResult { kOpened = 0, kLocked = 1, kOtherError = 2 };

// Runs `attempt` in a child process and tells how it ended.
TChildResult InChild(const std::function<void()>& attempt, const std::string& fileName) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = kOpened;
    try {
      attempt();
    } catch (const EDBFFileLocked& e) {
      // A lock counts only when the message names this exact file; any other failure reads as
      // kOtherError.
      code = e.what() == FileLockedMessage(fileName) ? kLocked : kOtherError;
    } catch (...) {
      code = kOtherError;
    }
    // _exit leaves without unwinding or running exit handlers, so the child's copies of the test's
    // objects are never destroyed there.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that ends by a signal instead of an exit counts as kOtherError.
  return WIFEXITED(status) ? static_cast<TChildResult>(WEXITSTATUS(status)) : kOtherError;
}

std::unique_ptr<TDBFDBase> OpenWith(const TTempFolder& folder, TDBFConnectMode mode,
                                    bool readOnly) {
  // GetFileClass gives the maker for the dBase III class; the connect mode is set before Prepare
  // and Open.
  auto table = TDBFDBase::GetFileClass(dfdBaseIII)(folder.Path(), "T");
  table->SetConnectMode(mode);
  table->Prepare();
  table->Open(readOnly, false);
  return table;
}

TEST(DBFSharingTest, ConnectModesBetweenProcesses) {
  struct Case {
    TDBFConnectMode parentMode;
    bool parentReadOnly;
    TDBFConnectMode childMode;
    bool childReadOnly;
    TChildResult expected;
  } cases[] = {
      {cmShared, true, cmShared, true, kOpened},   // readers side by side
      {cmShared, true, cmShared, false, kLocked},  // no writer while someone denies writing
      {cmShared, false, cmShared, true, kLocked},  // the reader would deny the writer
      {cmShared, false, cmUnsafe, true, kOpened},  // a reader that denies nothing
      {cmExclusive, false, cmUnsafe, true, kLocked},
      {cmExclusive, true, cmUnsafe, true, kLocked},  // exclusive always opens for writing
      {cmUnsafe, false, cmUnsafe, false, kOpened},
      {cmUnsafe, false, cmExclusive, true, kLocked},
  };
  TTempFolder folder;
  CreateTable(dfdBaseIII, folder.Path(), "T", {Column("a", "char", 3)})->Close();
  std::string file = folder.File("T.DBF");
  // After the parent closes, the same child attempt has to succeed, which shows the refusal came
  // from the parent's open table.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.parentMode << c.parentReadOnly << " / " << c.childMode << c.childReadOnly);
    auto parent = OpenWith(folder, c.parentMode, c.parentReadOnly);
    EXPECT_EQ(InChild([&] { OpenWith(folder, c.childMode, c.childReadOnly); }, file), c.expected);
    parent->Close();
    EXPECT_EQ(InChild([&] { OpenWith(folder, c.childMode, c.childReadOnly); }, file), kOpened);
  }
}

TEST(DBFSharingTest, CreatingOverALockedTableLeavesItIntact) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("a", "char", 3)});
  TVirtualValues row{Text("abc")};
  table->InsertRecord(row);
  std::string file = folder.File("T.DBF");
  // The second CreateTable runs in a child while the table is still open here, and has to fail as
  // locked.
  EXPECT_EQ(
      InChild([&] { CreateTable(dfdBaseIII, folder.Path(), "T", {Column("b", "char", 9)}); }, file),
      kLocked);
  table->Close();
  auto reopened = OpenTable(dfdBaseIII, folder.Path(), "T");
  // The original record and field survive the refused create.
  EXPECT_EQ(reopened->GetRecordCount(), 1u);
  EXPECT_EQ(reopened->GetFieldName(0), "A");
}

}  // namespace
}  // namespace tabulith::dbf::test
