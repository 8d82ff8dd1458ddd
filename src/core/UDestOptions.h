#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UDataConvertModel.h"
#include "UDataWriter.h"
#include "UFileWriter.h"
#include "UNameValueList.h"

// The destination side of a session: the ordered destination fields with their
// date/number formats and NULLIF texts, and the writer the engine writes
// through. A concrete class creates its writers (CreateObjects, called from its
// own constructor) and chooses the one to use (PrepareWriter).
namespace tabulith {

class TDateFormatMatcher;

// One field of the field map.
struct TDestItemInfo {
  std::string FieldName;
  std::string Format;
  std::string NullIf;
  std::uint8_t Flag = 0;
};

class TDestOptions : public TDataConvertModel, public TFieldNameSource {
 public:
  ~TDestOptions() override;

  // Field names, formats and NULLIF texts are equal.
  bool IsSame(const TDataConvertModel& other) const override;

  virtual void CreateObjects() = 0;
  // Frees the writer.
  virtual void FreeDataWriter();
  // Chooses and prepares the writer (SetDataWriter).
  virtual void PrepareWriter() = 0;
  virtual bool NeedRefreshAfterNTo1First() const { return false; }
  virtual void RefreshAfterNTo1First(const std::vector<std::string>& columnNames) = 0;
  // False when the destination only creates a structure.
  virtual bool NeedConvertData() const { return true; }
  virtual std::string ItemName() const { return std::string(); }
  // The destination item's name for batch output.
  virtual std::string GetDestName() const { return std::string(); }
  virtual void ResetFieldMap() = 0;
  // Tells which fields are date fields; none without a matcher.
  virtual const TDateFormatMatcher* DateFormatMatcher() const { return nullptr; }

  // AfterLoad, then PrepareWriter.
  void PrepareConvert();
  // The field map page's form: the format is kept only for a named field the
  // date matcher reports as a date field; a NULLIF only when not empty; the
  // name is flagged when the flag is set.
  void AddField(const TDestItemInfo& info);
  // The session file's form: the format is kept whenever it is not empty.
  void AddLoadedField(const TDestItemInfo& info);
  void ClearFields();

  // The writer PrepareWriter chose; null before.
  TDataWriter* DataWriter() const { return dataWriter_; }
  const std::vector<std::string>& FieldNameList() const override { return FieldNames; }

  std::vector<std::string> FieldNames;
  TNameValueList FieldFormats;  // name = format
  TNameValueList FieldNullIfs;  // name = NULLIF text
  std::vector<std::string> FlaggedFields;
  bool IsNTo1 = false;
  bool IsFirstItem = false;
  bool IsLastItem = false;

 protected:
  // Makes `writer` (not owned) the data writer.
  void SetDataWriter(TDataWriter* writer) { dataWriter_ = writer; }
  // Makes `writer` the owned data writer object and the data writer.
  void SetDataWriterObject(std::unique_ptr<TDataWriter> writer);

 private:
  void AddFieldCommon(const TDestItemInfo& info, bool keepFormat);

  std::unique_ptr<TDataWriter> dataWriterObject_;
  TDataWriter* dataWriter_ = nullptr;
};

}  // namespace tabulith
