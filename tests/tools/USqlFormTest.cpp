// The SQL console driven by object name on a real DBF folder: queries into
// the grid, scripts with their affected rows, errors in the message pane,
// DEFINE values and macro prompts, Copy, SQL files, and the main window's
// ways to open query windows.
#include "USqlForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <regex>

#include "UPanDBGrid.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Each test logs on to a dfdBaseIV folder with the table people, holding rows 1 Ann, 2 Bob and 3
// Cid. Only Ann has a memo: two lines joined by char(10).
class SqlFormTest : public test::TUiTest {
 protected:
  SqlFormTest() {
    InstallSqlConsole();
    Logon("dfdBaseIV");
    CreateTable("create table people (id numeric(5,0), name char(20), note memo)");
    Execute(
        "insert into people (id, name, note) values (1, 'Ann', 'first line' || char(10) || "
        "'second line');"
        "insert into people (id, name) values (2, 'Bob');"
        "insert into people (id, name) values (3, 'Cid')");
  }
  // Sets the query window maker back to null when the test ends.
  ~SqlFormTest() override { SetQueryWindowMaker(nullptr); }

  // The form is shown because GridShown asks isVisible, which Qt answers false for a widget whose
  // window is hidden.
  std::unique_ptr<TSqlForm> NewForm() {
    auto form = std::make_unique<TSqlForm>();
    form->BindFactory(&Factory());
    form->resize(800, 600);
    form->show();
    return form;
  }
  // Types the text and presses Run.
  void Run(TSqlForm& form, const std::string& text) {
    test::Control<QPlainTextEdit>(&form, "edtSql")->setPlainText(QString::fromStdString(text));
    // Triggering the action runs the editor text, or only its selection, as SelectedTextRunsAlone
    // shows.
    test::Control<QAction>(&form, "actRunSql")->trigger();
  }
  static std::string Memo(TSqlForm& form) {
    return test::Control<QTextEdit>(&form, "memInfo")->toPlainText().toStdString();
  }
  static std::string Status(TSqlForm& form) {
    return test::Control<QLabel>(&form, "lblStatus")->text().toStdString();
  }
  // The grid pane and the message pane must never be shown together; the expectation checks that
  // exactly one of them is.
  static bool GridShown(TSqlForm& form) {
    bool grid = test::Control<QWidget>(&form, "pnlGrid")->isVisible();
    EXPECT_NE(grid, test::Control<QWidget>(&form, "pnlInfo")->isVisible());
    return grid;
  }
  // A click of its own: clicks closer together than the double-click time
  // would reach the widget as a double click.
  static void Click(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
  }
  static TPanDBGrid& Grid(TSqlForm& form) { return *test::Control<TPanDBGrid>(&form, "SqlGrid"); }
  // Reads only the rows the model has fetched so far, which for a large result is one block.
  static TRows GridRows(TSqlForm& form) {
    TSqlResultModel& model = Grid(form).Model();
    TRows rows;
    for (int r = 0; r < model.rowCount(); ++r) {
      rows.emplace_back();
      for (int c = 0; c < model.columnCount(); ++c) rows.back().push_back(model.Text(r, c));
    }
    return rows;
  }
  // The memo lines of a script run: "n Affected" then the seconds.
  static void ExpectAffected(TSqlForm& form, const std::string& count) {
    std::string memo = Memo(form);
    // A run of 2 rows must leave exactly "2 Affected", a newline and a time such as "0.004
    // seconds. ", with nothing else in the memo.
    EXPECT_TRUE(std::regex_match(memo, std::regex(count + " Affected\n\\d+\\.\\d{3} seconds\\. ")))
        << memo;
  }
  // Answers every "Set Value" prompt from the list, in order; returns the
  // prompts' labels.
  static std::vector<std::string> AnsweringMacros(const std::function<void()>& action,
                                                  std::vector<std::string> answers) {
    // The prompt is modal, so action() does not return while it is open, and the 5 ms timer fires
    // inside the dialog's event loop. The answered property keeps a dialog that is still visible
    // after accept from being answered twice. Prompts beyond the list of answers are rejected.
    std::vector<std::string> labels;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) return;
      dialog->setProperty("answered", true);
      EXPECT_EQ(dialog->windowTitle(), "Set Value");
      labels.push_back(dialog->labelText().toStdString());
      std::size_t next = labels.size() - 1;
      if (next < answers.size()) {
        dialog->setTextValue(QString::fromStdString(answers[next]));
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    timer.start();
    action();
    return labels;
  }
};

TEST_F(SqlFormTest, SelectFillsTheGridWithCountAndTime) {
  auto form = NewForm();
  // Leading blanks and capitals still make a query.
  Run(*form, "  \n SELECT id, name FROM people ORDER BY id");
  ASSERT_TRUE(GridShown(*form)) << Memo(*form);
  EXPECT_EQ(GridRows(*form), (TRows{{"1", "Ann"}, {"2", "Bob"}, {"3", "Cid"}}));
  // The grid's column name is NAME in upper case, although the query wrote name.
  EXPECT_EQ(Grid(*form).Model().ColumnName(1), "NAME");
  // The status reads like "3 record(s)  0.012 second(s)", with two blanks before the time.
  EXPECT_TRUE(
      std::regex_match(Status(*form), std::regex("3 record\\(s\\)  \\d+\\.\\d{3} second\\(s\\)")))
      << Status(*form);
  // An empty result is still a result: the grid with no rows.
  Run(*form, "select * from people where id > 10");
  EXPECT_TRUE(GridShown(*form));
  EXPECT_EQ(Grid(*form).Model().rowCount(), 0);
  EXPECT_TRUE(std::regex_match(Status(*form), std::regex("0 record\\(s\\)  .* second\\(s\\)")));
}

TEST_F(SqlFormTest, KeysRefreshAndModalRun) {
  auto form = NewForm();
  auto* editor = test::Control<QPlainTextEdit>(form.get(), "edtSql");
  editor->setPlainText("select id from people order by id");
  form->activateWindow();
  // Keys are sent only once the window is active, so F5 and F8 reach the form as they would from
  // the user.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_F5);
  EXPECT_EQ(GridRows(*form), (TRows{{"1"}, {"2"}, {"3"}}));
  // The row is inserted past the form; F8 runs the query again and picks up the fourth row.
  Execute("insert into people (id, name) values (4, 'Dee')");
  QTest::keyClick(editor, Qt::Key_F8);
  EXPECT_EQ(Grid(*form).Model().rowCount(), 4);
  // The navigator's refresh runs the query again.
  Execute("delete from people where id > 2");
  // After rows 3 and 4 are deleted, the refresh shows only 1 and 2.
  test::Control<QAction>(form.get(), "navRefresh")->trigger();
  EXPECT_EQ(GridRows(*form), (TRows{{"1"}, {"2"}}));

  // As a modal window of its own, it runs its text first.
  TSqlForm modal;
  modal.BindFactory(&Factory());
  modal.SetSqlText("select name from people where id = 2");
  TRows shown;
  // WithModal runs RunModal and, once a QDialog is up, reads the grid and rejects the dialog; the
  // rows must already be there, so RunModal ran the text before the dialog appeared.
  bool opened = test::WithModal(
      "QDialog", [&] { modal.RunModal(); },
      [&](QWidget* dialog) {
        shown = GridRows(modal);
        static_cast<QDialog*>(dialog)->reject();
      });
  EXPECT_TRUE(opened);
  EXPECT_EQ(shown, (TRows{{"Bob"}}));
}

TEST_F(SqlFormTest, UpdateReportsItsAffectedRowsPerRun) {
  auto form = NewForm();
  Run(*form, "update people set name = 'X' where id > 1");
  // An update leaves the grid hidden and the status empty; its result goes to the memo.
  EXPECT_FALSE(GridShown(*form));
  ExpectAffected(*form, "2");
  EXPECT_EQ(Status(*form), "");
  EXPECT_EQ(Rows("select name from people order by id"), (TRows{{"Ann"}, {"X"}, {"X"}}));
  // The second run counts its own rows, not the total since the window opened.
  Run(*form, "update people set name = 'Y' where id > 1");
  ExpectAffected(*form, "2");
  // AffectedTotal is the last run's count, 2, and not 4.
  EXPECT_EQ(form->AffectedTotal(), 2);
  // Two statements of one row each add up to 2 in one run.
  Run(*form, "update people set name = 'Z' where id = 1; delete from people where id = 3");
  ExpectAffected(*form, "2");
}

TEST_F(SqlFormTest, FailingStatementsAreShownInRed) {
  auto form = NewForm();
  // An unknown table puts its error into the memo, in the red #d00000 and without the Executing
  // progress text.
  Run(*form, "select * from nowhere");
  EXPECT_FALSE(GridShown(*form));
  std::string memo = Memo(*form);
  EXPECT_NE(memo.find("nowhere"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("Executing"), std::string::npos) << memo;
  EXPECT_NE(test::Control<QTextEdit>(form.get(), "memInfo")->toHtml().indexOf("#d00000"), -1);

  // A script stops at its failing statement; the statements before it stay
  // done, and the reopened connection serves the next run.
  Run(*form,
      "update people set name = 'A1' where id = 1;\n"
      "update nowhere set x = 1;\n"
      "update people set name = 'B2' where id = 2");
  memo = Memo(*form);
  EXPECT_NE(memo.find("nowhere"), std::string::npos) << memo;
  // The memo holds the error and the "1 Affected" of the one update that ran before it. The third
  // update never ran, so Bob stays.
  EXPECT_NE(memo.find("\n\n1 Affected\n"), std::string::npos) << memo;
  EXPECT_EQ(Rows("select name from people where id < 3 order by id"), (TRows{{"A1"}, {"Bob"}}));
  // The next run succeeds, and the three rows are still there.
  Run(*form, "select count(*) from people");
  EXPECT_EQ(GridRows(*form), (TRows{{"3"}}));
}

TEST_F(SqlFormTest, ScriptWithDefineAndMacro) {
  auto form = NewForm();
  std::string text =
      "DEFINE t = people\n"
      "update &&t set name = '&who' where id = &id;\n"
      "update &&t set note = '&who' where id = &ID";
  // &who and &id are asked once each, in order of use. &ID is the same macro as &id and gets no
  // prompt of its own, and &&t comes from the DEFINE line and is never asked. Each update touches
  // row 2, so 1 + 1 = 2 Affected.
  std::vector<std::string> labels = AnsweringMacros([&] { Run(*form, text); }, {"Zoë", "2"});
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Enter value for \"who\"", "Enter value for \"id\""}));
  ExpectAffected(*form, "2");
  EXPECT_EQ(Rows("select name, note from people where id = 2"), (TRows{{"Zoë", "Zoë"}}));
  // The editor keeps the DEFINE line; only the text that runs loses it.
  EXPECT_EQ(test::Control<QPlainTextEdit>(form.get(), "edtSql")->toPlainText().toStdString(), text);

  // A text that starts with DEFINE is still a query when a select follows,
  // and a cancelled prompt leaves its macro empty.
  labels = AnsweringMacros(
      [&] { Run(*form, "define t=people\nselect id from &&t where name <> '&skip' order by id"); },
      {});
  EXPECT_EQ(labels.size(), 1u);
  ASSERT_TRUE(GridShown(*form)) << Memo(*form);
  EXPECT_EQ(GridRows(*form), (TRows{{"1"}, {"2"}, {"3"}}));
}

TEST_F(SqlFormTest, SelectedTextRunsAlone) {
  auto form = NewForm();
  auto* editor = test::Control<QPlainTextEdit>(form.get(), "edtSql");
  editor->setPlainText("select name from people where id = 2;\ndelete from people");
  QTextCursor cursor = editor->textCursor();
  // Selects the first line, without its newline, as the text that runs.
  cursor.setPosition(0);
  cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  test::Control<QAction>(form.get(), "actRunSql")->trigger();
  EXPECT_EQ(GridRows(*form), (TRows{{"Bob"}}));
  // The unselected delete never ran.
  EXPECT_EQ(Rows("select count(*) from people"), (TRows{{"3"}}));
}

TEST_F(SqlFormTest, LongScriptShowsItsProgressByThousands) {
  // 500 rows updated five times make 2500 affected rows. Progress is written at each whole
  // thousand, after the second and after the fourth statement. The final 2500 is only in the
  // closing count.
  CreateTable("create table big (n numeric(6,0))");
  std::string fill;
  for (int i = 0; i < 500; ++i) fill += "insert into big (n) values (" + std::to_string(i) + ");";
  Execute(fill);
  auto form = NewForm();
  std::vector<std::string> progress;
  auto* memo = test::Control<QTextEdit>(form.get(), "memInfo");
  // textChanged catches each memo text while the script runs, since only the final text remains
  // afterwards.
  QObject::connect(memo, &QTextEdit::textChanged, [&] {
    std::string text = memo->toPlainText().toStdString();
    if (text.rfind("Executing... ", 0) == 0) progress.push_back(text);
  });
  std::string script;
  for (int i = 0; i < 5; ++i) script += "update big set n = n + 1;\n";
  Run(*form, script);
  EXPECT_EQ(progress,
            (std::vector<std::string>{"Executing... 1000 Affected", "Executing... 2000 Affected"}));
  ExpectAffected(*form, "2500");
}

TEST_F(SqlFormTest, LargeResultsAreFetchedInBlocks) {
  CreateTable("create table many (n numeric(6,0))");
  std::string fill;
  for (int i = 0; i < 2500; ++i) fill += "insert into many (n) values (" + std::to_string(i) + ");";
  Execute(fill);
  auto form = NewForm();
  Run(*form, "select n from many order by n");
  TSqlResultModel& model = Grid(*form).Model();
  // Only the first block is fetched, and the model still reports more to fetch.
  EXPECT_EQ(model.rowCount(), TSqlResultModel::kFetchBlock);
  EXPECT_TRUE(model.canFetchMore(QModelIndex()));
  // The status counts all 2500 rows, although the model holds only one block.
  EXPECT_EQ(Status(*form).rfind("2500 record(s)  ", 0), 0u) << Status(*form);
  // navLast fetches the remaining rows and moves to the last one, row 2499, which holds 2499.
  test::Control<QAction>(form.get(), "navLast")->trigger();
  EXPECT_EQ(model.rowCount(), 2500);
  EXPECT_EQ(Grid(*form).currentIndex().row(), 2499);
  EXPECT_EQ(model.Text(2499, 0), "2499");
  test::Control<QAction>(form.get(), "navFirst")->trigger();
  test::Control<QAction>(form.get(), "navNext")->trigger();
  // navFirst and then navNext land on row 1.
  EXPECT_EQ(Grid(*form).currentIndex().row(), 1);
}

TEST_F(SqlFormTest, CopyTakesColumnRowCellOrAll) {
  auto form = NewForm();
  Run(*form, "select id, name from people where id < 3 order by id");
  TPanDBGrid& grid = Grid(*form);
  // Lets the grid lay out its headers before their section positions are used.
  QApplication::processEvents();
  QHeaderView* top = grid.horizontalHeader();
  // A click in the middle of the second header section selects the NAME column.
  Click(top->viewport(),
        QPoint(top->sectionViewportPosition(1) + top->sectionSize(1) / 2, top->height() / 2));
  QAction* copy = test::Control<QAction>(form.get(), "actCopyGrid");
  auto copied = [&] {
    copy->trigger();
    return QApplication::clipboard()->text().toStdString();
  };
  EXPECT_EQ(grid.SelectOptions().Mode, TDBGridSelectOptions::smColumn);
  // A column copy starts with its header name, and every line ends with CRLF, the last one too.
  EXPECT_EQ(copied(), "NAME\r\nAnn\r\nBob\r\n");
  // The selected column is coloured through BackgroundRole, and the other column has no
  // background.
  EXPECT_TRUE(grid.Model().data(grid.Model().index(0, 1), Qt::BackgroundRole).isValid());
  EXPECT_FALSE(grid.Model().data(grid.Model().index(0, 0), Qt::BackgroundRole).isValid());

  QHeaderView* left = grid.verticalHeader();
  // A click on the second row header selects Bob's row. A row copy has no header and no line end,
  // with its cells joined by a tab.
  Click(left->viewport(), QPoint(5, left->sectionViewportPosition(1) + left->sectionSize(1) / 2));
  EXPECT_EQ(copied(), "2\tBob");
  // A new selection first takes the column colour away.
  EXPECT_FALSE(grid.Model().data(grid.Model().index(0, 1), Qt::BackgroundRole).isValid());

  QRect cell = grid.visualRect(grid.Model().index(0, 1));
  Click(grid.viewport(), cell.center());
  // A single cell copies its text alone.
  EXPECT_EQ(copied(), "Ann");

  // The first QAbstractButton child of the grid is its corner button. Clicking it selects
  // everything, which copies with the header line and puts the current row back at 0.
  auto* corner = grid.findChild<QAbstractButton*>();
  ASSERT_NE(corner, nullptr);
  corner->click();
  EXPECT_EQ(copied(), "ID\tNAME\r\n1\tAnn\r\n2\tBob\r\n");
  EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST_F(SqlFormTest, MemoCellOpensTheTextViewer) {
  auto form = NewForm();
  Run(*form, "select id, note from people order by id");
  TPanDBGrid& grid = Grid(*form);
  QApplication::processEvents();
  // A single click on Ann's memo cell opens the viewer with the full text.
  Click(grid.viewport(), grid.visualRect(grid.Model().index(0, 1)).center());
  auto* viewer = form->findChild<QDialog*>("TextViewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->windowTitle(), "Text");
  EXPECT_EQ(test::Control<QPlainTextEdit>(viewer, "memText")->toPlainText().toStdString(),
            "first line\nsecond line");
  // The grid shows the memo's first line only.
  EXPECT_EQ(grid.Model().data(grid.Model().index(0, 1)).toString().toStdString(), "first line ...");
}

TEST_F(SqlFormTest, SavesAndLoadsSqlFilesWithTheRecentList) {
  std::string file = temp_.File("query.sql");
  auto form = NewForm();
  test::Control<QPlainTextEdit>(form.get(), "edtSql")->setPlainText("select 1;\nselect 2");
  std::vector<std::string> messages;
  bool opened = test::WithModal(
      "QFileDialog",
      [&] {
        // test::Messages collects the message boxes shown while the save runs.
        messages =
            test::Messages([&] { test::Control<QToolButton>(form.get(), "tbSave")->click(); });
      },
      [&](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        // The save dialog offers only .sql files.
        EXPECT_EQ(files->nameFilters(), QStringList{"Sql file (*.sql)"});
        files->selectFile(QString::fromStdString(file));
        static_cast<QDialog*>(files)->accept();
      });
  EXPECT_TRUE(opened);
  EXPECT_EQ(messages, (std::vector<std::string>{"Sql File \"" + file + "\" Saved"}));
  std::ifstream in(file, std::ios::binary);
  // The file is saved with CRLF line ends, although the editor holds plain newlines; loading turns
  // them back.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "select 1;\r\nselect 2");
  // The saved file becomes the only entry of the recent list.
  EXPECT_EQ(TSqlMruList().Items(), (std::vector<std::string>{file}));

  auto other = NewForm();
  opened = test::WithModal(
      "QFileDialog", [&] { test::Control<QToolButton>(other.get(), "tbLoad")->click(); },
      [&](QWidget* dialog) {
        static_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString(file));
        static_cast<QDialog*>(dialog)->accept();
      });
  EXPECT_TRUE(opened);
  EXPECT_EQ(test::Control<QPlainTextEdit>(other.get(), "edtSql")->toPlainText().toStdString(),
            "select 1;\nselect 2");
  // The form remembers the file it loaded.
  EXPECT_EQ(other->FileName(), file);
  // The recent list's menu loads the file again.
  test::Control<QPlainTextEdit>(other.get(), "edtSql")->clear();
  QMenu* recent = test::Control<QToolButton>(other.get(), "tbLoad")->menu();
  // The menu is filled when it is about to show, so the signal is emitted by hand before its
  // actions are read.
  emit recent->aboutToShow();
  ASSERT_EQ(recent->actions().size(), 1);
  EXPECT_EQ(recent->actions()[0]->text().toStdString(), file);
  recent->actions()[0]->trigger();
  EXPECT_EQ(test::Control<QPlainTextEdit>(other.get(), "edtSql")->toPlainText().toStdString(),
            "select 1;\nselect 2");
}

TEST_F(SqlFormTest, MainWindowOpensQueryWindows) {
  TMainForm main(Context());
  auto* tabs = test::Control<QTabWidget>(&main, "tabPager");
  // A new query window opens as a tab titled " Query", with a leading blank.
  main.Action("actQuery")->trigger();
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), " Query");
  EXPECT_NE(dynamic_cast<TSqlForm*>(tabs->widget(0)), nullptr);

  // "View Table Data" runs the table's select in a window titled with it.
  auto* tree = test::Control<QTreeWidget>(&main, "tvDB");
  // The table appears by its upper-case name somewhere in the database tree.
  QList<QTreeWidgetItem*> people = tree->findItems("PEOPLE", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(people.size(), 1);
  tree->setCurrentItem(people[0]);
  main.Action("actViewTableData")->trigger();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "PEOPLE");
  auto* data = static_cast<TSqlForm*>(tabs->widget(1));
  // All three people rows are in the grid without any query being run by hand.
  EXPECT_EQ(Grid(*data).Model().rowCount(), 3);

  // Workspaces: the windows with files are written, and opened again.
  std::string first = temp_.File("a.sql");
  std::string second = temp_.File("b.sql");
  std::ofstream(first) << "select 1";
  std::ofstream(second) << "select 2";
  bool opened = test::WithModal(
      "QFileDialog", [&] { main.Action("actOpenSql")->trigger(); },
      [&](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        // The main window's open dialog also filters on .sql.
        EXPECT_EQ(files->nameFilters(), QStringList{"Sql File (*.sql)"});
        files->selectFile(QString::fromStdString(first));
        static_cast<QDialog*>(files)->accept();
      });
  EXPECT_TRUE(opened);
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(2), "a.sql");
  // OpenSqlFile opens a tab named after the file, as the dialog did.
  main.OpenSqlFile(second);
  EXPECT_EQ(tabs->tabText(3), "b.sql");
  std::string workspace = temp_.File("work.txt");
  main.SaveWorkspaceFile(workspace);
  std::ifstream in(workspace);
  // The workspace lists the windows that have files, one path per line in tab order; the Query and
  // PEOPLE tabs have none.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), first + "\n" + second + "\n");
  main.Pager().CloseAll();
  // A listed file that is gone is reported; the others open.
  std::ofstream(workspace, std::ios::app) << temp_.File("gone.sql") << "\n";
  EXPECT_EQ(test::Messages([&] { main.OpenWorkspaceFile(workspace); }),
            (std::vector<std::string>{"File " + temp_.File("gone.sql") + " not exists."}));
  // Only the two existing files open, with first in the first tab.
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(static_cast<TSqlForm*>(tabs->widget(0))->FileName(), first);
  // Opening first and then second puts second ahead of first in the recent list.
  EXPECT_EQ(TSqlMruList().Items(), (std::vector<std::string>{second, first}));

  // Logoff closes every query window.
  main.Logoff();
  EXPECT_EQ(tabs->count(), 0);
}

}  // namespace
}  // namespace tabulith
