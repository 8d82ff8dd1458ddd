#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UDBFBackgroundWrite.h"
#include "UDBFCodePage.h"
#include "UDBFExpression.h"
#include "UDBFIndexFile.h"
#include "UDBFStream.h"
#include "UDBFTypes.h"
#include "UEncoding.h"
#include "UValueChangeLog.h"
#include "UVirtualValue.h"

// One .DBF table file. A TDBFDBase (or a descendant for the other variants)
// creates the file, reads its header and field descriptors, reads and writes
// single records in place, appends records and marks them deleted. It owns the
// memo file object and the index file object of the table while they are open.
//
// Lifecycle: created closed; Prepare reads the field list (every call re-reads);
// Open opens table, memo and index files and keeps them open until Close (also
// run by the destructor). CreateTable leaves the new table open. One object is
// used by one thread at a time; other processes are kept out by the sharing
// mode of ConnectMode while the files are open.
//
// Errors raise Exception (or EInOutError for the file system) with the message
// texts the callers show to users; the file is left as far as it was written.
namespace tabulith::dbf {

class TDBFMemoFile;

// A record image before an edit, with what happened to the record, for rollback.
using TDBFTransactionData = std::vector<TDBFTransactionBuffer>;

// dBase VII standard field property (required, minimum, maximum, default, ...).
struct TDBFDBase7StandardDescriptor {
  std::uint16_t GenNum = 0;
  std::uint16_t Offset = 0;  // 1-based field number
  std::uint8_t Prop = 0;
  std::uint8_t FieldType = 0;
  std::uint8_t IsConstraint = 0;
  std::uint16_t DataOffset = 0;  // from the start of the properties block
  std::uint16_t DataLength = 0;
  std::string Data;  // the property's value bytes
};

class TDBFDBase;
using TDBFFileClass = std::unique_ptr<TDBFDBase> (*)(const std::string& database,
                                                     const std::string& tableName);
using TDBFMemoClass = std::unique_ptr<TDBFMemoFile> (*)(TDBFDBase& parent,
                                                        const std::string& fileName, bool isNew);

class TDBFDBase {
 public:
  // Stores settings only; FileName is `database` + separator + `tableName`,
  // with ".DBF" added when the name has no extension.
  TDBFDBase(const std::string& database, const std::string& tableName);
  virtual ~TDBFDBase();
  TDBFDBase(const TDBFDBase&) = delete;
  TDBFDBase& operator=(const TDBFDBase&) = delete;

  // The constructor of the class serving `format`; throws "Unknown DBFFormat %s"
  // for dfAuto or a value out of range.
  static TDBFFileClass GetFileClass(TDBFFormat format);

  // --- virtual operations (the variants override these) ---
  virtual void SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t length);
  virtual bool IsSystemField(int fieldNo) const;
  virtual bool IsFieldTypeAllowed(char fieldType) const;
  virtual bool IsFieldTypeNullable(int fieldNo) const;
  // Writes the descriptor of `column` at `descriptor` (FFieldSize bytes, zero)
  // and advances `recordLength` by the field length.
  virtual void FillFieldDescriptor(std::uint8_t* descriptor, const TColumnInfo& column,
                                   int& recordLength);
  virtual void SetFieldIndexFlag(int fieldNo, bool hasTag);
  virtual void SetHasMemo(bool hasMemo);
  virtual void OpenFormatIndexFile();
  // Reads and checks the header and all descriptors.
  virtual void Prepare();
  // Opens table, memo and index files; always answers true, failures raise.
  virtual bool Open(bool forceReadOnly, bool forceExclusive);
  virtual TDBFMemoClass GetMemoClass() const;
  virtual TDBFIndexClass GetIndexClass() const;
  // The value is present: a kind other than vkNone and neither Null nor Empty.
  virtual bool VirtualContainsValue(const TVirtualValue& value) const;
  virtual std::string GetMemoExt() const;
  virtual std::string GetIndexExt() const;
  virtual char GetFieldType(int fieldNo) const;
  virtual int GetFieldLength(int fieldNo) const;
  virtual int GetFieldNumDecimal(int fieldNo) const;
  virtual std::uint8_t GetFieldFlags(int fieldNo) const;
  virtual bool GetFieldNullable(int fieldNo) const;
  virtual bool GetFieldTypeIsMemo(char fieldType) const;
  virtual std::string GetFieldName(int fieldNo) const;
  virtual bool GetFieldNull(int fieldNo);
  virtual TVariant GetFieldValue(int fieldNo);
  virtual double GetFieldAsFloat(int fieldNo, bool forceIgnoreErrors);
  // The number of a text field's trimmed text, "," read as the decimal
  // point; 0 for text that is no number when errors are ignored, else a
  // data error.
  double FloatOfFieldText(int fieldNo, std::string_view text, bool forceIgnoreErrors);
  // Builds the key of `value` for tag `idxNo`; false when the format builds no
  // keys (the key formats come with the index classes). For a tag whose
  // expression is more than one field, the key is that of the expression
  // evaluated over the current record, `value` standing for field `fieldNo`
  // (-1: the record alone).
  virtual bool GetIndexKeyData(const TVirtualValue& value, int fieldNo, std::string& key,
                               int idxNo);
  // The key of every tag for the record in the buffer, by tag number,
  // exactly as an insert or a reindex builds it (NULL and blank values,
  // expressions, conditions); an empty optional where the tag takes no key
  // for the record. For checkers that compare a tag with its table.
  std::vector<std::optional<std::string>> CurrentRecordKeys() { return RecordIndexKeys(); }
  virtual void DescribeField(int fieldNo, int& idx, TVirtualFieldDesc& fieldDesc);
  virtual void SetFieldValue(int fieldNo, TVirtualValue& value, bool generateAutoInc);
  virtual int GetNullableFieldCount() const;
  virtual int GetNullFlagsLength() const;
  // Empties every tag and stores the keys of every record again, deleted
  // ones included (a pack removes them with their records). Every key is
  // built first and each tag's tree is then written at once; a key that
  // cannot be built or a write that fails leaves the index as it was.
  virtual void ReindexTable();

  // --- life and access ---
  void Close();
  bool Active() const { return stream_ != nullptr; }
  void ReadHeader();
  void OpenMemoFile();
  void OpenIndexFile();
  const std::string& FileName() const { return fileName_; }

  // Creates the table files (replacing existing ones) from `members` and
  // leaves the table open. The caller has checked that the table is new.
  void CreateTable(const std::string& database, const std::string& tableName,
                   const TTableMembers& members);

  // --- maintenance (the table is opened exclusively by the caller) ---
  // Deletes the table, memo and index files; missing files are no error.
  void DropTable();
  void DropMemoFile();
  void DropIndexFile();
  // Removes deleted records and/or rewrites the memo file without unused
  // blocks (both false: both). The new files are written completely beside
  // the old ones and then put in their place, so a failure leaves the table
  // as it was. Leaves the table open.
  void PackTable(bool packMemo, bool packDbf);
  // Removes every record, memo value and index key. Leaves the table open.
  void ZapTable();
  // The structure changes below write the new table, memo and index files
  // completely under pending names and put them in place together; any
  // failure leaves every file of the table as it was and the table open.
  //
  // Appends the one column of `members` to every record (blank values) and
  // adds the tags its primary-key constraints ask for.
  void AlterTableAddField(const TTableMembers& members);
  // Removes the one column of `members` from the descriptors and every
  // record, with the tags naming it; the memo and index files go when
  // nothing uses them any more. "Field %s not found" for an unknown field.
  void AlterTableDropField(const TTableMembers& members);
  // Gives the field named by the one column of `members` its new definition,
  // converting every value; tags on the field are made again.
  void AlterTableAlterField(const TTableMembers& members);
  // The key type letter ('C', 'N', 'D', 'L') and length (text only) of a tag
  // over `expression`: what it gives over typical values of the fields, text
  // at full width. "Field %s not found" for a name that is no field,
  // "Invalid index expression %s" for a result no key can hold.
  void ExpressionKeyFormat(const std::string& expression, char& keyType, int& keyLength);
  // Adds the tags of the primary-key and unique constraints of `members`
  // (or, with an IndexExpression, one tag over it named after the first
  // constraint), creating the index file when there is none. "CREAETE INDEX is not
  // supported" for formats without an index file.
  void AlterTableCreateIndex(const TTableMembers& members);
  // Deletes the tags named by the constraints of `members` ("Index %s not
  // found"); the index file goes with the last tag.
  void AlterTableDropIndex(const TTableMembers& members);

  // --- record pointer ---
  void First();
  void Next();
  bool Eof() const;
  TRecNo RecNo() const { return currentRecNo_; }
  void SetRecNo(TRecNo recNo) { currentRecNo_ = recNo; }
  // Reads the current record; false when the file ended at the end marker
  // before it (the header's record count is then corrected).
  bool ReadRecord();
  std::uint32_t GetRecordCount() const;
  void SetRecordCount(std::uint32_t count);
  bool RecordDeleted() const;
  void SetRecordDeleted(bool deleted);

  // --- records ---
  // One value per field in field order. Autoincrement values are handed back
  // in `values`. The record and its keys in every tag are written together:
  // when anything fails, every tag is left as it was. A table whose
  // production index this variant cannot keep refuses (see CheckIndexKept).
  void InsertRecord(TVirtualValues& values);
  // `recordRead`: the record buffer holds the current record as last read
  // from the file, so unless other programs may write the table meanwhile
  // (cmUnsafe) it is not read again.
  void EditRecord(TVirtualValues& values, bool recordRead = false);

  // Appends run through a write buffer between BeginBatch and EndBatch: the
  // file on disk is complete and consistent (records, end marker, header
  // count) again once EndBatch returns. Batches nest; any other operation on
  // records flushes the buffer first.
  void BeginBatch();
  void EndBatch();
  bool InBatch() const { return batchDepth_ > 0; }

  // --- field metadata ---
  int GetFieldCount() const { return fieldCount_; }
  std::string_view GetField(int fieldNo) const;
  int GetFieldNo(const std::string& fieldName) const;
  bool GetFieldIsKey(int fieldNo) const;
  int GetFieldDbfType(int fieldNo) const;
  std::string GetFieldAsString(int fieldNo);
  [[noreturn]] void RaiseDataError(int fieldNo) const;

  // --- transactions ---
  bool InTransaction() const { return inTransaction_; }
  void SetInTransaction(bool value) { inTransaction_ = value; }
  // Ends the transaction, keeping its changes: what waits to be written
  // (buffered records, the header of its inserts) goes to the file first.
  void CommitTransaction();
  void ClearTransactionData() { transactionData_.clear(); }
  const TDBFTransactionData& TransactionData() const { return transactionData_; }
  void RollbackTransaction();

  // --- settings (the owner copies its connection settings before use) ---
  TDBFFormat DBFFormat() const { return dbfFormat_; }
  TDBFCodePage CodePage() const { return codePage_; }
  void SetCodePage(TDBFCodePage value) { codePage_ = value; }
  TDBFConnectMode ConnectMode() const { return connectMode_; }
  void SetConnectMode(TDBFConnectMode value) { connectMode_ = value; }
  bool ForceReadOnly() const { return forceReadOnly_; }
  bool ForceExclusive() const { return forceExclusive_; }
  TDBFIdentifierCase IdentifierCase() const { return identifierCase_; }
  void SetIdentifierCase(TDBFIdentifierCase value) { identifierCase_ = value; }
  TDBFIndexKind IndexOnReading() const { return indexOnReading_; }
  void SetIndexOnReading(TDBFIndexKind value) { indexOnReading_ = value; }
  bool IgnoreDataErrors() const { return ignoreDataErrors_; }
  void SetIgnoreDataErrors(bool value) { ignoreDataErrors_ = value; }
  bool IgnoreMetadataErrors() const { return ignoreMetadataErrors_; }
  void SetIgnoreMetadataErrors(bool value) { ignoreMetadataErrors_ = value; }
  // An index file that fails to open is left aside and the table works
  // without it.
  bool IgnoreIndexErrors() const { return ignoreIndexErrors_; }
  void SetIgnoreIndexErrors(bool value) { ignoreIndexErrors_ = value; }
  bool AllFieldsAsNullable() const { return allFieldsAsNullable_; }
  void SetAllFieldsAsNullable(bool value) { allFieldsAsNullable_ = value; }

  // --- values changed to fit ---
  // Where the values an insert or edit had to change are counted (texts cut
  // to the field, characters the code page lacks, numbers rounded to the
  // field's decimals); the table has a log of its own until it is given
  // one to share, such as its connection's.
  TValueChangeLog& ValueChanges() const { return *valueChanges_; }
  void SetValueChangeLog(std::shared_ptr<TValueChangeLog> log) { valueChanges_ = std::move(log); }
  int NullMaskFieldIndex() const { return nullMaskFieldIndex_; }
  TIndexFileType IndexFileType() const { return indexFileType_; }
  TDBFIndexFile* IndexFile() const { return indexFile_.get(); }
  TDBFMemoFile* MemoFile() const { return memo_.get(); }
  bool HasMemoFile() const { return hasDbtMemoFiles_; }
  // The memo file beside the table (existing in either letter case, else
  // with the extension in the case of the table's own).
  std::string MemoFileName() const { return SiblingFileName(GetMemoExt()); }
  // The iconv name of the text encoding; empty means the ANSI setting.
  const std::string& FileEncoding() const { return encoding_; }
  // Where files are read and written; the real file system unless a test
  // hands in another. Not owned; must outlive the object.
  TDBFFileSystem& FileSystem() const { return *fileSystem_; }
  void SetFileSystem(TDBFFileSystem& fileSystem) { fileSystem_ = &fileSystem; }

  // Text conversion between UTF-8 and the table's encoding. Characters the
  // encoding lacks become '?'; `replaced` counts them when given.
  std::string EncodeText(std::string_view text, std::size_t* replaced = nullptr) const;
  // The same into `out`, whose memory it reuses.
  void EncodeText(std::string_view text, std::string& out, std::size_t* replaced = nullptr) const;
  std::string DecodeText(std::string_view bytes) const;

  // The raw header (FHeaderSize bytes are meaningful) and current record.
  const std::uint8_t* Header() const { return header_.data(); }
  std::uint32_t HeaderSize() const { return headerSize_; }
  std::uint32_t FieldSize() const { return fieldSize_; }
  std::uint16_t DataOffset() const;
  std::uint16_t RecordLength() const;
  const std::string& CurrentRecordBuffer() const { return recordBuffer_; }
  const std::vector<TDBFDBase7StandardDescriptor>& Constraints() const { return constraints_; }

 protected:
  // Operations for the variants.
  int FieldOffset(int fieldNo) const { return offsets_[fieldNo]; }
  std::uint8_t* FieldBytes(int fieldNo) { return recordBytes() + offsets_[fieldNo]; }
  const std::uint8_t* FieldBytes(int fieldNo) const {
    return reinterpret_cast<const std::uint8_t*>(recordBuffer_.data()) + offsets_[fieldNo];
  }
  std::uint8_t* Descriptor(int fieldNo) {
    return reinterpret_cast<std::uint8_t*>(fields_.data()) + fieldNo * fieldSize_;
  }
  const std::uint8_t* Descriptor(int fieldNo) const {
    return reinterpret_cast<const std::uint8_t*>(fields_.data()) + fieldNo * fieldSize_;
  }
  // The field's bytes as text, without conversion.
  std::string_view FieldRaw(int fieldNo) const;
  void WriteFieldDescriptor(int fieldNo);
  void WriteHeader();
  void WriteRecord();
  void CheckFieldNo(int fieldNo) const {
    if (fieldNo < 0 || fieldNo >= fieldCount_) ThrowFieldNoOutOfRange(fieldNo);
  }
  [[noreturn]] void ThrowFieldNoOutOfRange(int fieldNo) const;
  // Letter from a type keyword, "" raising "Unknown field type" messages.
  virtual char TypeNameToFieldType(const std::string& typeName) const;
  // The refusal of a column whose type the format has no field for, naming
  // the type as written, its letter and the format.
  [[noreturn]] void RaiseTypeNotAllowed(const TColumnInfo& column, char type) const;
  // The variant as users choose it, for messages (DBFFormat may name the
  // variant whose layout it shares).
  virtual std::string VariantName() const;
  // Default length of a letter for this format; 0 when there is none.
  virtual int DefaultFieldLength(char fieldType) const;
  // Length check on opening: -1 below the lower bound, 1 above the upper
  // bound, 0 accepted.
  virtual int CheckFieldLength(char fieldType, int length) const;
  // Field position of the first field in a record (after the deletion flag).
  virtual int FirstFieldOffset() const { return 1; }
  virtual std::uint8_t VersionByte() const;
  virtual std::uint8_t YearByte(int year) const;
  virtual bool PadsDescriptorArea() const { return false; }
  // Called after the descriptors are read, before the fields are checked.
  virtual void AfterFieldsRead() {}
  // Called when an existing file's structure has been read and checked, to
  // read what follows the descriptors.
  virtual void ReadExtraStructure(TDBFStream& /*stream*/) {}
  // Called by CreateTable after the columns' descriptors, before the area
  // length is computed (Visual FoxPro adds its null-flags field here).
  virtual void AfterColumnsFilled(const TTableMembers& members, int& recordLength);
  // Refuses a filled descriptor whose name one of the first `count` fields
  // already has: a second field of the same name could never be read.
  void CheckFieldNameFree(const std::uint8_t* descriptor, int count,
                          const std::string& shownName) const;
  // The header says a memo file exists.
  virtual bool HeaderHasMemo() const;
  // Reads the memo value whose reference is in the field; false when none.
  bool ReadMemo(int fieldNo, std::uint32_t block, std::uint32_t length, std::string& bytes);
  TVariant MemoValue(int fieldNo, const std::string& bytes) const;
  void SetMemoFieldValue(int fieldNo, TVirtualValue& value);
  // A value written into the field had to change to fit; the change is
  // counted once the record it belongs to is stored.
  void NoteValueChange(int fieldNo, TValueChangeKind kind, int limit);
  // EncodeText for a value of the field, noting characters replaced.
  std::string EncodeFieldText(int fieldNo, std::string_view text);
  // EncodeFieldText cut to `length` bytes by whole characters, noting a cut.
  std::string FitFieldText(int fieldNo, std::string_view text, std::size_t length);
  void FitFieldText(int fieldNo, std::string_view text, std::size_t length, std::string& out);
  // The value × 10^decimals as a whole number, rounded half away from zero
  // on the decimals (noted when digits are dropped); a value that is no
  // number or does not fit 64 bits is refused with RaiseDataError.
  std::int64_t ScaledNumberOfValue(int fieldNo, const TVariant& value, int decimals);
  // The block number stored in the field, or -1 when none can be read.
  virtual std::int64_t GetMemoBlockRef(int fieldNo, std::uint32_t& length);
  void SetNumericFieldValue(int fieldNo, const TVirtualValue& value);
  void SetTextFieldValue(int fieldNo, const TVirtualValue& value);
  void SetDateFieldValue(int fieldNo, const TVirtualValue& value);
  bool GetNumericFieldNull(int fieldNo);
  TVariant GetDateFieldValue(int fieldNo);
  void AddDescriptor(const std::uint8_t* descriptor);
  void ComputeFieldLayout();
  void CheckFields();
  void SetFormat(TDBFFormat format) { dbfFormat_ = format; }
  void SetHeaderSizes(std::uint32_t headerSize, std::uint32_t fieldSize) {
    headerSize_ = headerSize;
    fieldSize_ = fieldSize;
  }
  std::uint8_t* MutableHeader() { return header_.data(); }
  std::uint8_t* recordBytes() { return reinterpret_cast<std::uint8_t*>(recordBuffer_.data()); }
  TDBFStream& Stream();
  std::uint64_t SavedPosition() const { return savedPosition_; }
  std::vector<TDBFDBase7StandardDescriptor>& MutableConstraints() { return constraints_; }
  const std::vector<char>& FieldTypes() const { return types_; }
  void SetNullMaskFieldIndex(int index) { nullMaskFieldIndex_ = index; }
  void SetIndexFileType(TIndexFileType type) { indexFileType_ = type; }
  void OpenIndexOfType(TIndexFileType type);
  std::string SiblingFileName(const std::string& extension) const;
  bool CreatingTable() const { return creating_; }
  // The record image every insert starts from.
  virtual void FillBlankRecord(std::string& record) const;
  // What GetIndexKeyData encodes for tag `idxNo` when field `fieldNo` is
  // given `value`: the value itself for a tag on one field, else the result
  // of the tag's expression over the current record with `value` standing
  // for field `fieldNo` (-1: the record alone). A tag without a key type yet
  // takes the expression's result type (in memory only). Either `value`
  // itself or the result, kept in `computed`: no copy of a field's value.
  const TVirtualValue& IndexKeyValue(const TVirtualValue& value, int fieldNo, int idxNo,
                                     TVirtualValue& computed);

 private:
  // The parts of a table object, each in a source file of its own name:
  //   UDBFDBase.cpp        opening, creating, reading and writing records
  //   UDBFFieldCodec.cpp   field values to and from their bytes
  //   UDBFKeyBuilding.cpp  the keys of the index tags
  //   UDBFAppendBatch.cpp  appends through a write buffer
  //   UDBFMaintenance.cpp  zap, pack, drop, reindex
  //   UDBFRestructure.cpp  adding, dropping and altering fields and tags

  // --- opening and creating (UDBFDBase.cpp) ---
  void OpenStream(TFileAccess access, TDBFConnectMode share);
  void ReadDescriptors(TDBFStream& stream);
  void ChooseEncoding();
  // Counts no more records than the file holds.
  void FitRecordCountToFile();
  void BuildFileName(const std::string& database, const std::string& tableName);
  void CreateFiles(bool needsMemo, const TIndexFieldArray& tags);
  void LogTransaction(TDBFTransactionAction action);
  [[noreturn]] void ThrowNoRecord() const;

  // --- maintenance and restructuring (UDBFMaintenance.cpp, UDBFRestructure.cpp) ---
  void OpenIfClosed();
  std::string ReadDataHeaderImage();
  std::string NewFieldFill(char type, int length) const;
  // What a rewrite does with the memo file: the new table has none, keeps a
  // copy of the current one, gets a new empty one, or gets the one the
  // caller has already written under its pending name.
  enum class TMemoPlan : std::uint8_t { None, Copy, Create, Prepared };
  // One field of a restructured table: its descriptor and the field of the
  // current table whose bytes it takes (-1: the field is new and blank).
  struct TNewField {
    std::string Descriptor;
    int OldField = -1;
  };
  std::vector<TNewField> CurrentFields() const;
  std::string PendingFileName(const std::string& extension) const;
  // The stem of a rewrite's pending files: "T.TMP", or "T.TMP1", ... when a
  // file of the table's kinds with that stem exists (another table may be
  // called T.TMP, or a rewrite cut short left its files behind).
  std::string FreePendingStem() const;
  // Keeps the stem chosen for one rewrite, so that the pack's memo file and
  // the rewrite's table and index files share it.
  struct TPendingStemScope {
    explicit TPendingStemScope(TDBFDBase& table);
    ~TPendingStemScope();
    TDBFDBase& Table;
    bool Owner;
  };
  std::string pendingStem_;
  std::string RestructuredImage(std::vector<TNewField> fields, int valueField,
                                std::vector<TVirtualValue>* values);
  void RewriteTable(const std::string* image, TMemoPlan memoPlan,
                    const std::function<void()>& inPending);
  void ReopenPending();
  void AddTags(const TIndexFieldArray& tags);
  void RemoveFile(const std::string& fileName);

  // --- key building (UDBFKeyBuilding.cpp) ---
  // How the key of one tag is made: from one field, or from the tag's
  // expression over the whole record. Built from the tag's expression text
  // when first needed and again whenever that text changes.
  struct TTagKeySource {
    bool Built = false;
    std::string Text;
    int FieldNo = -1;                            // a tag on one field
    std::unique_ptr<TDBFExpression> Expression;  // any other tag
    char ResultType = 0;                         // the expression's type, 0: unknown
    std::string FilterText;                      // the tag's FOR condition, as stored
    std::unique_ptr<TDBFExpression> Filter;      // null: every record gets a key
    std::string FilterError;                     // why the condition cannot be read
  };
  TTagKeySource& TagKeySource(int idxNo);
  // Whether the current record gets a key in tag `idxNo` (whose key source
  // is `source`): its FOR condition holds, or it has none. Throws when the
  // condition cannot be evaluated.
  bool TagTakesRecord(int idxNo, const TTagKeySource& source);
  // Runs a change of records and their keys so that the tags either take
  // all of it or are left exactly as they were.
  void RunIndexChange(const std::function<void()>& change);
  // Refuses to write when the table has a production index this object
  // cannot keep up to date (see unkeptIndex_).
  void CheckIndexKept() const;
  void SettleIndexKeyType(int idxNo);
  char ExpressionResultTypeOf(TDBFExpression& expression);
  // True when the field holds no value for a key: NULL, or a date or
  // number of blanks.
  bool KeyFieldBlank(int fieldNo);
  // A field's value as a tag expression sees it: text at its full width,
  // blank dates as NULL.
  TVariant ExpressionFieldValue(int fieldNo);
  // The key of every tag for the current record buffer, by tag number; an
  // empty optional where the format builds no key.
  std::vector<std::optional<std::string>> RecordIndexKeys();
  // Moves every tag from the keys `before` to the current record's keys,
  // touching only the tags whose key changed.
  void UpdateIndexKeys(const std::vector<std::optional<std::string>>& before);
  void AddIndexKeys(const std::vector<std::optional<std::string>>& keys);
  // Reads every record into the buffer in turn, many at a time, and calls
  // `visit` with the record number set; stops where ReadRecord would.
  void ForEachRecord(const std::function<void()>& visit);

  // --- append batching (UDBFAppendBatch.cpp) ---
  // Adds the record in the buffer, whose keys are stored, to the write
  // buffer as the next record of the table.
  void AppendToBatch();
  // Writes the batch's records, then ends the index's batch; a pending
  // header goes out too unless `header` is false (reading or changing a
  // record needs the records on the file, not the count).
  void FlushBatch(bool header = true);
  void FlushRecordBatch(bool header);
  // Hands the write buffer's records to the background write, when the
  // table's stream allows it, and goes on with an empty buffer.
  void HandOffBatchPart();
  // The records of the batch that were not written are not counted.
  void DropBatchRecords();

  TDBFFormat dbfFormat_ = dfdBaseIII;
  std::string fileName_;
  std::unique_ptr<TDBFStream> stream_;
  std::unique_ptr<TDBFMemoFile> memo_;
  std::string fields_;  // raw descriptors, fieldCount_ * fieldSize_
  int fieldCount_ = 0;
  std::uint32_t fieldSize_ = 32;
  std::vector<int> offsets_;
  std::vector<int> lengths_;
  std::vector<char> types_;
  std::vector<TNumericAlignment> alignments_;
  std::vector<bool> keyFields_;
  std::vector<std::vector<int>> fieldTags_;  // per field, the tags naming it
  std::vector<TTagKeySource> tagKeys_;       // per tag, built on demand
  TDBFExpressionCalculator calculator_;
  std::array<std::uint8_t, 68> header_{};
  std::uint32_t headerSize_ = 32;
  TRecNo currentRecNo_ = -1;
  std::string recordBuffer_;
  // The record as an edit outside a transaction found it; its memory is reused.
  std::string editedFrom_;
  // A text field's value in the table's code page, on its way into the record.
  std::string encodedText_;
  std::string blankRecord_;
  bool hasSqlTableFiles_ = false;
  bool hasDbtMemoFiles_ = false;
  TIndexFileType indexFileType_ = itNDX;
  std::unique_ptr<TDBFIndexFile> indexFile_;
  // A production index the header announces and that exists beside the
  // table, but which this variant cannot keep up to date: writes would
  // leave it behind the records, so they are refused.
  std::string unkeptIndex_;
  std::vector<TDBFDBase7StandardDescriptor> constraints_;
  std::uint64_t propDataOffs_ = 0;
  int nullMaskFieldIndex_ = -1;
  bool inTransaction_ = false;
  TDBFTransactionData transactionData_;
  TDBFCodePage codePage_ = dpDefault;
  std::string encoding_;
  TDBFConnectMode connectMode_ = cmShared;
  bool forceReadOnly_ = false;
  bool forceExclusive_ = false;
  TDBFIndexKind indexOnReading_ = ikNative;
  bool ignoreDataErrors_ = false;
  bool ignoreMetadataErrors_ = false;
  bool ignoreIndexErrors_ = false;
  std::uint64_t savedPosition_ = 0;
  TDBFIdentifierCase identifierCase_ = icOriginal;
  bool allFieldsAsNullable_ = false;
  bool prepared_ = false;
  bool creating_ = false;
  TDBFFileSystem* fileSystem_ = &TDBFFileSystem::Default();
  int codePageNumber_ = 0;  // of encoding_, 0 when unknown
  // What encoding_ was worked out from: the code-page setting, the format,
  // the driver byte, the ANSI setting and (dBase VII) the driver name. The header is read again
  // before every write; the encoding is only worked out again when these change.
  std::string encodingSource_;
  // Encodes the text of most values without iconv (see TByteTableEncoder).
  std::shared_ptr<const TByteTableEncoder> encoder_;
  std::shared_ptr<TValueChangeLog> valueChanges_ = std::make_shared<TValueChangeLog>();
  // Changes made to the record being built, counted once it is stored.
  struct TPendingChange {
    int FieldNo;
    TValueChangeKind Kind;
    int Limit;
  };
  std::vector<TPendingChange> pendingChanges_;
  void CountPendingChanges();
  // Write buffer of a batch: records appended since the last flush, to be
  // written at batchStart_ (a record number).
  int batchDepth_ = 0;
  bool memoInBatch_ = false;
  // The index object a batch of inserts began a batch on (its node writes
  // wait in memory until FlushBatch), or nullptr.
  TDBFIndexFile* indexInBatch_ = nullptr;
  bool descriptorsDirty_ = false;
  // The record count has grown since the header was last written: inserts
  // inside a transaction on a table others may not write leave the header to
  // the transaction's end or the next flush (see InsertRecord).
  bool headerPending_ = false;
  std::string batchBuffer_;
  std::uint32_t batchStart_ = 0;
  std::uint32_t batchCount_ = 0;
  // Records of the batch handed to the background write: they come before
  // those in batchBuffer_. The part in flight is in writingBuffer_ until the
  // write is waited for; every flush waits for it before anything else.
  std::uint32_t handedOff_ = 0;
  std::string writingBuffer_;
  // Last, so that it is destroyed (waiting for its write) first.
  std::unique_ptr<TBackgroundWrite> backgroundWrite_;
};

}  // namespace tabulith::dbf
