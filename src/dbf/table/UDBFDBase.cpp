#include "UDBFDBase.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/printf.h>

#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFIndexKey.h"
#include "UDBFMemoFile.h"
#include "UDateTime.h"
#include "UEncoding.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

bool HasExtension(const std::string& name) {
  return std::filesystem::path(name).has_extension();
}

bool IsLowerExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  return !ext.empty() && ext == LowerCase(ext) && ext != UpperCase(ext);
}

}  // namespace

TDBFDBase::TDBFDBase(const std::string& database, const std::string& tableName) {
  BuildFileName(database, tableName);
}

TDBFDBase::~TDBFDBase() {
  try {
    Close();
  } catch (const std::exception& e) {
    TLog::GetLogger().Error(std::string("Closing ") + fileName_ + ": " + e.what());
  }
}

void TDBFDBase::BuildFileName(const std::string& database, const std::string& tableName) {
  std::string name = tableName;
  if (!HasExtension(name)) name += ".DBF";
  if (database.empty()) {
    fileName_ = name;
    return;
  }
  std::string folder = database;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  fileName_ = folder + "/" + name;
}

std::string TDBFDBase::SiblingFileName(const std::string& extension) const {
  std::filesystem::path path(fileName_);
  std::string ext = IsLowerExtension(fileName_) ? LowerCase(extension) : extension;
  std::string name = path.replace_extension(ext).string();
  if (fileSystem_->Exists(name)) return name;
  // Files written elsewhere often spell the extension in the other case.
  std::string other =
      path.replace_extension(ext == LowerCase(ext) ? UpperCase(ext) : LowerCase(ext)).string();
  return fileSystem_->Exists(other) ? other : name;
}

TDBFStream& TDBFDBase::Stream() {
  if (!stream_) throw Exception("DBFData seek error");
  return *stream_;
}

std::uint16_t TDBFDBase::DataOffset() const {
  return f::GetLE16(&header_[f::kHdrDataOffset]);
}
std::uint16_t TDBFDBase::RecordLength() const {
  return f::GetLE16(&header_[f::kHdrRecLen]);
}

// ---------------------------------------------------------------------------
// Base behaviour of the virtual operations.

bool TDBFDBase::IsSystemField(int /*fieldNo*/) const {
  return false;
}

bool TDBFDBase::IsFieldTypeAllowed(char fieldType) const {
  return std::string_view("CDLMN").find(fieldType) != std::string_view::npos;
}

bool TDBFDBase::IsFieldTypeNullable(int /*fieldNo*/) const {
  return allFieldsAsNullable_;
}

void TDBFDBase::SetFieldIndexFlag(int fieldNo, bool hasTag) {
  Descriptor(fieldNo)[f::kFldMDXFlag] = hasTag ? 1 : 0;
}

void TDBFDBase::SetHasMemo(bool hasMemo) {
  if (hasMemo) {
    header_[f::kHdrVersion] |= f::kVersionMemoBit;
  } else {
    header_[f::kHdrVersion] &= static_cast<std::uint8_t>(~f::kVersionMemoBit);
  }
}

void TDBFDBase::OpenFormatIndexFile() {}

TDBFMemoClass TDBFDBase::GetMemoClass() const {
  return &TDBFMemoFile::Make<TDBFMemoFile>;
}

TDBFIndexClass TDBFDBase::GetIndexClass() const {
  return nullptr;
}

bool TDBFDBase::VirtualContainsValue(const TVirtualValue& value) const {
  return value.ValueType != vkNone && !value.Value.IsNullOrEmpty();
}

std::string TDBFDBase::GetMemoExt() const {
  return ".DBT";
}
std::string TDBFDBase::GetIndexExt() const {
  return "";
}
int TDBFDBase::GetNullableFieldCount() const {
  return 0;
}
int TDBFDBase::GetNullFlagsLength() const {
  return 0;
}

bool TDBFDBase::GetIndexKeyData(const TVirtualValue& /*value*/, int /*fieldNo*/,
                                std::string& /*key*/, int /*idxNo*/) {
  return false;
}

std::uint8_t TDBFDBase::VersionByte() const {
  return f::kVersionDBase3;
}

std::uint8_t TDBFDBase::YearByte(int year) const {
  return static_cast<std::uint8_t>((year - 1900) & 0xFF);
}

bool TDBFDBase::HeaderHasMemo() const {
  return (header_[f::kHdrVersion] & f::kVersionMemoBit) != 0;
}

void TDBFDBase::AfterColumnsFilled(const TTableMembers& /*members*/, int& /*recordLength*/) {}

void TDBFDBase::FillBlankRecord(std::string& record) const {
  record.assign(RecordLength(), ' ');
}

// ---------------------------------------------------------------------------
// Opening

void TDBFDBase::Prepare() {
  std::unique_ptr<TDBFStream> own;
  TDBFStream* stream = stream_.get();
  if (!stream) {
    own = fileSystem_->Open(fileName_, TFileAccess::ReadOnly, connectMode_);
    stream = own.get();
  }
  std::fill(header_.begin(), header_.end(), 0);
  std::size_t got = stream->ReadAt(0, header_.data(), headerSize_);
  if (got < f::kHeaderSize) {
    throw Exception(fmt::sprintf("Error reading file header: %s\r\nFile size: %d, readed: %d",
                                 fileName_, stream->Size(), got));
  }
  if (RecordLength() == 0) {
    throw Exception(fmt::sprintf("Invalid record size (%d): %s", RecordLength(), fileName_));
  }
  ReadDescriptors(*stream);
  nullMaskFieldIndex_ = -1;
  ComputeFieldLayout();
  AfterFieldsRead();
  CheckFields();
  ReadExtraStructure(*stream);
  FillBlankRecord(blankRecord_);
  recordBuffer_ = blankRecord_;
  prepared_ = true;
}

void TDBFDBase::ReadDescriptors(TDBFStream& stream) {
  fields_.clear();
  fieldCount_ = 0;
  std::uint64_t position = headerSize_;
  std::uint64_t dataOffset = DataOffset();
  std::string descriptor(fieldSize_, '\0');
  while (position + fieldSize_ <= dataOffset) {
    std::size_t got = stream.ReadAt(position, descriptor.data(), fieldSize_);
    if (got >= 1 && static_cast<std::uint8_t>(descriptor[0]) == f::kTerminator) {
      ++position;
      break;
    }
    if (got != fieldSize_) throw Exception(fmt::sprintf("error: readed %d", got));
    AddDescriptor(reinterpret_cast<const std::uint8_t*>(descriptor.data()));
    position += fieldSize_;
  }
  savedPosition_ = position;
  propDataOffs_ = position;
}

void TDBFDBase::AddDescriptor(const std::uint8_t* descriptor) {
  fields_.append(reinterpret_cast<const char*>(descriptor), fieldSize_);
  ++fieldCount_;
}

void TDBFDBase::ComputeFieldLayout() {
  offsets_.assign(fieldCount_, 0);
  lengths_.assign(fieldCount_, 0);
  types_.assign(fieldCount_, '\0');
  alignments_.assign(fieldCount_, naRight);
  keyFields_.assign(fieldCount_, false);
  fieldTags_.assign(fieldCount_, {});
  tagKeys_.clear();
  int offset = FirstFieldOffset();
  for (int i = 0; i < fieldCount_; ++i) {
    offsets_[i] = offset;
    lengths_[i] = GetFieldLength(i);
    types_[i] = GetFieldType(i);
    offset += lengths_[i];
  }
  // The fields must lie inside the record, or reading them would run past it.
  if (offset > RecordLength()) {
    throw Exception(fmt::sprintf("Invalid record size (%d): %s", RecordLength(), fileName_));
  }
}

int TDBFDBase::CheckFieldLength(char fieldType, int length) const {
  int low = 1;
  int high = 0;  // 0: no upper bound
  switch (fieldType) {
    case ft::kCharacter:
    case ft::kVarchar:
    case ft::kVarbinary:
      high = 254;
      break;
    case ft::kNumeric:
    case ft::kFloat:
      high = 32;
      break;
    case ft::kDate:
    case ft::kTimestamp:
    case ft::kDateTime:
    case ft::kCurrency:
      low = high = 8;
      break;
    case ft::kLogical:
      high = 1;
      break;
    case ft::kInteger:
    case ft::kAutoIncrement:
      low = high = 4;
      break;
    case ft::kDouble:
      low = 8;  // a shorter double cannot be read
      break;
    default:
      break;
  }
  if (length < low) return -1;
  if (high > 0 && length > high) return 1;
  return 0;
}

void TDBFDBase::CheckFields() {
  std::string formatName = VariantName();
  for (int i = 0; i < fieldCount_; ++i) {
    char type = types_[i];
    std::string name = GetFieldName(i);
    if (type == '\0' || (!IsFieldTypeAllowed(type) && !ignoreMetadataErrors_)) {
      std::string letter = type == '\0' ? std::string("0") : std::string(1, type);
      throw Exception(fmt::sprintf(
          "Type \"%s\" of the field \"%s\" is not allowed for a table of type %s (%s).", letter,
          name, formatName, fileName_));
    }
    if (std::string_view("CNFDLMGBOI+@TYVQWP0").find(type) == std::string_view::npos) {
      throw Exception(fmt::sprintf("Unknown type %s\r\n%s", std::string(1, type), fileName_));
    }
    int check = CheckFieldLength(type, lengths_[i]);
    if (check < 0 || (check > 0 && !ignoreMetadataErrors_)) {
      throw Exception(fmt::sprintf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).", name,
                                   std::string(1, type), lengths_[i], fileName_));
    }
    if (type == ft::kNullFlags) nullMaskFieldIndex_ = i;
  }
}

bool TDBFDBase::Open(bool forceReadOnly, bool forceExclusive) {
  if (stream_) {
    if (connectMode_ == cmExclusive) return true;
    if (forceReadOnly == forceReadOnly_ && forceExclusive == forceExclusive_) return true;
    FlushBatch();
    if (memo_) memo_->Close();
    memo_.reset();
    memoInBatch_ = false;
    indexFile_.reset();
    stream_.reset();
  }
  if (!prepared_) Prepare();
  TFileAccess access =
      forceReadOnly && connectMode_ != cmExclusive ? TFileAccess::ReadOnly : TFileAccess::ReadWrite;
  OpenStream(access, forceExclusive ? cmExclusive : connectMode_);
  forceReadOnly_ = access == TFileAccess::ReadOnly;
  forceExclusive_ = forceExclusive;
  ReadHeader();
  OpenMemoFile();
  OpenIndexFile();
  return true;
}

void TDBFDBase::OpenStream(TFileAccess access, TDBFConnectMode share) {
  stream_ = std::make_unique<TReadAheadStream>(fileSystem_->Open(fileName_, access, share));
}

void TDBFDBase::ReadHeader() {
  std::uint16_t oldOffset = DataOffset();
  std::uint16_t oldLength = RecordLength();
  std::size_t got = Stream().ReadAt(0, header_.data(), headerSize_);
  if (got < f::kHeaderSize) {
    throw Exception(fmt::sprintf("Error reading file header: %s\r\nFile size: %d, readed: %d",
                                 fileName_, Stream().Size(), got));
  }
  // Another program may have rewritten the table since it was prepared.
  if (!prepared_ || oldOffset != DataOffset() || oldLength != RecordLength()) Prepare();
  FitRecordCountToFile();
  ChooseEncoding();
  hasSqlTableFiles_ = (header_[f::kHdrVersion] & f::kVersionSqlTableBits) != 0;
  hasDbtMemoFiles_ = HeaderHasMemo();
  // Some programs leave the memo signal out of the header although the table
  // has memo fields and a memo file; the file is used all the same.
  if (!hasDbtMemoFiles_ &&
      std::any_of(types_.begin(), types_.end(), [this](char t) { return GetFieldTypeIsMemo(t); })) {
    hasDbtMemoFiles_ = fileSystem_->Exists(SiblingFileName(GetMemoExt()));
  }
}

// A header may count records the file does not hold: a program stopped
// half-way through an append, or the count itself is damaged (0xFFFFFFFF).
// Reading would then run past the end, so the records that are there are
// counted instead; a writer stores that count with its next header.
void TDBFDBase::FitRecordCountToFile() {
  std::uint64_t size = Stream().Size();
  std::uint64_t present = size > DataOffset() ? (size - DataOffset()) / RecordLength() : 0;
  if (GetRecordCount() <= present) return;
  TLog::GetLogger().Debug(
      fmt::sprintf("%s counts %u records but holds %u", fileName_, GetRecordCount(), present));
  SetRecordCount(static_cast<std::uint32_t>(present));
}

void TDBFDBase::ChooseEncoding() {
  std::string source(1, static_cast<char>(codePage_));
  source += static_cast<char>(dbfFormat_);
  source += static_cast<char>(header_[f::kHdrLangDrv]);
  source += AnsiCodePage();
  if (dbfFormat_ == dfdBaseVII)
    source.append(reinterpret_cast<const char*>(&header_[f::kHdrLangDrvName]), f::kLangDrvNameSize);
  if (source == encodingSource_) return;
  encodingSource_ = std::move(source);
  int codePage = 0;
  if (codePage_ != dpDefault) {
    codePage = CodePageInfo(codePage_).CodePage;
  } else if (dbfFormat_ == dfdBaseVII) {
    const char* name = reinterpret_cast<const char*>(&header_[f::kHdrLangDrvName]);
    codePage = CodePageOfDriverName(std::string(name, strnlen(name, f::kLangDrvNameSize)));
  } else {
    codePage = CodePageOfDriverByte(header_[f::kHdrLangDrv]);
  }
  encoding_ = IconvNameOfCodePage(codePage);
  codePageNumber_ = codePage;
  if (!encoding_.empty() && !IsKnownEncoding(encoding_)) {
    TLog::GetLogger().Debug(
        fmt::sprintf("Code page %d of %s is not available, using the ANSI "
                     "code page",
                     codePage, fileName_));
    encoding_.clear();
  }
  if (encoding_.empty()) {
    // Text goes in the ANSI code page, whose name ends in its number.
    std::string ansi = AnsiCodePage();
    std::size_t digits = ansi.find_last_not_of("0123456789");
    codePageNumber_ = 0;
    std::from_chars(ansi.data() + (digits == std::string::npos ? 0 : digits + 1),
                    ansi.data() + ansi.size(), codePageNumber_);
  }
  encoder_ = TByteTableEncoder::For(encoding_.empty() ? AnsiCodePage() : encoding_);
}

void TDBFDBase::OpenMemoFile() {
  if (!hasDbtMemoFiles_ || memo_) return;
  memo_ = GetMemoClass()(*this, SiblingFileName(GetMemoExt()), false);
  memo_->Open();
}

void TDBFDBase::OpenIndexFile() {
  keyFields_.assign(fieldCount_, false);
  fieldTags_.assign(fieldCount_, {});
  tagKeys_.clear();
  unkeptIndex_.clear();
  if (!indexFile_) {
    try {
      OpenFormatIndexFile();
    } catch (const std::exception& e) {
      indexFile_.reset();
      if (!ignoreIndexErrors_) throw;
      TLog::GetLogger().Debug(std::string("Index ignored: ") + e.what());
    }
  }
  if (!indexFile_ && (header_[f::kHdrFlags] & f::kFlagHasIndex) != 0 && !creating_) {
    // The header announces a production index this variant has no class
    // for; when such a file is there, writing would leave it behind.
    for (const char* ext : {".MDX", ".CDX"}) {
      std::string name = SiblingFileName(ext);
      if (fileSystem_->Exists(name)) unkeptIndex_ = name;
    }
  }
  if (!indexFile_) return;
  for (int tag = 0; tag < indexFile_->GetIndexCount(); ++tag) {
    for (const std::string& name : indexFile_->GetIndexExpressionFields(tag)) {
      int fieldNo = GetFieldNo(name);
      if (fieldNo < 0) continue;
      keyFields_[fieldNo] = true;
      fieldTags_[fieldNo].push_back(tag);
    }
    SettleIndexKeyType(tag);
  }
}

void TDBFDBase::OpenIndexOfType(TIndexFileType type) {
  std::string name = SiblingFileName(GetIndexExt());
  TDBFIndexClass indexClass = GetIndexClass();
  if (!indexClass) {
    throw Exception(
        fmt::sprintf("Index file %s cannot be opened: its format is not supported", name));
  }
  indexFile_ = indexClass(*this, name, false, {});
  indexFile_->Open();
  indexFileType_ = type;
}

void TDBFDBase::Close() {
  std::exception_ptr failure;
  try {
    FlushBatch();
    if (memo_) memo_->Close();
  } catch (...) {
    failure = std::current_exception();
  }
  // The flush waited for the background write; whatever happened, none may
  // still use the stream or its buffer below.
  if (backgroundWrite_) {
    try {
      backgroundWrite_->Wait();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  batchDepth_ = 0;
  batchBuffer_.clear();
  handedOff_ = 0;
  headerPending_ = false;
  memoInBatch_ = false;
  indexInBatch_ = nullptr;
  memo_.reset();
  indexFile_.reset();
  stream_.reset();
  transactionData_.clear();
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// Creating

void TDBFDBase::CreateTable(const std::string& database, const std::string& tableName,
                            const TTableMembers& members) {
  Close();
  creating_ = true;
  std::fill(header_.begin(), header_.end(), 0);
  header_[f::kHdrVersion] = VersionByte();
  TDateTimeParts today = NowParts();
  header_[f::kHdrYear] = YearByte(today.year);
  header_[f::kHdrMonth] = static_cast<std::uint8_t>(today.month);
  header_[f::kHdrDay] = static_cast<std::uint8_t>(today.day);
  if (dbfFormat_ == dfdBaseVII) {
    std::string name = DBase7DriverName(codePage_).substr(0, f::kLangDrvNameSize);
    std::copy(name.begin(), name.end(), header_.begin() + f::kHdrLangDrvName);
  } else {
    // Text goes in in the ANSI code page unless another is chosen; the byte
    // says which, so that other programs decode it the same way.
    TDBFCodePage mark = codePage_ == dpDefault ? CodePageOfAnsiSetting() : codePage_;
    header_[f::kHdrLangDrv] = CodePageInfo(mark).DriverByte;
  }
  std::string name = tableName;
  if (identifierCase_ == icLower) name = LowerCase(name);
  if (identifierCase_ == icUpper) name = UpperCase(name);
  BuildFileName(database, name);

  fieldCount_ = static_cast<int>(members.Columns.size());
  fields_.assign(static_cast<std::size_t>(fieldCount_) * fieldSize_, '\0');
  nullMaskFieldIndex_ = -1;
  int recordLength = 1;
  bool needsMemo = false;
  try {
    for (int i = 0; i < fieldCount_; ++i) {
      // _NullFlags is the table's own system field, added when needed; a
      // column declared with its type would make a second one.
      if (TypeNameToFieldType(members.Columns[i].DataType) == ft::kNullFlags) {
        RaiseTypeNotAllowed(members.Columns[i], '0');
      }
      FillFieldDescriptor(Descriptor(i), members.Columns[i], recordLength);
      CheckFieldNameFree(Descriptor(i), i, members.Columns[i].Name);
      needsMemo = needsMemo || GetFieldTypeIsMemo(GetFieldType(i));
    }
    AfterColumnsFilled(members, recordLength);
  } catch (...) {
    creating_ = false;
    throw;
  }
  creating_ = false;

  TIndexFieldArray tags;
  bool formatHasIndex = dbfFormat_ == dfdBaseIV || dbfFormat_ == dfdBaseV ||
                        dbfFormat_ == dfdBaseVII || dbfFormat_ == dfFoxPro2 ||
                        dbfFormat_ == dfVisualFoxPro;
  for (const TConstraintInfo& constraint : members.Constraints) {
    bool primary = constraint.ConstraintType == ctPrimaryKey;
    for (const TIndexColumnInfo& column : constraint.Columns) {
      if (column.ColumnIndex < 0 || column.ColumnIndex >= fieldCount_) continue;
      SetFieldIndexFlag(column.ColumnIndex, primary);
      if (!primary || !formatHasIndex) continue;
      bool known = std::any_of(tags.begin(), tags.end(), [&](const TIndexFieldValue& t) {
        return t.FieldNo == column.ColumnIndex;
      });
      if (known) continue;
      TIndexFieldValue tag;
      tag.FieldNo = column.ColumnIndex;
      tag.IndexName = UpperCase(constraint.Name);
      tags.push_back(tag);
    }
  }
  // Tags are kept only where an index format can write them.
  if (!GetIndexClass()) tags.clear();
  if (!tags.empty()) header_[f::kHdrFlags] |= f::kFlagHasIndex;

  std::size_t area = static_cast<std::size_t>(fieldCount_) * fieldSize_ + 1;
  if (PadsDescriptorArea()) area += f::kFoxProPadding;
  std::size_t dataOffset = headerSize_ + area;
  if (dataOffset > 0xFFFF || recordLength > 0xFFFF) {
    throw Exception(
        fmt::sprintf("Too many fields or record too long (%d bytes): %s", recordLength, fileName_));
  }
  f::PutLE16(&header_[f::kHdrDataOffset], static_cast<std::uint16_t>(dataOffset));
  f::PutLE16(&header_[f::kHdrRecLen], static_cast<std::uint16_t>(recordLength));
  propDataOffs_ = dataOffset;
  savedPosition_ = headerSize_ + static_cast<std::uint64_t>(fieldCount_) * fieldSize_ + 1;
  SetHasMemo(needsMemo);
  ComputeFieldLayout();
  AfterFieldsRead();
  for (int i = 0; i < fieldCount_; ++i) {
    if (types_[i] == ft::kNullFlags) nullMaskFieldIndex_ = i;
  }
  CreateFiles(needsMemo, tags);
  hasDbtMemoFiles_ = needsMemo;
  ChooseEncoding();
  FillBlankRecord(blankRecord_);
  recordBuffer_ = blankRecord_;
  prepared_ = true;
  forceReadOnly_ = false;
  forceExclusive_ = false;
  currentRecNo_ = -1;
  OpenIndexFile();
}

void TDBFDBase::CreateFiles(bool needsMemo, const TIndexFieldArray& tags) {
  if (needsMemo) memo_ = GetMemoClass()(*this, SiblingFileName(GetMemoExt()), true);
  if (!tags.empty()) {
    indexFile_ = GetIndexClass()(*this, SiblingFileName(GetIndexExt()), true, tags);
  }
  stream_ = std::make_unique<TReadAheadStream>(fileSystem_->Create(fileName_, connectMode_));
  std::string bytes(reinterpret_cast<const char*>(header_.data()), headerSize_);
  bytes += fields_;
  bytes += static_cast<char>(f::kTerminator);
  if (PadsDescriptorArea()) bytes.append(f::kFoxProPadding, '\0');
  bytes += static_cast<char>(f::kEndOfFile);
  WriteExact(*stream_, 0, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// Records

void TDBFDBase::First() {
  currentRecNo_ = GetRecordCount() > 0 ? 0 : -1;
}

void TDBFDBase::Next() {
  if (!Eof()) ++currentRecNo_;
}

bool TDBFDBase::Eof() const {
  return currentRecNo_ < 0 || static_cast<std::uint32_t>(currentRecNo_) >= GetRecordCount();
}

std::uint32_t TDBFDBase::GetRecordCount() const {
  return f::GetLE32(&header_[f::kHdrNumRecs]);
}

void TDBFDBase::SetRecordCount(std::uint32_t count) {
  f::PutLE32(&header_[f::kHdrNumRecs], count);
}

bool TDBFDBase::RecordDeleted() const {
  return !recordBuffer_.empty() && static_cast<std::uint8_t>(recordBuffer_[0]) == f::kRecordDeleted;
}

bool TDBFDBase::ReadRecord() {
  FlushBatch(false);
  if (!stream_) Open(true, false);
  if (currentRecNo_ < 0) throw Exception("DBFData seek error");
  std::uint64_t offset = DataOffset() + static_cast<std::uint64_t>(currentRecNo_) * RecordLength();
  std::size_t got = stream_->ReadAt(offset, recordBuffer_.data(), recordBuffer_.size());
  if (got == recordBuffer_.size()) return true;
  if (got > 0 && static_cast<std::uint8_t>(recordBuffer_[0]) == f::kEndOfFile) {
    SetRecordCount(static_cast<std::uint32_t>(currentRecNo_));
    // Only a writer corrects the file itself.
    if (!forceReadOnly_) WriteHeader();
    recordBuffer_ = blankRecord_;
    return false;
  }
  throw Exception(
      fmt::sprintf("Read %d bytes instead of %d\r\n%s", got, recordBuffer_.size(), fileName_));
}

void TDBFDBase::WriteHeader() {
  WriteExact(Stream(), 0, header_.data(), headerSize_);
  headerPending_ = false;
}

void TDBFDBase::WriteFieldDescriptor(int fieldNo) {
  if (batchDepth_ > 0) {
    descriptorsDirty_ = true;
    return;
  }
  std::uint64_t offset = headerSize_ + static_cast<std::uint64_t>(fieldNo) * fieldSize_;
  WriteExact(Stream(), offset, Descriptor(fieldNo), fieldSize_);
}

void TDBFDBase::WriteRecord() {
  std::uint64_t offset = DataOffset() + static_cast<std::uint64_t>(currentRecNo_) * RecordLength();
  WriteExact(Stream(), offset, recordBuffer_.data(), recordBuffer_.size());
}

void TDBFDBase::LogTransaction(TDBFTransactionAction action) {
  if (!inTransaction_) return;
  transactionData_.push_back(
      {currentRecNo_, action, action == trActionEdit ? recordBuffer_ : std::string()});
}

void TDBFDBase::InsertRecord(TVirtualValues& values) {
  Open(false, false);
  CheckIndexKept();
  if (batchDepth_ > 0 && memo_ && !memoInBatch_) {
    memo_->BeginBatch();
    memoInBatch_ = true;
  }
  if (batchDepth_ > 0 && indexFile_ && indexInBatch_ != indexFile_.get()) {
    indexFile_->BeginBatch();
    indexInBatch_ = indexFile_.get();
  }
  currentRecNo_ = static_cast<TRecNo>(GetRecordCount());
  LogTransaction(trActionInsert);
  // Every insert starts from a blank record, so no byte of the record read
  // last can leak into the new one.
  recordBuffer_ = blankRecord_;
  recordBuffer_[0] = static_cast<char>(f::kRecordLive);
  pendingChanges_.clear();
  TVirtualValue none;
  for (int i = 0; i < fieldCount_; ++i) {
    TVirtualValue& value = i < static_cast<int>(values.size()) ? values[i] : none;
    SetFieldValue(i, value, true);
  }
  // Keys are built from the record as stored, once every field is set, so
  // a tag over several fields gets one key and every key matches what an
  // edit or a reindex computes for the same record. All keys are built
  // before the first is added: a value that cannot be keyed adds none.
  std::vector<std::optional<std::string>> keys = RecordIndexKeys();
  if (batchDepth_ > 0) {
    RunIndexChange([&] { AddIndexKeys(keys); });
    AppendToBatch();
    return;
  }
  // A key that cannot be stored, or a record that cannot be written, takes
  // every key of the record out again: the next insert reuses its number.
  RunIndexChange([&] {
    AddIndexKeys(keys);
    std::string bytes = recordBuffer_;
    bytes += static_cast<char>(f::kEndOfFile);
    std::uint64_t offset =
        DataOffset() + static_cast<std::uint64_t>(currentRecNo_) * RecordLength();
    WriteExact(Stream(), offset, bytes.data(), bytes.size());
  });
  SetRecordCount(GetRecordCount() + 1);
  // While a transaction holds a table that no other program may write, its
  // count only matters to readers, and they are to see the transaction's
  // rows once it ends: the header is written then, or at the next flush,
  // instead of once per record.
  if (inTransaction_ && connectMode_ != cmUnsafe) {
    headerPending_ = true;
  } else {
    WriteHeader();
  }
  CountPendingChanges();
}

// Editing or deleting a record past the end marker would write beyond the
// records the header counts.
void TDBFDBase::ThrowNoRecord() const {
  throw Exception(fmt::sprintf("Record %d is beyond the end of %s", currentRecNo_ + 1, fileName_));
}

void TDBFDBase::EditRecord(TVirtualValues& values, bool recordRead) {
  FlushBatch(false);
  // Opening for writing keeps the buffer only when the file stays open.
  bool stillOpen =
      stream_ && (connectMode_ == cmExclusive || (!forceReadOnly_ && !forceExclusive_));
  bool readAgain = !recordRead || !stillOpen || connectMode_ == cmUnsafe;
  Open(false, false);
  CheckIndexKept();
  if (readAgain && !ReadRecord()) ThrowNoRecord();
  LogTransaction(trActionEdit);
  std::vector<std::optional<std::string>> before = RecordIndexKeys();
  // The record as the edit found it; a transaction has just kept a copy.
  if (!inTransaction_) editedFrom_.assign(recordBuffer_);
  const std::string& found = inTransaction_ ? transactionData_.back().Buffer : editedFrom_;
  pendingChanges_.clear();
  TVirtualValue none;
  for (int i = 0; i < fieldCount_; ++i) {
    if (IsSystemField(i)) continue;
    TVirtualValue& value = i < static_cast<int>(values.size()) ? values[i] : none;
    SetFieldValue(i, value, false);
  }
  // A record given the values it already holds (a feed loaded again) keeps
  // its bytes and its keys: there is nothing to write.
  if (recordBuffer_ != found) {
    RunIndexChange([&] {
      UpdateIndexKeys(before);
      WriteRecord();
    });
  }
  CountPendingChanges();
}

void TDBFDBase::SetRecordDeleted(bool deleted) {
  FlushBatch(false);
  Open(false, false);
  if (!ReadRecord()) ThrowNoRecord();
  if (deleted) LogTransaction(trActionDelete);
  recordBuffer_[0] = static_cast<char>(deleted ? f::kRecordDeleted : f::kRecordLive);
  WriteRecord();
}

void TDBFDBase::CommitTransaction() {
  if (stream_) FlushBatch();
  transactionData_.clear();
  inTransaction_ = false;
}

void TDBFDBase::RollbackTransaction() {
  FlushBatch();
  Open(false, false);
  for (auto entry = transactionData_.rbegin(); entry != transactionData_.rend(); ++entry) {
    currentRecNo_ = entry->RecNo;
    // A record whose insert never reached the file has nothing to undo.
    if (!ReadRecord()) continue;
    switch (entry->Action) {
      case trActionInsert:
        recordBuffer_[0] = static_cast<char>(f::kRecordDeleted);
        break;
      case trActionEdit:
        if (entry->Buffer.size() == recordBuffer_.size()) {
          // The tags go back to the keys of the restored image too, or they
          // would point at values the record no longer holds.
          std::vector<std::optional<std::string>> before = RecordIndexKeys();
          recordBuffer_ = entry->Buffer;
          RunIndexChange([&] {
            UpdateIndexKeys(before);
            WriteRecord();
          });
          continue;
        }
        break;
      case trActionDelete:
        recordBuffer_[0] = static_cast<char>(f::kRecordLive);
        break;
      default:
        throw Exception(fmt::sprintf("Unknown action %d", static_cast<int>(entry->Action)));
    }
    WriteRecord();
  }
}

}  // namespace tabulith::dbf
