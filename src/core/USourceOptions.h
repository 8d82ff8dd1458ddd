#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UDataConvertModel.h"
#include "UDataReader.h"
#include "UDateFormatParser.h"

// The source side of a session: which data, which of its columns, and the
// reader that delivers it. A concrete class creates the reader and configures
// it from its own settings; this base keeps the column selection, the sample of
// the first rows and the table structure handed to the destination.
namespace tabulith {

class TTableStruct;

inline constexpr const char* kSetType1To1 = "SetType1To1";
inline constexpr const char* kSetTypeNTo1 = "SetTypeNTo1";
inline constexpr const char* kSetTypeNToN = "SetTypeNToN";

class TSourceOptions : public TDataConvertModel {
 public:
  static constexpr int kSampleRowCount = 10;

  TSourceOptions();
  ~TSourceOptions() override;

  // Keys "Columns" (1-based numbers joined with "|"), "SelectedColumnNames"
  // (joined with "|") and "MapColumns".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Throws EConvertError when "Columns" holds something that is not a number.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;

  virtual void CreateTableStruct();
  // The reader the engine uses: the concrete reader when every column is
  // selected, else a column wrapper over it for the selection (re-resolved by
  // name, so a column that no longer exists reads as empty text). The wrapper
  // lives until the next call.
  virtual TDataReader& DataReader();
  // Creates the concrete reader (SetDataReaderObject).
  virtual void CreateDataReader() = 0;
  // Applies the options to the concrete reader.
  virtual void ConfigDataReader() = 0;
  virtual void OpenSource();
  // Gives the selected column names to TableStruct.
  virtual void ApplyColumnsToTableStruct();
  virtual std::vector<std::string> GetSelectedColumnNames() const;
  // Clears the whole selection when any selected index is past the last
  // origin column.
  virtual void DropInvalidSelection();
  virtual bool CanMapColumns() const { return true; }
  virtual void BeforePrepare() {}
  // The origin column of that name (letter case ignored), or -1.
  virtual int OriginIndexOf(std::string_view name) const;
  // Samples the source, selects every column and infers the generic types.
  virtual void SelectAllAndDetectTypes();
  // What the source is, for messages: a URL, a file name.
  virtual std::string SourceDesc() const { return std::string(); }
  virtual std::string SourceItemName() const { return ItemName; }
  virtual void SetFileName(const std::string& path) { (void)path; }
  virtual void SetParam(const std::string& name, const std::string& value) {
    (void)name;
    (void)value;
  }
  virtual std::string GetParam(const std::string& name) const {
    (void)name;
    return std::string();
  }
  // True for sources read from a file (or downloaded into one).
  virtual bool IsFileSource() const { return false; }

  // Reads the column names and up to 10 rows of raw values from the source.
  void ReadSourceSample();
  // Samples the source, repairs or completes the selection, hands it to
  // TableStruct and configures the reader.
  void PrepareConvert();
  void SelectAllColumns();
  bool IsAllColumnsSelected() const;
  void ClearSelection();
  void AddSelected(int index, const std::string& name);
  bool IsSelected(int index) const;
  // The position of the column index in the selection, or -1.
  int SelectionIndexOf(int index) const;
  int SelectedColumnCount() const { return static_cast<int>(SelectedColumns.size()); }
  int OriginColumnCount() const { return static_cast<int>(OriginColumns.size()); }

  TTableStruct& TableStruct() { return *tableStruct_; }
  const TTableStruct& TableStruct() const { return *tableStruct_; }
  // The concrete reader, created on first use.
  TDataReader& DataReaderObject();

  std::string SetType = kSetType1To1;
  std::string ItemName;
  bool MapColumns = false;
  std::vector<std::string> SelectedColumns;  // 0-based column indices as texts
  std::vector<std::string> SelectedColumnNames;
  std::vector<std::string> OriginColumns;
  TSampleRows SampleRows;

 protected:
  void SetDataReaderObject(std::unique_ptr<TDataReader> reader);
  TDataReader* ExistingDataReaderObject() const { return dataReaderObject_.get(); }

 private:
  void ResolveSelectionByName();

  std::unique_ptr<TDataReader> dataReaderObject_;
  std::unique_ptr<TTableStruct> tableStruct_;
  TPartColumnDataReaderAdapter columnAdapter_;
};

}  // namespace tabulith
