/*
 * Backs the console's result grid. TSqlResultModel copies the field names, types and values of an
 * open query into memory, kFetchBlock rows at a time. It reads more only when the view asks
 * through canFetchMore and fetchMore, or when FetchAll pulls the rest. Reading advances the
 * query's own cursor, so the query is shared state: the model must be emptied with
 * SetQuery(nullptr) before that query is closed or replaced. TPanDBGrid shows the model read-only,
 * and its header, corner and cell clicks set a selection mode that both colours columns and
 * decides what CopyText gathers.
 */
#include "UPanDBGrid.h"

#include <QAbstractButton>
#include <QColor>
#include <QHeaderView>

#include "UUIUtil.h"

namespace tabulith {

namespace {

// Background returned for every cell of a column listed in colored_.
const QColor kSelectedColumn(204, 228, 247);

}  // namespace

// Each byte is split into its high half (byte >> 4) and low half (byte & 15), each indexing the
// digit table; 167 gives 10 and 7, so "A7". Reading bytes as unsigned char keeps indexes within
// 0..15 for values above 127, and empty input gives "".
std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// ---- TSqlResultModel

void TSqlResultModel::SetQuery(TDataQuery* query) {
  // The reset brackets the clearing so views drop their old indexes; a null query leaves the model
  // with no columns and no rows.
  beginResetModel();
  query_ = query;
  names_.clear();
  types_.clear();
  rows_.clear();
  colored_.clear();
  if (query_) {
    for (const TDataField& field : query_->Fields()) {
      names_.push_back(field.Name());
      types_.push_back(field.DataType());
    }
    // Only the first block is read here; the rest arrives through fetchMore as the view scrolls.
    rows_ = ReadRows(kFetchBlock);
  }
  endResetModel();
}

// Copies up to count records, starting at the query's current one, and calls Next after each, so a
// later call continues where this one stopped and no row is read twice. It stops early on a null,
// closed or exhausted query and may return fewer rows, or none.
std::vector<std::vector<TDataValue>> TSqlResultModel::ReadRows(int count) {
  std::vector<std::vector<TDataValue>> rows;
  for (int read = 0; read < count && query_ && query_->Active() && !query_->Eof(); ++read) {
    std::vector<TDataValue> row;
    row.reserve(query_->Fields().size());
    for (const TDataField& field : query_->Fields()) row.push_back(field.Value());
    rows.push_back(std::move(row));
    query_->Next();
  }
  return rows;
}

// Each pass appends one block with its own insert notification, so the whole remaining result ends
// up in memory.
void TSqlResultModel::FetchAll() {
  while (canFetchMore(QModelIndex())) fetchMore(QModelIndex());
}

// A flat table: only the invisible root has rows, so any valid parent gets 0.
int TSqlResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TSqlResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

// Value indexes without checks, so row and column must lie within the loaded rows and columns.
std::string TSqlResultModel::Text(int row, int column) const {
  const TDataValue& value = Value(row, column);
  if (value.IsNullOrEmpty()) return std::string();
  if (value.Type() == TDataValueType::Bytes) return HexText(value.RawBytes());
  return value.AsString();
}

QVariant TSqlResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DisplayRole) {
    std::string text = Text(index.row(), index.column());
    // A memo shows its first line; the whole text is a click away.
    std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text = text.substr(0, end) + " ...";
    return QStr(text);
  }
  if (role == Qt::BackgroundRole && colored_.count(index.column())) return kSelectedColumn;
  if (role == Qt::TextAlignmentRole) {
    TDataValueType type = Value(index.row(), index.column()).Type();
    // Integer, float and currency values align right; everything else, null included, aligns left.
    bool number = type == TDataValueType::Integer || type == TDataValueType::Float ||
                  type == TDataValueType::Currency;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  return QVariant();
}

// Out-of-range column titles give an empty variant; row headers are 1-based, so section 0 shows 1.
QVariant TSqlResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal) {
    return section < columnCount() ? QStr(names_[std::size_t(section)]) : QVariant();
  }
  return section + 1;
}

bool TSqlResultModel::canFetchMore(const QModelIndex& parent) const {
  // More rows exist only for the root while the query is open and not at Eof.
  return !parent.isValid() && query_ && query_->Active() && !query_->Eof();
}

void TSqlResultModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<std::vector<TDataValue>> block = ReadRows(kFetchBlock);
  // An empty block must not be announced, because beginInsertRows would get a last row before its
  // first.
  if (block.empty()) return;
  // New rows go after the loaded ones: with 1000 loaded and a full block, rows 1000..1999 are
  // inserted.
  int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(block.size()) - 1);
  for (auto& row : block) rows_.push_back(std::move(row));
  endInsertRows();
}

// The set replaces the previous one, and one dataChanged over the whole table repaints only the
// backgrounds. An empty table is skipped because index(-1, ...) would be invalid.
void TSqlResultModel::SetColoredColumns(std::set<int> columns) {
  colored_ = std::move(columns);
  if (rowCount() > 0 && columnCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

// ---- TPanDBGrid

TPanDBGrid::TPanDBGrid(QWidget* parent) : QTableView(parent), model_(new TSqlResultModel(this)) {
  // The model was created with the view as its parent, so the view owns it.
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Row height is the font height plus 6 pixels of padding.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { Select(TDBGridSelectOptions::smColumn, column); });
  connect(verticalHeader(), &QHeaderView::sectionClicked, this,
          [this] { Select(TDBGridSelectOptions::smRow); });
  connect(this, &QAbstractItemView::clicked, this,
          [this] { Select(TDBGridSelectOptions::smCell); });
  // The top-left corner button selects everything.
  if (auto* corner = findChild<QAbstractButton*>())
    connect(corner, &QAbstractButton::clicked, this,
            [this] { Select(TDBGridSelectOptions::smAll); });
}

// An empty set for row and cell modes clears any earlier colouring; smColumn colours only a
// non-negative column, and smAll colours every column.
void TPanDBGrid::Select(TDBGridSelectOptions::TSelectMode mode, int column) {
  selectOptions_.Mode = mode;
  selectOptions_.Column = column;
  std::set<int> colored;
  if (mode == TDBGridSelectOptions::smColumn && column >= 0) colored.insert(column);
  if (mode == TDBGridSelectOptions::smAll)
    for (int c = 0; c < model_->columnCount(); ++c) colored.insert(c);
  model_->SetColoredColumns(std::move(colored));
}

// Fields are separated by tabs and lines end in CRLF. Column and all modes first fetch the whole
// result, so they copy every row of the query, not only the loaded ones. Row and cell modes take
// the current index and add no line ending. A column outside the table gives "".
std::string TPanDBGrid::CopyText() {
  const std::string crlf = "\r\n";
  int columns = model_->columnCount();
  QModelIndex current = currentIndex();
  std::string text;
  auto rowText = [&](int row) {
    std::string line;
    for (int c = 0; c < columns; ++c) line += (c ? "\t" : "") + model_->Text(row, c);
    return line;
  };
  switch (selectOptions_.Mode) {
    case TDBGridSelectOptions::smColumn: {
      int column = selectOptions_.Column;
      if (column < 0 || column >= columns) return text;
      model_->FetchAll();
      // The column title forms the first line, followed by one value per row.
      text = model_->ColumnName(column) + crlf;
      for (int r = 0; r < model_->rowCount(); ++r) text += model_->Text(r, column) + crlf;
      break;
    }
    case TDBGridSelectOptions::smRow:
      if (current.isValid()) text = rowText(current.row());
      break;
    case TDBGridSelectOptions::smCell:
      if (current.isValid()) text = model_->Text(current.row(), current.column());
      break;
    case TDBGridSelectOptions::smAll:
      model_->FetchAll();
      // A title line of all column names comes before the data rows.
      for (int c = 0; c < columns; ++c) text += (c ? "\t" : "") + model_->ColumnName(c);
      text += crlf;
      for (int r = 0; r < model_->rowCount(); ++r) text += rowText(r) + crlf;
      break;
  }
  // Fetching the rest moves nothing, but keep the user's place for sure.
  if (current.isValid()) setCurrentIndex(current);
  return text;
}

}  // namespace tabulith
