#include "UDBFDBase.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/printf.h>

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

// Appended records are written out once the batch buffer reaches this size.
constexpr std::size_t kMaxBatchBuffer = 4 * 1024 * 1024;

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
    case 'C':
    case 'V':
    case 'Q':
      high = 254;
      break;
    case 'N':
    case 'F':
      high = 32;
      break;
    case 'D':
    case '@':
    case 'T':
    case 'Y':
      low = high = 8;
      break;
    case 'L':
      high = 1;
      break;
    case 'I':
    case '+':
      low = high = 4;
      break;
    case 'O':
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
    if (type == '0') nullMaskFieldIndex_ = i;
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
  stream_ = fileSystem_->Open(fileName_, access, share);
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

// A tag over an expression may come without a key type; it takes the
// expression's type now, so that its keys compare before the first write.
void TDBFDBase::SettleIndexKeyType(int idxNo) {
  if (indexFile_->GetIndexKeyType(idxNo) != 0) return;
  try {
    char type = TagKeySource(idxNo).ResultType;
    if (type != 0) indexFile_->SetIndexKeyType(idxNo, type);
  } catch (const Exception& e) {
    // The expression cannot be read; writing a record reports it.
    TLog::GetLogger().Debug(fmt::sprintf("Tag %s: %s", indexFile_->GetIndexName(idxNo), e.what()));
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
  batchDepth_ = 0;
  batchBuffer_.clear();
  memoInBatch_ = false;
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
      if (TypeNameToFieldType(members.Columns[i].DataType) == '0') {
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
    if (types_[i] == '0') nullMaskFieldIndex_ = i;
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
  stream_ = fileSystem_->Create(fileName_, connectMode_);
  std::string bytes(reinterpret_cast<const char*>(header_.data()), headerSize_);
  bytes += fields_;
  bytes += static_cast<char>(f::kTerminator);
  if (PadsDescriptorArea()) bytes.append(f::kFoxProPadding, '\0');
  bytes += static_cast<char>(f::kEndOfFile);
  std::size_t written = stream_->WriteAt(0, bytes.data(), bytes.size());
  if (written != bytes.size()) {
    throw Exception(
        fmt::sprintf("Written %d bytes instead of %d\r\n%s", written, bytes.size(), fileName_));
  }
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
  FlushBatch();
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
  std::size_t written = Stream().WriteAt(0, header_.data(), headerSize_);
  if (written != headerSize_) {
    throw Exception(
        fmt::sprintf("Written %d bytes instead of %d\r\n%s", written, headerSize_, fileName_));
  }
}

void TDBFDBase::WriteFieldDescriptor(int fieldNo) {
  if (batchDepth_ > 0) {
    descriptorsDirty_ = true;
    return;
  }
  std::uint64_t offset = headerSize_ + static_cast<std::uint64_t>(fieldNo) * fieldSize_;
  std::size_t written = Stream().WriteAt(offset, Descriptor(fieldNo), fieldSize_);
  if (written != fieldSize_) {
    throw Exception(
        fmt::sprintf("Written %d bytes instead of %d\r\n%s", written, fieldSize_, fileName_));
  }
}

void TDBFDBase::WriteRecord() {
  std::uint64_t offset = DataOffset() + static_cast<std::uint64_t>(currentRecNo_) * RecordLength();
  std::size_t written = Stream().WriteAt(offset, recordBuffer_.data(), recordBuffer_.size());
  if (written != recordBuffer_.size()) {
    throw Exception(fmt::sprintf("Written %d bytes instead of %d\r\n%s", written,
                                 recordBuffer_.size(), fileName_));
  }
}

void TDBFDBase::LogTransaction(TDBFTransactionAction action) {
  if (!inTransaction_) return;
  transactionData_.push_back(
      {currentRecNo_, action, action == trActionEdit ? recordBuffer_ : std::string()});
}

// ---------------------------------------------------------------------------
// Index keys

TDBFDBase::TTagKeySource& TDBFDBase::TagKeySource(int idxNo) {
  if (tagKeys_.size() != static_cast<std::size_t>(indexFile_->GetIndexCount())) {
    tagKeys_.clear();
    tagKeys_.resize(indexFile_->GetIndexCount());
  }
  TTagKeySource& source = tagKeys_[idxNo];
  std::string text = indexFile_->GetIndexExpressionText(idxNo);
  std::string filter = Trim(indexFile_->GetIndexFilterText(idxNo));
  if (source.Built && source.Text == text && source.FilterText == filter) return source;
  source = TTagKeySource();
  source.Built = true;
  source.Text = text;
  source.FilterText = filter;
  if (!filter.empty()) {
    try {
      source.Filter =
          TDBFExpressionNormalizer().VisitExpression(TDBFExpressionParserExt().Parse(filter));
    } catch (const Exception& e) {
      // A condition the engine cannot read would let keys in that others
      // leave out; writes are refused unless index errors are ignored.
      if (!ignoreIndexErrors_) source.FilterError = e.what();
    }
  }
  if (Trim(text).empty()) {
    // An index that keeps no expression text names its one field.
    std::vector<std::string> fields = indexFile_->GetIndexExpressionFields(idxNo);
    if (fields.size() == 1) source.FieldNo = GetFieldNo(fields[0]);
    return source;
  }
  std::unique_ptr<TDBFExpression> tree = TDBFExpressionParserExt().Parse(text);
  if (const TDBFExpression* field = tree->SingleField()) {
    source.FieldNo = GetFieldNo(field->Value.AsString());
    if (source.FieldNo >= 0) return source;
  }
  source.Expression = TDBFExpressionNormalizer().VisitExpression(std::move(tree));
  source.ResultType = ExpressionResultTypeOf(*source.Expression);
  return source;
}

namespace {

// A typical non-blank value of a field, for finding what an expression
// gives without a record: text at the field's full width.
TVariant SampleFieldValue(TDBFDBase* table, const std::string& name) {
  int fieldNo = table->GetFieldNo(name);
  if (fieldNo < 0) return TVariant::Null();
  switch (table->GetFieldType(fieldNo)) {
    case 'C':
    case 'V':
    case 'M':
      return TVariant::FromString(std::string(table->GetFieldLength(fieldNo), 'A'));
    case 'D':
    case 'T':
    case '@':
      return TVariant::FromDate(EncodeDate(2000, 1, 1));
    case 'L':
      return TVariant::FromBool(true);
    case 'I':
    case '+':
      return TVariant::FromInt(1);
    case 'N':
    case 'F':
    case 'O':
    case 'Y':
    case 'B':
      return TVariant::FromFloat(1);
    default:
      return TVariant::Null();
  }
}

}  // namespace

// The type of an expression does not depend on the record: it is found by
// evaluating the expression once over a typical non-blank value of every
// field, so that a first record with blank fields cannot settle it wrongly.
char TDBFDBase::ExpressionResultTypeOf(TDBFExpression& expression) {
  auto sample = [](TDBFDBase* table, const TVirtualValue&, int, const std::string& name) {
    return SampleFieldValue(table, name);
  };
  try {
    return calculator_.CalculateExpression(this, expression, TVirtualValue::None(), -1, sample)
        .ResultType;
  } catch (const Exception&) {
    return 0;  // settled by the first key built instead
  }
}

void TDBFDBase::ExpressionKeyFormat(const std::string& expression, char& keyType, int& keyLength) {
  std::unique_ptr<TDBFExpression> tree =
      TDBFExpressionNormalizer().VisitExpression(TDBFExpressionParserExt().Parse(expression));
  for (const std::string& name : tree->Fields) {
    if (GetFieldNo(name) < 0) throw Exception(fmt::sprintf("Field %s not found", name));
  }
  auto sample = [](TDBFDBase* table, const TVirtualValue&, int, const std::string& name) {
    return SampleFieldValue(table, name);
  };
  const TVariant& result =
      calculator_.CalculateExpression(this, *tree, TVirtualValue::None(), -1, sample).Result;
  keyLength = 0;
  switch (result.Type()) {
    case TVariantType::String:
      keyType = 'C';
      // Text keys are as long as the longest result, fields at full width.
      keyLength = static_cast<int>(EncodeText(result.AsString()).size());
      break;
    case TVariantType::Date:
      keyType = 'D';
      break;
    case TVariantType::Integer:
    case TVariantType::Float:
    case TVariantType::Currency:
      keyType = 'N';
      break;
    case TVariantType::Boolean:
      keyType = 'L';
      break;
    default:
      throw Exception(fmt::sprintf("Invalid index expression %s", expression));
  }
  if (keyType == 'C' && keyLength == 0) {
    throw Exception(fmt::sprintf("Invalid index expression %s", expression));
  }
}

bool TDBFDBase::KeyFieldBlank(int fieldNo) {
  if (GetFieldNull(fieldNo)) return true;
  // A date or number of blanks is no value, whether or not the variant can
  // say NULL; a date of zeros neither.
  char type = types_[fieldNo];
  if (type != 'D' && type != 'N' && type != 'F') return false;
  std::string text = Trim(FieldRaw(fieldNo));
  return text.empty() || (type == 'D' && text.find_first_not_of('0') == std::string::npos);
}

TVariant TDBFDBase::ExpressionFieldValue(int fieldNo) {
  char type = types_[fieldNo];
  bool null = KeyFieldBlank(fieldNo);
  if (null && (IsFieldTypeNullable(fieldNo) || type == 'D' || type == 'T' || type == '@')) {
    return TVariant::Null();
  }
  // Text fields take part in expressions at their full width, so that
  // "LAST+FIRST" orders by the last name before the first.
  if (type == 'C') return TVariant::FromString(DecodeText(FieldRaw(fieldNo)));
  return GetFieldValue(fieldNo);
}

TVirtualValue TDBFDBase::IndexKeyValue(const TVirtualValue& value, int fieldNo, int idxNo) {
  if (!indexFile_ || idxNo < 0 || idxNo >= indexFile_->GetIndexCount()) return value;
  TTagKeySource& source = TagKeySource(idxNo);
  if (!source.Expression) return value;
  if (indexFile_->GetIndexKeyType(idxNo) == 0 && source.ResultType != 0) {
    indexFile_->SetIndexKeyType(idxNo, source.ResultType);
  }
  auto lookup = [this](TDBFDBase*, const TVirtualValue& written, int writtenNo,
                       const std::string& name) {
    int n = GetFieldNo(name);
    if (n < 0) return TVariant::Null();
    if (n == writtenNo) return written.Value;
    return ExpressionFieldValue(n);
  };
  TDBFExpression& result =
      calculator_.CalculateExpression(this, *source.Expression, value, fieldNo, lookup);
  if (indexFile_->GetIndexKeyType(idxNo) == 0 && result.ResultType != 0) {
    indexFile_->SetIndexKeyType(idxNo, result.ResultType);
  }
  return TVirtualValue::FromVariant(result.Result);
}

void TDBFDBase::CheckIndexKept() const {
  if (unkeptIndex_.empty() || ignoreIndexErrors_) return;
  throw Exception(
      fmt::sprintf("Table %s cannot be changed as %s: its index %s would not be kept up to date",
                   fileName_, DBFFormatName(dbfFormat_), unkeptIndex_));
}

void TDBFDBase::RunIndexChange(const std::function<void()>& change) {
  if (!indexFile_) {
    change();
    return;
  }
  indexFile_->BeginChange();
  try {
    change();
  } catch (...) {
    try {
      indexFile_->RollbackChange();
    } catch (const std::exception& e) {
      TLog::GetLogger().Error(
          fmt::sprintf("Undoing the index change of %s: %s", fileName_, e.what()));
    }
    throw;
  }
  indexFile_->CommitChange();
}

bool TDBFDBase::TagTakesRecord(int idxNo) {
  TTagKeySource& source = TagKeySource(idxNo);
  if (!source.FilterError.empty()) {
    throw Exception(fmt::sprintf("The condition %s of index %s cannot be evaluated: %s",
                                 source.FilterText, indexFile_->GetIndexName(idxNo),
                                 source.FilterError));
  }
  if (!source.Filter) return true;
  auto lookup = [this](TDBFDBase*, const TVirtualValue&, int, const std::string& name) {
    int n = GetFieldNo(name);
    return n < 0 ? TVariant::Null() : ExpressionFieldValue(n);
  };
  TDBFExpression& result =
      calculator_.CalculateExpression(this, *source.Filter, TVirtualValue::None(), -1, lookup);
  if (result.Result.Type() != TVariantType::Boolean) {
    throw Exception(fmt::sprintf("The condition %s of index %s is not true or false",
                                 source.FilterText, indexFile_->GetIndexName(idxNo)));
  }
  return result.Result.AsBool();
}

std::vector<std::optional<std::string>> TDBFDBase::RecordIndexKeys() {
  std::vector<std::optional<std::string>> keys;
  if (!indexFile_) return keys;
  int count = indexFile_->GetIndexCount();
  keys.resize(count);
  for (int tag = 0; tag < count; ++tag) {
    // A record its tag's condition leaves out has no key there.
    if (!TagTakesRecord(tag)) continue;
    int fieldNo = TagKeySource(tag).FieldNo;
    TVirtualValue value;
    if (fieldNo >= 0 && !KeyFieldBlank(fieldNo)) {
      char type = types_[fieldNo];
      // Decimal keys come from the number as written, every digit of it, as
      // the other programs build them; binary keys from the value.
      if ((type == 'N' || type == 'F') && indexFileType_ == itMDX) {
        value = TVirtualValue::Text(Trim(FieldRaw(fieldNo)));
      } else {
        value = TVirtualValue::FromVariant(GetFieldValue(fieldNo));
      }
    }
    std::string key;
    if (!GetIndexKeyData(value, fieldNo, key, tag)) continue;
    if (fieldNo >= 0 && value.ValueType == vkNone && !GetFieldNull(fieldNo) &&
        indexFile_->GetIndexNullMarker(tag) && !key.empty()) {
      // A blank date or number that is not NULL, in a tag whose first byte
      // tells NULL apart: a value, keyed as the blank value.
      key = static_cast<char>(0x80) +
            MakeFoxProKey(value, indexFile_->GetIndexKeyType(tag), static_cast<int>(key.size()) - 1,
                          false, [](std::string_view text) { return std::string(text); });
    }
    keys[tag] = std::move(key);
  }
  return keys;
}

void TDBFDBase::AddIndexKeys(const std::vector<std::optional<std::string>>& keys) {
  for (std::size_t tag = 0; tag < keys.size(); ++tag) {
    if (keys[tag]) indexFile_->Add(static_cast<int>(tag), currentRecNo_ + 1, *keys[tag]);
  }
}

void TDBFDBase::UpdateIndexKeys(const std::vector<std::optional<std::string>>& before) {
  std::vector<std::optional<std::string>> after = RecordIndexKeys();
  for (std::size_t tag = 0; tag < after.size(); ++tag) {
    const std::optional<std::string>& old = tag < before.size() ? before[tag] : std::nullopt;
    if (old == after[tag]) continue;
    int idxNo = static_cast<int>(tag);
    if (old) indexFile_->Delete(idxNo, currentRecNo_ + 1, *old);
    if (after[tag]) indexFile_->Add(idxNo, currentRecNo_ + 1, *after[tag]);
  }
}

void TDBFDBase::InsertRecord(TVirtualValues& values) {
  Open(false, false);
  CheckIndexKept();
  if (batchDepth_ > 0 && memo_ && !memoInBatch_) {
    memo_->BeginBatch();
    memoInBatch_ = true;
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
    if (batchBuffer_.empty()) batchStart_ = static_cast<std::uint32_t>(currentRecNo_);
    batchBuffer_ += recordBuffer_;
    SetRecordCount(GetRecordCount() + 1);
    CountPendingChanges();
    if (batchBuffer_.size() >= kMaxBatchBuffer) FlushBatch();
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
    std::size_t written = Stream().WriteAt(offset, bytes.data(), bytes.size());
    if (written != bytes.size()) {
      throw Exception(
          fmt::sprintf("Written %d bytes instead of %d\r\n%s", written, bytes.size(), fileName_));
    }
  });
  SetRecordCount(GetRecordCount() + 1);
  WriteHeader();
  CountPendingChanges();
}

// Editing or deleting a record past the end marker would write beyond the
// records the header counts.
void TDBFDBase::ThrowNoRecord() const {
  throw Exception(fmt::sprintf("Record %d is beyond the end of %s", currentRecNo_ + 1, fileName_));
}

void TDBFDBase::EditRecord(TVirtualValues& values) {
  FlushBatch();
  Open(false, false);
  CheckIndexKept();
  if (!ReadRecord()) ThrowNoRecord();
  LogTransaction(trActionEdit);
  std::vector<std::optional<std::string>> before = RecordIndexKeys();
  pendingChanges_.clear();
  TVirtualValue none;
  for (int i = 0; i < fieldCount_; ++i) {
    if (IsSystemField(i)) continue;
    TVirtualValue& value = i < static_cast<int>(values.size()) ? values[i] : none;
    SetFieldValue(i, value, false);
  }
  RunIndexChange([&] {
    UpdateIndexKeys(before);
    WriteRecord();
  });
  CountPendingChanges();
}

void TDBFDBase::SetRecordDeleted(bool deleted) {
  FlushBatch();
  Open(false, false);
  if (!ReadRecord()) ThrowNoRecord();
  if (deleted) LogTransaction(trActionDelete);
  recordBuffer_[0] = static_cast<char>(deleted ? f::kRecordDeleted : f::kRecordLive);
  WriteRecord();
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

// ---------------------------------------------------------------------------
// Batches

void TDBFDBase::BeginBatch() {
  ++batchDepth_;
}

void TDBFDBase::EndBatch() {
  if (batchDepth_ == 0) return;
  if (--batchDepth_ > 0) return;
  FlushBatch();
  if (memoInBatch_) {
    memoInBatch_ = false;
    if (memo_) memo_->EndBatch();
  }
}

void TDBFDBase::FlushBatch() {
  if (batchBuffer_.empty() && !descriptorsDirty_) return;
  std::uint32_t pending = static_cast<std::uint32_t>(batchBuffer_.size() / RecordLength());
  try {
    if (!batchBuffer_.empty()) {
      batchBuffer_ += static_cast<char>(f::kEndOfFile);
      std::uint64_t offset =
          DataOffset() + static_cast<std::uint64_t>(batchStart_) * RecordLength();
      std::size_t written = Stream().WriteAt(offset, batchBuffer_.data(), batchBuffer_.size());
      if (written != batchBuffer_.size()) {
        throw Exception(fmt::sprintf("Written %d bytes instead of %d\r\n%s", written,
                                     batchBuffer_.size(), fileName_));
      }
      batchBuffer_.clear();  // keeps its capacity for the next records
    }
    if (descriptorsDirty_) {
      descriptorsDirty_ = false;
      std::size_t size = fields_.size();
      std::size_t written = Stream().WriteAt(headerSize_, fields_.data(), size);
      if (written != size) {
        throw Exception(
            fmt::sprintf("Written %d bytes instead of %d\r\n%s", written, size, fileName_));
      }
    }
    WriteHeader();
  } catch (...) {
    // The records that did not reach the file are not counted.
    batchBuffer_.clear();
    SetRecordCount(GetRecordCount() - pending);
    throw;
  }
}

}  // namespace tabulith::dbf
