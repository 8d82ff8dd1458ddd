#pragma once

#include "UDBFDBase.h"

namespace tabulith::dbf {

// FoxPro 2 tables: version 0x03 (0xF5 with a memo file), the descriptor area
// padded with 264 zero bytes, header flag 0x02 for the .FPT memo file and
// flag 0x01 for a production .CDX index. Fields: C, D, F, L, N and the
// memo-file fields M (text), G (general) and P (picture), whose references
// are decimal block
// numbers.
class TDBFFoxPro : public TDBFDBase {
 public:
  TDBFFoxPro(const std::string& database, const std::string& tableName);
  bool IsFieldTypeAllowed(char fieldType) const override;
  bool GetFieldTypeIsMemo(char fieldType) const override;
  void SetFieldIndexFlag(int fieldNo, bool hasTag) override;
  void SetHasMemo(bool hasMemo) override;
  void OpenFormatIndexFile() override;
  TDBFMemoClass GetMemoClass() const override;
  TDBFIndexClass GetIndexClass() const override;
  std::string GetMemoExt() const override;
  std::string GetIndexExt() const override;
  // Keys of the FoxPro formats, whose byte order is their value order.
  bool GetIndexKeyData(const TVirtualValue& value, int fieldNo, std::string& key,
                       int idxNo) override;

 protected:
  std::uint8_t VersionByte() const override;
  bool PadsDescriptorArea() const override { return true; }
  bool HeaderHasMemo() const override;
  int DefaultFieldLength(char fieldType) const override;
};

// Codebase tables: laid out as FoxPro 2 tables, with its fields; a memo
// reference is always written as a number (0 when there is none) and "0"
// reads as NULL.
class TDBFCodebase : public TDBFFoxPro {
 public:
  TDBFCodebase(const std::string& database, const std::string& tableName);
  void SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t length) override;
  bool GetFieldNull(int fieldNo) override;

 protected:
  std::string VariantName() const override;
};

// HiPer-Six tables: version 0x65 (0xE5 with a memo), an .SMT memo file whose
// value lengths live in the record's 10-byte memo reference; no index file.
class TDBFHiPerSix : public TDBFDBase {
 public:
  TDBFHiPerSix(const std::string& database, const std::string& tableName);
  void SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t length) override;
  void SetHasMemo(bool hasMemo) override;
  void OpenFormatIndexFile() override;
  TDBFMemoClass GetMemoClass() const override;
  TDBFIndexClass GetIndexClass() const override;
  std::string GetMemoExt() const override;
  std::string GetIndexExt() const override;
  bool GetFieldNull(int fieldNo) override;
  TVariant GetFieldValue(int fieldNo) override;

 protected:
  std::uint8_t VersionByte() const override;
  int DefaultFieldLength(char fieldType) const override;
  std::int64_t GetMemoBlockRef(int fieldNo, std::uint32_t& length) override;
};

}  // namespace tabulith::dbf
