#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UDataQuery.h"

// The console's result grid: the rows of an open query, fetched in blocks as
// the user scrolls, with the row numbers at the left and a selection mode
// that says what "Copy" takes.
namespace tabulith {

// The rows of a query. The model reads the query it is given (not owned)
// while the query stays open: rows come in blocks of kFetchBlock.
class TSqlResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kFetchBlock = 1000;

  explicit TSqlResultModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  // Takes the columns and the first block of rows of the open query; null
  // empties the model.
  void SetQuery(TDataQuery* query);
  // Reads every row the query still holds.
  void FetchAll();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  const std::string& ColumnName(int column) const { return names_[std::size_t(column)]; }
  TFieldType ColumnType(int column) const { return types_[std::size_t(column)]; }
  const TDataValue& Value(int row, int column) const {
    return rows_[std::size_t(row)][std::size_t(column)];
  }
  // The value as the grid shows it: "" for null, bytes as hexadecimal.
  std::string Text(int row, int column) const;
  // Columns drawn in the selection colour.
  void SetColoredColumns(std::set<int> columns);

 private:
  std::vector<std::vector<TDataValue>> ReadRows(int count);

  TDataQuery* query_ = nullptr;
  std::vector<std::string> names_;
  std::vector<TFieldType> types_;
  std::vector<std::vector<TDataValue>> rows_;
  std::set<int> colored_;
};

// How "Copy" reads the grid: the clicked column title, the row-number area,
// a cell, or the top-left corner.
struct TDBGridSelectOptions {
  enum TSelectMode { smColumn = 1, smRow = 2, smCell = 3, smAll = 4 };
  TSelectMode Mode = smCell;
  int Column = -1;  // the clicked column in smColumn mode
};

class TPanDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TPanDBGrid(QWidget* parent = nullptr);
  TSqlResultModel& Model() { return *model_; }
  const TDBGridSelectOptions& SelectOptions() const { return selectOptions_; }
  // Sets the mode and colours what it covers (every column for "all", the
  // current one for "column").
  void Select(TDBGridSelectOptions::TSelectMode mode, int column = -1);
  // The text "Copy" puts on the clipboard for the current mode.
  std::string CopyText();

 private:
  TSqlResultModel* model_;
  TDBGridSelectOptions selectOptions_;
};

// Bytes as hexadecimal digits, two per byte.
std::string HexText(const std::string& bytes);

}  // namespace tabulith
