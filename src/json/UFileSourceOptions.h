#pragma once

#include <string>

#include "USourceOptions.h"

// The part of a source's options common to file sources: the local file, or
// the URL it is downloaded from into that file, and whether the file's name
// becomes an extra "FileName" column.
namespace tabulith {

class TFileReader;

class TFileSourceOptions : public TSourceOptions {
 public:
  // The column selection keys, then "SourceFile" and "SourceUrl".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Reads "SourceFile" (the older "DataFile" when it is empty) and
  // "SourceUrl". A URL source is downloaded again on the command line, and in
  // the window when its file is missing. Throws Exception "Download
  // exception: <message>" when the download fails.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  // The keys only: never downloads.
  void ReadSettings(const TIniFile& ini, const std::string& section) override;
  // For a single item also the URL when set, else the file, must be equal.
  bool IsSame(const TDataConvertModel& other) const override;
  // Copies AddFileNameColumn and FileNameWithoutExt into the reader.
  void ConfigDataReader() override;
  // The URL when set, else the file.
  std::string SourceDesc() const override { return SourceUrl.empty() ? DataFile : SourceUrl; }
  // The file name part of the file.
  std::string SourceItemName() const override;
  void SetFileName(const std::string& path) override { SetDataFileName(path); }
  // "url" sets SourceUrl (the name compared in lower case); others are ignored.
  void SetParam(const std::string& name, const std::string& value) override;
  // "url" gives SourceUrl, "datafile" DataFile, anything else nothing.
  std::string GetParam(const std::string& name) const override;
  bool IsFileSource() const override { return true; }
  virtual std::string GetFileName() const { return DataFile; }
  // Sets DataFile and, from it, ItemName (the name without folder and
  // extension).
  virtual void SetDataFileName(const std::string& path);

  // Downloads SourceUrl into DataFile, logging the steps on "cmdline".
  // Throws Exception "Download exception: <message>".
  void DownloadSourceFile();

  std::string DataFile;
  std::string SourceUrl;
  bool AddFileNameColumn = false;
  bool FileNameWithoutExt = false;

 protected:
  // The concrete reader as a file reader; throws Exception when it is not one.
  TFileReader& FileReader();
};

}  // namespace tabulith
