#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UDBFStream.h"
#include "UVirtualValue.h"

// Memo files: variable-length values (memo, general, binary and blob fields)
// kept beside the table, referred to from the record by their first block.
// Values are only ever appended; the old blocks of a changed value stay
// unused until the memo file is packed.
//
// TDBFMemoFile is the dBase III .DBT; the other kinds derive from it. The
// owning table creates the object (Make) and keeps it while the table is open.
// Read returns the value's bytes unchanged; the table decodes text.
namespace tabulith::dbf {

class TDBFDBase;

// What a memo value holds: text in the table's code page, or bytes (general,
// binary, picture and blob fields). Memo files that mark each value's kind
// (FoxPro) record it; the others store both alike.
enum class TMemoKind : std::uint8_t { Text, Binary };

class TDBFMemoFile {
 public:
  // With `isNew` the file is created (replacing an existing one) with its
  // initial header blocks; otherwise it is opened with the table's access
  // and sharing, and the caller calls Open.
  template <class TMemo>
  static std::unique_ptr<TDBFMemoFile> Make(TDBFDBase& parent, const std::string& fileName,
                                            bool isNew) {
    std::unique_ptr<TDBFMemoFile> memo(new TMemo(parent, fileName));
    memo->Start(isNew);
    return memo;
  }
  virtual ~TDBFMemoFile();
  TDBFMemoFile(const TDBFMemoFile&) = delete;
  TDBFMemoFile& operator=(const TDBFMemoFile&) = delete;

  // Creates and initialises a new file. Short write: "Write error, written %d
  // instead of %d".
  virtual void CreateNewFile();
  // Reads the header. Short read: "Error opening memo file\r\n%s".
  virtual void Open();
  // Empties the file down to its header.
  virtual void ZapMemo();
  // Appends the value starting at block `startIndex` to `blob`. `len` is the
  // data length for the kinds that keep it in the record (HiPer-Six).
  virtual void Read(std::string& blob, std::uint32_t startIndex, std::uint32_t len);
  // Appends the value (text in the table's encoding, or bytes unchanged) and
  // returns its first block.
  std::uint32_t Write(const TVirtualValue& value, TMemoKind kind = TMemoKind::Text) {
    return WriteValue(value, kind);
  }
  // True when a value ends at its first 0x1A byte (the dBase III kind, which
  // keeps no length), so that text holding one cannot be read back whole.
  virtual bool EndsValueAtMark() const { return true; }

  void Close();
  const std::string& FileName() const { return fileName_; }
  std::uint16_t BlockSize() const { return blockSize_; }
  std::uint32_t NextBlock() const { return nextBlock_; }

  // While a batch runs, values are collected in memory and the header is
  // written once at the end.
  void BeginBatch();
  void EndBatch();

 protected:
  TDBFMemoFile(TDBFDBase& parent, std::string fileName);
  virtual std::uint32_t WriteValue(const TVirtualValue& value, TMemoKind kind);
  // The data bytes of a value handed to Write.
  std::string ValueBytes(const TVirtualValue& value) const;
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  // Writes (or, in a batch, appends to the pending bytes) and checks the count.
  void WriteAt(std::uint64_t offset, const std::string& bytes);
  void WriteInitialFile(const std::string& bytes);
  void ReadHeaderBytes(std::size_t size);
  // Writes the in-memory header back (deferred while a batch runs).
  void WriteHeader();
  // The file size including bytes pending in a batch.
  std::uint64_t LogicalSize();
  // Appends `value` with the kind's block header and terminator at the next
  // free block, padded to a block end; returns the first block.
  std::uint32_t AppendBlocks(const std::string& prefix, const std::string& data,
                             const std::string& suffix);
  // Reads `length` data bytes from `offset` in pieces of at most one block.
  void ReadLength(std::string& blob, std::uint64_t offset, std::uint64_t length);
  void SetBlockSize(std::uint32_t size);
  // Close for destructors: a header still to be written needs the kind's own
  // layout, so each kind closes in its own destructor; errors are dropped.
  void CloseQuietly() noexcept;
  virtual std::uint32_t FirstDataBlock() const { return 1; }
  virtual std::size_t HeaderLength() const;
  virtual void EncodeHeader();  // in-memory fields -> header_
  virtual void DecodeHeader();  // header_ -> in-memory fields

  TDBFDBase& dbf_;
  std::string header_;
  std::uint16_t blockSize_ = 512;
  std::uint32_t nextBlock_ = 1;
  std::string fileName_;
  std::unique_ptr<TDBFStream> fileStream_;

 private:
  void Start(bool isNew);
  void Flush();

  int batchDepth_ = 0;
  bool headerDirty_ = false;
  std::string pending_;
  std::uint64_t pendingStart_ = 0;
};

// Clipper .DBT: the dBase III header, values with an 8-byte block header.
class TDBFClipperMemo : public TDBFMemoFile {
 public:
  void Read(std::string& blob, std::uint32_t startIndex, std::uint32_t len) override;
  bool EndsValueAtMark() const override { return false; }

 protected:
  using TDBFMemoFile::TDBFMemoFile;
  std::uint32_t WriteValue(const TVirtualValue& value, TMemoKind kind) override;
  friend class TDBFMemoFile;
};

// dBase IV, V and VII .DBT: 512-byte blocks (a file's own size is read from
// its header) and a 22-byte header naming the file.
class TDBFIVMemo : public TDBFMemoFile {
 public:
  ~TDBFIVMemo() override { CloseQuietly(); }
  void CreateNewFile() override;
  void Open() override;
  void Read(std::string& blob, std::uint32_t startIndex, std::uint32_t len) override;
  bool EndsValueAtMark() const override { return false; }

 protected:
  using TDBFMemoFile::TDBFMemoFile;
  std::uint32_t WriteValue(const TVirtualValue& value, TMemoKind kind) override;
  std::size_t HeaderLength() const override;
  void EncodeHeader() override;
  void DecodeHeader() override;
  friend class TDBFMemoFile;
};

// FoxPro .FPT: 64-byte blocks, a 512-byte big-endian header.
class TDBFFoxProMemo : public TDBFMemoFile {
 public:
  ~TDBFFoxProMemo() override { CloseQuietly(); }
  void CreateNewFile() override;
  void Open() override;
  void ZapMemo() override;
  void Read(std::string& blob, std::uint32_t startIndex, std::uint32_t len) override;
  bool EndsValueAtMark() const override { return false; }

 protected:
  using TDBFMemoFile::TDBFMemoFile;
  std::uint32_t WriteValue(const TVirtualValue& value, TMemoKind kind) override;
  std::uint32_t FirstDataBlock() const override;
  std::size_t HeaderLength() const override;
  void EncodeHeader() override;
  void DecodeHeader() override;
  friend class TDBFMemoFile;
};

// HiPer-Six .SMT: bare values; the record keeps their length.
class TDBFHiPerSixMemo : public TDBFMemoFile {
 public:
  ~TDBFHiPerSixMemo() override { CloseQuietly(); }
  void CreateNewFile() override;
  void Open() override;
  void ZapMemo() override;
  void Read(std::string& blob, std::uint32_t startIndex, std::uint32_t len) override;
  bool EndsValueAtMark() const override { return false; }

 protected:
  using TDBFMemoFile::TDBFMemoFile;
  std::uint32_t WriteValue(const TVirtualValue& value, TMemoKind kind) override;
  std::uint32_t FirstDataBlock() const override;
  std::size_t HeaderLength() const override;
  void EncodeHeader() override;
  void DecodeHeader() override;
  friend class TDBFMemoFile;
};

}  // namespace tabulith::dbf
