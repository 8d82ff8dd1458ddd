#include "USqlForm.h"

#include <fmt/format.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>

#include "UDBDictionary.h"
#include "UDBObjectFactory.h"
#include "UDataQuery.h"
#include "UDataScript.h"
#include "UFileUtil.h"
#include "ULogger.h"
#include "UPanDBGrid.h"
#include "UPaths.h"
#include "UStringUtil.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

constexpr const char* kSqlFilter = "Sql file (*.sql)";
constexpr const char* kExecuting = "Executing...";
constexpr int kMaxColumnWidth = 200;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Three decimals: 1.23456 seconds gives "1.235".
std::string SecondsText(double seconds) {
  return fmt::format("{:.3f}", seconds);
}

// Text as the editor holds it: line feeds only.
std::string EditorLines(std::string text) {
  // CRLF is replaced first, so one Windows line break becomes one line feed, not two: "a\r\nb\rc"
  // gives "a\nb\nc".
  return ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
}

// Columns of these types open the text viewer when clicked.
bool IsMemoType(TFieldType type) {
  return type == TFieldType::ftMemo || type == TFieldType::ftWideMemo ||
         type == TFieldType::ftFmtMemo;
}

}  // namespace

// ---- TSqlHighlighter

void TSqlHighlighter::highlightBlock(const QString& text) {
  // Called per text block, i.e. per line. The patterns are static, so they are compiled once. The
  // formats are applied in the order keywords, numbers, strings, comments, and a later one
  // overwrites an earlier one where they overlap, so a keyword inside a literal or after -- takes
  // the literal or comment colour.
  static const QRegularExpression keywords(
      "\\b(select|from|where|and|or|not|insert|into|values|update|set|delete|create|drop|"
      "alter|table|index|unique|primary|key|on|join|left|right|inner|outer|group|by|order|"
      "having|as|distinct|union|all|null|is|in|like|between|case|when|then|else|end|limit|"
      "offset|pack|zap|reindex|define|asc|desc|exists|pragma)\\b",
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression numbers("\\b\\d+(\\.\\d+)?\\b");
  // A doubled quote stays inside the literal ('it''s' is one match), and the closing quote is
  // optional, so an unclosed literal is coloured to the end of the line.
  static const QRegularExpression strings("'([^']|'')*'?");
  static const QRegularExpression comments("--[^\\n]*");
  QTextCharFormat keyword;
  keyword.setForeground(QColor(0, 0, 160));
  keyword.setFontWeight(QFont::Bold);
  QTextCharFormat number;
  number.setForeground(QColor(160, 0, 160));
  QTextCharFormat literal;
  literal.setForeground(QColor(160, 0, 0));
  QTextCharFormat comment;
  comment.setForeground(QColor(0, 128, 0));
  comment.setFontItalic(true);
  auto apply = [&](const QRegularExpression& expression, const QTextCharFormat& format) {
    for (auto it = expression.globalMatch(text); it.hasNext();) {
      QRegularExpressionMatch match = it.next();
      setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
    }
  };
  apply(keywords, keyword);
  apply(numbers, number);
  apply(strings, literal);
  apply(comments, comment);
}

// ---- TSqlForm

TSqlForm::TSqlForm(QWidget* parent) : TQueryWindow(parent) {
  setObjectName("TSqlForm");
  setWindowTitle("Query");
  CreateActions();
  edtSql_ = new QPlainTextEdit(this);
  edtSql_->setObjectName("edtSql");
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  edtSql_->setFont(mono);
  edtSql_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The highlighter is parented to the editor's document, which owns it.
  new TSqlHighlighter(edtSql_->document());

  pnlInfo_ = new QWidget(this);
  pnlInfo_->setObjectName("pnlInfo");
  memInfo_ = new QTextEdit(pnlInfo_);
  memInfo_->setObjectName("memInfo");
  memInfo_->setReadOnly(true);
  auto* infoLayout = new QVBoxLayout(pnlInfo_);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  infoLayout->addWidget(memInfo_);

  auto* results = new QWidget(this);
  auto* resultsLayout = new QVBoxLayout(results);
  resultsLayout->setContentsMargins(0, 0, 0, 0);
  resultsLayout->addWidget(CreateGridPanel());
  resultsLayout->addWidget(pnlInfo_);
  // Until a query returns columns, only the message pane is shown under the editor.
  pnlGrid_->setVisible(false);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(edtSql_);
  splitter->addWidget(results);
  splitter->setStretchFactor(0, 1);
  // The editor gets one third of the height and the results two thirds.
  splitter->setStretchFactor(1, 2);

  SqlStatusBar_ = new QStatusBar(this);
  SqlStatusBar_->setObjectName("SqlStatusBar");
  SqlStatusBar_->setSizeGripEnabled(false);
  lblStatus_ = new QLabel(SqlStatusBar_);
  lblStatus_->setObjectName("lblStatus");
  SqlStatusBar_->addWidget(lblStatus_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CreateToolBar());
  layout->addWidget(splitter, 1);
  layout->addWidget(SqlStatusBar_);
}

TSqlForm::~TSqlForm() {
  // The grid reads the query; let go of it before the query goes.
  if (SqlGrid_) SqlGrid_->Model().SetQuery(nullptr);
}

void TSqlForm::CreateActions() {
  auto add = [this](const char* name, const char* caption, const char* hint) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    // Several query windows are open at once: each runs its own.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
  };
  actRunSql_ = add("actRunSql", "Run", "Execute");
  // F8 and F5 both run the text.
  actRunSql_->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  connect(actRunSql_, &QAction::triggered, this, [this] { RunSql(); });
  actClear_ = add("actClear", "Clear", "Clear Text");
  connect(actClear_, &QAction::triggered, this, [this] { edtSql_->clear(); });
  actCopyGrid_ = add("actCopyGrid", "Copy", "Copy From Grid");
  connect(actCopyGrid_, &QAction::triggered, this, [this] { CopyGrid(); });
  // The result grid is read-only: data changes go through UPDATE statements.
  actPasteGrid_ = add("actPasteGrid", "Paste", "Paste To Grid");
  actPasteGrid_->setEnabled(false);
}

QWidget* TSqlForm::CreateToolBar() {
  auto* bar = new QToolBar(this);
  bar->setObjectName("tbSql");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->addAction(actRunSql_);
  bar->addAction(actClear_);
  bar->addSeparator();
  tbLoad_ = new QToolButton(bar);
  tbLoad_->setObjectName("tbLoad");
  tbLoad_->setText("Open Sql File");
  tbLoad_->setToolTip("Open Sql File");
  // Clicking the button opens the file dialog; its arrow shows the recent-files menu, which is
  // rebuilt each time just before it opens.
  tbLoad_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* recent = new QMenu(tbLoad_);
  recent->setObjectName("mnuRecentSql");
  connect(recent, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  tbLoad_->setMenu(recent);
  connect(tbLoad_, &QToolButton::clicked, this, [this] { ChooseSqlFile(); });
  bar->addWidget(tbLoad_);
  tbSave_ = new QToolButton(bar);
  tbSave_->setObjectName("tbSave");
  tbSave_->setText("Save Sql");
  tbSave_->setToolTip("Save Sql");
  connect(tbSave_, &QToolButton::clicked, this, [this] { ChooseFileToSave(); });
  bar->addWidget(tbSave_);
  bar->addSeparator();
  bar->addAction(actCopyGrid_);
  bar->addAction(actPasteGrid_);
  btnWrap_ = new QToolButton(bar);
  btnWrap_->setObjectName("btnWrap");
  btnWrap_->setText("Word Wrap");
  btnWrap_->setCheckable(true);
  connect(btnWrap_, &QToolButton::toggled, this, [this](bool on) {
    edtSql_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
  bar->addWidget(btnWrap_);
  return bar;
}

QWidget* TSqlForm::CreateGridPanel() {
  pnlGrid_ = new QWidget(this);
  pnlGrid_->setObjectName("pnlGrid");
  auto* navigator = new QToolBar(pnlGrid_);
  navigator->setObjectName("navSql");
  navigator->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Adds a navigator action, connected to the given slot, under an object name.
  auto nav = [&](const char* name, const char* caption, auto slot) {
    QAction* action = navigator->addAction(caption, this, slot);
    action->setObjectName(name);
  };
  nav("navFirst", "First", [this] { MoveTo(0); });
  // Prior and Next pass the current row minus or plus one and rely on MoveTo to clamp it; with no
  // current index, row() is -1, so Next goes to row 0.
  nav("navPrior", "Prior", [this] { MoveTo(SqlGrid_->currentIndex().row() - 1); });
  nav("navNext", "Next", [this] { MoveTo(SqlGrid_->currentIndex().row() + 1); });
  nav("navLast", "Last", [this] {
    // All rows are fetched first, so Last reaches the query's final row, not just the last loaded
    // one.
    SqlGrid_->Model().FetchAll();
    MoveTo(SqlGrid_->Model().rowCount() - 1);
  });
  nav("navRefresh", "Refresh", [this] { ReopenQuery(); });
  SqlGrid_ = new TPanDBGrid(pnlGrid_);
  SqlGrid_->setObjectName("SqlGrid");
  connect(SqlGrid_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { CellClicked(index.row(), index.column()); });
  auto* layout = new QVBoxLayout(pnlGrid_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(navigator);
  layout->addWidget(SqlGrid_, 1);
  return pnlGrid_;
}

// Each bind creates a new query on the factory's connection; a null factory gives a query with no
// connection.
void TSqlForm::BindFactory(TConnectionDBObjectFactory* factory) {
  factory_ = factory;
  qrySql_ = std::make_unique<TDataQuery>(factory_ ? &factory_->GetConnection() : nullptr);
}

void TSqlForm::SetSqlText(const std::string& text) {
  std::string sql = EditorLines(text);
  // Only for an Access database and text starting with "select * from [" are all square brackets
  // removed: "select * from [Orders]" becomes "select * from Orders".
  if (factory_ && SameText(factory_->GetDBType(), "Access") && StartsText("select * from [", sql))
    sql = ReplaceAll(ReplaceAll(sql, "[", ""), "]", "");
  edtSql_->setPlainText(QStr(sql));
}

void TSqlForm::LoadSqlFile(const std::string& fileName) {
  // A missing file throws before the editor or fileName_ change.
  if (!FileExists(fileName)) throw Exception("File " + fileName + " not exists.");
  edtSql_->setPlainText(QStr(EditorLines(LoadTextFile(fileName))));
  fileName_ = fileName;
}

void TSqlForm::SaveSqlFile(const std::string& fileName) {
  // Editor line feeds are written as CRLF; binary mode keeps the stream from translating them
  // again.
  std::string text = ReplaceAll(StdStr(edtSql_->toPlainText()), "\n", "\r\n");
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed write throws before fileName_ and the recent list change.
  if (!out.flush()) throw Exception("Cannot write " + fileName);
  fileName_ = fileName;
  mru_.Add(fileName);
}

std::string TSqlForm::TextToRun() const {
  QTextCursor cursor = edtSql_->textCursor();
  // The selection uses paragraph separators for line breaks.
  QString text = cursor.hasSelection()
                     ? cursor.selectedText().replace(QChar::ParagraphSeparator, '\n')
                     : edtSql_->toPlainText();
  return StdStr(text);
}

std::string TSqlForm::AskMacroValue(const std::string& name) {
  QInputDialog dialog(this);
  dialog.setObjectName("dlgSetValue");
  dialog.setWindowTitle("Set Value");
  dialog.setLabelText(QStr("Enter value for \"" + name + "\""));
  dialog.setInputMode(QInputDialog::TextInput);
  // A cancelled prompt gives the macro an empty value.
  if (dialog.exec() != QDialog::Accepted) return std::string();
  return StdStr(dialog.textValue());
}

// Collect must run before Substitute, which drops the DEFINE lines and replaces each "&&name" of a
// defined name. Each remaining macro is asked for once, in order of first use. With "DEFINE
// t=orders" and "select * from &&t where a = '&who'", only who is asked for. Text without macros
// is returned unchanged.
std::string TSqlForm::PrepareText(const std::string& text) {
  parser_.Collect(text);
  std::string sql = parser_.Substitute(text);
  TNameValues values;
  for (const std::string& name : FindMacros(sql)) values.emplace_back(name, AskMacroValue(name));
  return values.empty() ? sql : ApplyMacros(sql, values);
}

void TSqlForm::AddInfo(const std::string& text, bool error) {
  // Only stored; RenderInfo must follow for the pane to show it.
  info_.push_back({text, error});
}

// Rebuilds the whole pane from info_: each entry is HTML-escaped, its line breaks become <br>, and
// errors are drawn in red, everything else in black.
void TSqlForm::RenderInfo() {
  QString html;
  for (std::size_t i = 0; i < info_.size(); ++i) {
    if (i) html += "<br>";
    QString line =
        QStr(info_[i].text).toHtmlEscaped().replace("\r\n", "<br>").replace("\n", "<br>");
    html += info_[i].error ? "<span style=\"color:#d00000\">" + line + "</span>"
                           : "<span style=\"color:#000000\">" + line + "</span>";
  }
  memInfo_->setHtml(html);
}

void TSqlForm::ShowGridPanel(bool grid) {
  // Exactly one of the grid and the message pane is visible.
  pnlGrid_->setVisible(grid);
  pnlInfo_->setVisible(!grid);
}

void TSqlForm::RunSql() {
  auto started = std::chrono::steady_clock::now();
  lblStatus_->clear();
  affected_ = 0;
  info_.clear();
  AddInfo(kExecuting, false);
  RenderInfo();
  // The grid lets go of the query before it is closed, and lastQuery_ is cleared, so Refresh does
  // nothing after a script or a failed query.
  SqlGrid_->Model().SetQuery(nullptr);
  if (qrySql_) qrySql_->Close();
  lastQuery_.clear();
  if (!factory_) {
    AddInfo("No database connection", true);
    RenderInfo();
    ShowGridPanel(false);
    return;
  }
  std::string text = TextToRun();
  bool count = false;
  try {
    // The dictionary judges the text as typed, before DEFINE and macro expansion; any exception
    // simply leaves counting off.
    count = factory_->GetDBDictionary().CanCountRecords(text);
  } catch (const std::exception&) {
    // Counting is a convenience; without a dictionary answer the rows are not counted.
  }
  std::string sql = PrepareText(text);
  TLog::GetLogger().Debug("TSqlForm.RunSql: " + sql);
  ShowGridPanel(false);
  edtSql_->viewport()->setCursor(Qt::WaitCursor);
  bool failed = false;
  std::string lower = LowerCase(Trim(sql));
  if (!StartsText("select", lower) && !StartsText("pragma", lower)) {
    RunScript(sql);
  } else {
    if (StartsText("pragma", lower) || ContainsText(lower, " pivot")) count = false;
    bool retried = false;
    while (true) {
      try {
        OpenQuery(sql);
        break;
      } catch (const std::exception& error) {
        std::string message = Trim(error.what());
        // An "Invalid expression" error reopens the same text once more; a second failure, or any
        // other message, is reported and stops the run.
        if (message == "Invalid expression" && !retried) {
          retried = true;
          continue;
        }
        AddInfo(message, true);
        failed = true;
        break;
      }
    }
  }
  edtSql_->viewport()->setCursor(Qt::IBeamCursor);
  // The first entry is always the "Executing..." line added above, so removing it leaves only the
  // run's own messages.
  if (!info_.empty()) info_.erase(info_.begin());  // "Executing..."
  double seconds = SecondsSince(started);
  // A script leaves qrySql_ closed, so it ends here with the affected total and the time, even
  // after a script error.
  if (!failed && qrySql_->Active() && qrySql_->FieldCount() > 0) {
    lastQuery_ = sql;
    lastCounted_ = count;
    ShowQueryResult(count, seconds);
  } else if (!failed) {
    ShowGridPanel(false);
    AddInfo(std::to_string(affected_) + " Affected", false);
    AddInfo(SecondsText(seconds) + " seconds. ", false);
  }
  RenderInfo();
}

void TSqlForm::OpenQuery(const std::string& sql) {
  qrySql_->SetSQL(sql);
  qrySql_->Open();
}

// Trailing semicolons and spaces are stripped so the text fits inside a subquery: "select a from
// t; " becomes "select count(*) from (select a from t)". A separate query object is used, so the
// grid's cursor stays where it is. No row or any error gives "".
std::string TSqlForm::CountRecords(const std::string& sql) {
  std::string inner = Trim(sql);
  while (!inner.empty() && (inner.back() == ';' || inner.back() == ' ')) inner.pop_back();
  try {
    TDataQuery count(&factory_->GetConnection());
    count.SetSQL("select count(*) from (" + inner + ")");
    count.Open();
    if (count.Eof()) return std::string();
    return count.Fields()[0].AsString();
  } catch (const std::exception&) {
    // A text the database cannot count (a PRAGMA-like statement, a dialect
    // quirk) simply shows no count.
    return std::string();
  }
}

void TSqlForm::ShowQueryResult(bool count, double seconds) {
  // The grid takes the query and reads its first block before the columns are sized, so the widths
  // follow those rows, capped at kMaxColumnWidth pixels.
  SqlGrid_->Model().SetQuery(qrySql_.get());
  ShowGridPanel(true);
  SqlGrid_->resizeColumnsToContents();
  for (int c = 0; c < SqlGrid_->Model().columnCount(); ++c)
    if (SqlGrid_->columnWidth(c) > kMaxColumnWidth) SqlGrid_->setColumnWidth(c, kMaxColumnWidth);
  if (SqlGrid_->Model().rowCount() > 0) SqlGrid_->setCurrentIndex(SqlGrid_->Model().index(0, 0));
  std::string status;
  if (count) {
    std::string records = CountRecords(lastQuery_);
    if (!records.empty()) status = records + " record(s)  ";
  }
  lblStatus_->setText(QStr(status + SecondsText(seconds) + " second(s)"));
}

// Reruns the text stored by the last successful query with the same counting choice; no macro is
// asked for again, since that text is already expanded. On error the message replaces the pane,
// and lastQuery_ is kept, so Refresh can try again.
void TSqlForm::ReopenQuery() {
  if (lastQuery_.empty()) return;
  auto started = std::chrono::steady_clock::now();
  SqlGrid_->Model().SetQuery(nullptr);
  try {
    OpenQuery(lastQuery_);
  } catch (const std::exception& error) {
    info_.clear();
    AddInfo(Trim(error.what()), true);
    RenderInfo();
    ShowGridPanel(false);
    return;
  }
  ShowQueryResult(lastCounted_, SecondsSince(started));
}

// Statements run in order through one query object and stop at the first failure; those already
// run stay executed. The error is followed by an empty entry, and a DBF connection is reconnected.
void TSqlForm::RunScript(const std::string& sql) {
  TDataConnection& connection = factory_->GetConnection();
  TDataQuery statement(&connection);
  for (const std::string& text : SplitSqlStatements(sql)) {
    try {
      statement.SetSQL(text);
      statement.Execute();
    } catch (const std::exception& error) {
      AddInfo(Trim(error.what()), true);
      AddInfo("", true);
      statement.SetConnection(nullptr);
      // The engine reads the folder afresh after a failure.
      if (SameText(connection.ProviderName(), "DBF")) Reconnect();
      return;
    }
    std::int64_t rows = statement.RowsAffected();
    // Zero or negative counts leave the total unchanged.
    if (rows <= 0) continue;
    std::int64_t before = affected_;
    affected_ += rows;
    // The pane is refreshed only when the total crosses a multiple of 1000: 950 to 1020 refreshes,
    // 1020 to 1900 does not. processEvents lets it repaint during a long script.
    if (affected_ / 1000 > before / 1000) {
      info_.front().text = "Executing... " + std::to_string(affected_) + " Affected";
      RenderInfo();
      QApplication::processEvents();
    }
  }
}

void TSqlForm::Reconnect() {
  TDataConnection& connection = factory_->GetConnection();
  try {
    connection.Disconnect();
    connection.Connect();
  } catch (const std::exception& error) {
    AddInfo(Trim(error.what()), true);
  }
}

// Row is clamped to the loaded rows and the column is kept: with 5 rows, 7 becomes 4 and -1
// becomes 0; with no current index the column becomes 0. An empty grid is left alone.
void TSqlForm::MoveTo(int row) {
  int rows = SqlGrid_->Model().rowCount();
  if (rows == 0) return;
  row = std::max(0, std::min(row, rows - 1));
  int column = std::max(0, SqlGrid_->currentIndex().column());
  SqlGrid_->setCurrentIndex(SqlGrid_->Model().index(row, column));
}

void TSqlForm::CellClicked(int row, int column) {
  TSqlResultModel& model = SqlGrid_->Model();
  TFieldType type = model.ColumnType(column);
  const TDataValue& value = model.Value(row, column);
  // Bytes are recognised by the column type or by the value itself, so a byte value in a column of
  // another type also opens the viewer.
  bool bytes = type == TFieldType::ftVarBytes || value.Type() == TDataValueType::Bytes;
  if (!IsMemoType(type) && !bytes) return;
  // The viewer is built once, kept by the form and shown without blocking; later clicks only
  // replace its text.
  if (!textViewer_) {
    textViewer_ = new QDialog(this);
    textViewer_->setObjectName("TextViewer");
    textViewer_->setWindowTitle("Text");
    auto* memo = new QPlainTextEdit(textViewer_);
    memo->setObjectName("memText");
    memo->setReadOnly(true);
    auto* layout = new QVBoxLayout(textViewer_);
    layout->addWidget(memo);
    textViewer_->resize(500, 350);
  }
  auto* memo = textViewer_->findChild<QPlainTextEdit*>("memText");
  // Bytes are shown as hexadecimal, text with its line breaks normalised to line feeds.
  memo->setPlainText(QStr(bytes ? HexText(value.RawBytes()) : EditorLines(value.AsString())));
  textViewer_->show();
  textViewer_->raise();
}

void TSqlForm::CopyGrid() {
  QApplication::clipboard()->setText(QStr(SqlGrid_->CopyText()));
}

void TSqlForm::ChooseSqlFile() {
  QFileDialog dialog(this, "Open Sql File");
  dialog.setObjectName("dlgOpenSql");
  dialog.setNameFilter(kSqlFilter);
  dialog.setDefaultSuffix("sql");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::string file = StdStr(dialog.selectedFiles().first());
  // The recent list gains the file only after LoadSqlFile returns without throwing.
  Guarded(this, [&] {
    LoadSqlFile(file);
    mru_.Add(file);
  });
}

void TSqlForm::ChooseFileToSave() {
  // An empty editor opens no save dialog.
  if (edtSql_->toPlainText().isEmpty()) return;
  QFileDialog dialog(this, "Save Sql");
  dialog.setObjectName("dlgSaveSql");
  dialog.setNameFilter(kSqlFilter);
  dialog.setDefaultSuffix("sql");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog starts at the last loaded or saved file.
  if (!fileName_.empty()) dialog.selectFile(QStr(fileName_));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::string file = StdStr(dialog.selectedFiles().first());
  if (Guarded(this, [&] { SaveSqlFile(file); }))
    ShowMessage(this, "Sql File \"" + file + "\" Saved");
}

void TSqlForm::FillRecentMenu() {
  QMenu* menu = tbLoad_->menu();
  menu->clear();
  for (const std::string& file : mru_.Items()) {
    // The path is captured by value, so each menu entry keeps its own file after the loop ends.
    menu->addAction(QStr(file), this, [this, file] {
      Guarded(this, [&] {
        mru_.Add(file);
        LoadSqlFile(file);
      });
    });
  }
}

// Moves the form into a temporary dialog on the stack and runs the current text once. It then
// blocks until the user closes the dialog and gives the form back to its former parent, hidden.
void TSqlForm::RunModal() {
  QWidget* owner = parentWidget();
  QDialog dialog(owner);
  dialog.setObjectName("dlgSqlModal");
  dialog.setWindowTitle(windowTitle());
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(this);
  dialog.resize(800, 600);
  // Centres the dialog on the available area of its screen.
  if (QScreen* screen = dialog.screen())
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  show();
  RunSql();
  dialog.exec();
  // Back to the caller before the dialog frees its children.
  layout->removeWidget(this);
  setParent(owner);
  hide();
}

void InstallSqlConsole() {
  // Each window made by the registered maker is bound to the factory it is given.
  SetQueryWindowMaker([](TConnectionDBObjectFactory* factory, QWidget* parent) {
    auto* form = new TSqlForm(parent);
    form->BindFactory(factory);
    return form;
  });
}

}  // namespace tabulith
