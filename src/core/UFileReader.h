#pragma once

#include <string>
#include <vector>

#include "UDataReader.h"

namespace tabulith {

// A reader over one file: checks the file, counts its lines, logs its details
// once per process, and can add a "FileName" column holding the file's name.
class TFileReader : public TDataReader {
 public:
  // Logs the file's details (on the first Open of the file in the process).
  virtual bool LogFileHead() const { return true; }
  virtual bool CountLines() const { return true; }
  // The value of one of the file's own columns in the current row.
  virtual std::string ReadValue(int index) = 0;
  // The same as the reader's own text where it keeps one (valid until it
  // moves or closes), else `scratch` filled with it.
  virtual const std::string& ReadValueText(int index, std::string& scratch) {
    scratch = ReadValue(index);
    return scratch;
  }

  std::string ColumnName(int index) const override;
  std::string Value(int index) override;
  const std::string& FilteredValueText(int index, std::string& scratch) override;
  int ColumnCount() const override;
  std::string Description() const override { return "From File: " + fileName_; }
  // Beside the file: its name without extension + "_bad" + ".csv" for ".txt",
  // ".xls" and ".xlsx" files, + ".txt" for every other file.
  std::string BadFileName() const override;

  // Throws Exception "Can not find file: <path>" or "The file is empty: <path>".
  void SetFileName(const std::string& path);
  const std::string& FileName() const { return fileName_; }
  std::int64_t LineCount() const { return lineCount_; }
  void SetAddFileNameColumn(bool value) { addFileNameColumn_ = value; }
  void SetFileNameWithoutExt(bool value) { fileNameWithoutExt_ = value; }
  bool AddFileNameColumn() const { return addFileNameColumn_; }
  const std::vector<std::string>& ColumnNames() const { return columnNames_; }

  // Logs the file name, size, line count and preview at debug level, once per
  // file and process.
  void LogFileInfo();

 protected:
  bool addFileNameColumn_ = false;
  bool fileNameWithoutExt_ = false;
  std::int64_t lineCount_ = 0;
  std::string fileName_;
  std::vector<std::string> columnNames_;
};

}  // namespace tabulith
