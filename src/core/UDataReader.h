#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The reader side of the conversion engine. The engine moves rows from a
// reader to a writer without knowing what either is; every value travels as
// text. The engine calls: Open; GotoIndex(1) when the row count is known and
// positive; then, while HasNext, FilteredValue for every column and Next;
// finally Close. Sampling calls OpenFirst(10), RowCount, ColumnCount,
// ColumnName, Value, Next, Close. Failures are exceptions with a message.
namespace tabulith {

class TDataReader {
 public:
  virtual ~TDataReader() = default;

  // 1-based index of the current row.
  virtual std::int64_t RowIndex() const { return rowIndexValue_; }
  // Where the reader stands, for error messages (" Row " + RowIndex).
  virtual std::string PositionText() const;
  // The columns have names (bad-record files then start with a header line).
  virtual bool HasHeader() const { return hasHeaderFlag_; }
  virtual std::string DebugInfo() const;
  // Opens the source and stands on row 1.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void OpenAgain() { Open(); }
  // Opens for reading only the first rows (sampling).
  virtual void OpenFirst(std::int64_t rowCount);
  virtual void GotoIndex(std::int64_t rowIndex) = 0;
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual std::string ColumnName(int index) const = 0;
  // The raw text of a column in the current row.
  virtual std::string Value(int index) = 0;
  // The text the writer receives.
  virtual std::string FilteredValue(int index) { return Value(index); }
  // The same without a copy where the reader keeps the text (the engine's
  // hot path): the reader's own text, valid until it moves or closes, or
  // `scratch` filled with the value, its memory reused. A reader that changes
  // FilteredValue changes this too.
  virtual const std::string& FilteredValueText(int index, std::string& scratch) {
    scratch = FilteredValue(index);
    return scratch;
  }
  // Total rows; 0 or less means no rows or an unknown count.
  virtual std::int64_t RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  // True when the engine must not stop at RowCount.
  virtual bool IsRowCountUnknown() const { return false; }
  virtual std::string Description() const = 0;
  // Path of the bad-record file for this source.
  virtual std::string BadFileName() const = 0;

 protected:
  bool hasHeaderFlag_ = false;
  std::int64_t rowIndexValue_ = 0;
};

// Forwards everything to an inner reader it does not own, except OpenAgain,
// OpenFirst and IsRowCountUnknown, which keep the base behaviour.
class TFilterDataReader : public TDataReader {
 public:
  explicit TFilterDataReader(TDataReader& inner) : inner_(inner) {}
  std::int64_t RowIndex() const override { return inner_.RowIndex(); }
  std::string PositionText() const override { return inner_.PositionText(); }
  bool HasHeader() const override { return inner_.HasHeader(); }
  std::string DebugInfo() const override;
  void Open() override { inner_.Open(); }
  void Close() override { inner_.Close(); }
  void GotoIndex(std::int64_t rowIndex) override { inner_.GotoIndex(rowIndex); }
  bool HasNext() override { return inner_.HasNext(); }
  void Next() override { inner_.Next(); }
  std::string ColumnName(int index) const override { return inner_.ColumnName(index); }
  std::string Value(int index) override { return inner_.Value(index); }
  std::string FilteredValue(int index) override { return inner_.FilteredValue(index); }
  const std::string& FilteredValueText(int index, std::string& scratch) override {
    return inner_.FilteredValueText(index, scratch);
  }
  std::int64_t RowCount() const override { return inner_.RowCount(); }
  int ColumnCount() const override { return inner_.ColumnCount(); }
  std::string Description() const override { return inner_.Description(); }
  std::string BadFileName() const override { return inner_.BadFileName(); }

 protected:
  TDataReader& inner_;
};

// Selects and orders the inner reader's columns: column i is the inner column
// whose index the i-th text holds; "-1" makes an empty column.
class TPartColumnDataReader : public TFilterDataReader {
 public:
  // Throws EConvertError when an index text is not an integer.
  TPartColumnDataReader(TDataReader& inner, const std::vector<std::string>& columnIndexes);
  std::string ColumnName(int index) const override;
  std::string Value(int index) override;
  std::string FilteredValue(int index) override;
  const std::string& FilteredValueText(int index, std::string& scratch) override;
  int ColumnCount() const override { return static_cast<int>(columnIndexes_.size()); }

 private:
  int InnerIndex(int index) const;
  std::vector<int> columnIndexes_;
};

// Owns at most one column wrapper; asking for a new one frees the previous.
class TPartColumnDataReaderAdapter {
 public:
  TPartColumnDataReader& GetReader(TDataReader& inner, const std::vector<std::string>& columnIndexes);

 private:
  std::unique_ptr<TPartColumnDataReader> reader_;
};

// A range of the inner reader's rows: its row 1 is inner row `startRow`, and
// it holds at most `loadCount` rows. HasNext is not limited: the engine stops
// when RowIndex passes RowCount.
class TPartRowDataReader : public TFilterDataReader {
 public:
  TPartRowDataReader(TDataReader& inner, std::int64_t startRow, std::int64_t loadCount)
      : TFilterDataReader(inner), startRow_(startRow), loadCount_(loadCount) {}
  std::int64_t RowCount() const override;
  std::int64_t RowIndex() const override { return inner_.RowIndex() - startRow_ + 1; }
  void GotoIndex(std::int64_t rowIndex) override { inner_.GotoIndex(rowIndex + startRow_ - 1); }

 private:
  std::int64_t startRow_;
  std::int64_t loadCount_;
};

}  // namespace tabulith
