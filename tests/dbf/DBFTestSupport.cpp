/*
 * Helpers for the DBF engine tests. TFaultyFileSystem wraps each stream the default file system
 * opens or creates in a TFaultyStream. Every such stream shares the counters and limits held on
 * its owning file system object, so tests set those fields before opening a table. The other
 * helpers build columns and tables, turn values and bytes into text, and run SQL with the result
 * rows turned into strings. SetCdxFilter patches a saved .CDX file in place.
 */
#include "DBFTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "UCDXFile.h"
#include "UDBFFormat.h"
#include "UStringUtil.h"

namespace tabulith::dbf::test {

namespace {

// Forwards every call to the wrapped stream. Only a watched stream touches the owner's counters,
// so reads and writes of other files are never counted or cut.
class TFaultyStream : public TDBFStream {
 public:
  TFaultyStream(std::unique_ptr<TDBFStream> inner, TFaultyFileSystem& owner, bool watched)
      : inner_(std::move(inner)), owner_(owner), watched_(watched) {}
  const std::string& FileName() const override { return inner_->FileName(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    // The counter goes up before the other checks, so it counts even while cutting is off. With
    // shortReadCall = 3, reads 1 and 2 stay whole, and reads 3 and after are capped at
    // shortReadLimit.
    if (watched_ && ++owner_.reads >= owner_.shortReadCall && owner_.shortReadCall > 0) {
      count = std::min(count, owner_.shortReadLimit);
    }
    return inner_->ReadAt(offset, buffer, count);
  }
  std::size_t WriteAt(std::uint64_t offset, const void* data, std::size_t count) override {
    // Writes in the window [failWriteCall, failWriteCall + failWrites) are capped at writeLimit.
    // With failWriteCall = 2 and failWrites = 2, writes 2 and 3 are cut and write 4 is whole. A
    // negative failWrites cuts every write from failWriteCall on.
    if (watched_ && ++owner_.writes >= owner_.failWriteCall && owner_.failWriteCall > 0 &&
        (owner_.failWrites < 0 || owner_.writes < owner_.failWriteCall + owner_.failWrites)) {
      count = std::min(count, owner_.writeLimit);
    }
    return inner_->WriteAt(offset, data, count);
  }
  std::uint64_t Size() override { return inner_->Size(); }
  void Truncate(std::uint64_t size) override { inner_->Truncate(size); }
  // Only the table's own writes touch the counters while the table waits
  // for them, so the background thread may count too.
  TDBFStream* BackgroundWriter(std::uint64_t, std::size_t) override {
    // Returning this sends the background writes through the same capping and counting. The offset
    // and size arguments are not used.
    if (!watched_ || !owner_.backgroundWrites) return nullptr;
    ++owner_.backgroundParts;
    return this;
  }

 private:
  std::unique_ptr<TDBFStream> inner_;
  TFaultyFileSystem& owner_;
  bool watched_;
};

}  // namespace

std::unique_ptr<TDBFStream> TFaultyFileSystem::Wrap(std::unique_ptr<TDBFStream> inner) {
  // Whether a stream is watched is decided once, when it is opened, from its file name and the
  // current suffix.
  bool watched = EndsText(suffix, inner->FileName());
  return std::make_unique<TFaultyStream>(std::move(inner), *this, watched);
}

std::unique_ptr<TDBFStream> TFaultyFileSystem::Open(const std::string& fileName, TFileAccess access,
                                                    TDBFConnectMode share) {
  return Wrap(Default().Open(fileName, access, share));
}

std::unique_ptr<TDBFStream> TFaultyFileSystem::Create(const std::string& fileName,
                                                      TDBFConnectMode share) {
  return Wrap(Default().Create(fileName, share));
}

bool TFaultyFileSystem::Exists(const std::string& fileName) {
  return Default().Exists(fileName);
}

TColumnInfo Column(const std::string& name, const std::string& type, int length, int scale,
                   bool notNull) {
  TColumnInfo column;
  column.Name = name;
  column.DataType = type;
  column.Length = length;
  column.Scale = scale;
  column.NotNull = notNull;
  return column;
}

std::unique_ptr<TDBFDBase> CreateTable(TDBFFormat format, const std::string& folder,
                                       const std::string& name,
                                       const std::vector<TColumnInfo>& columns,
                                       TDBFCodePage codePage) {
  // GetFileClass(format) yields a factory, which is called with the folder and the table name.
  std::unique_ptr<TDBFDBase> table = TDBFDBase::GetFileClass(format)(folder, name);
  table->SetCodePage(codePage);
  TTableMembers members;
  members.Columns = columns;
  table->CreateTable(folder, name, members);
  return table;
}

std::unique_ptr<TDBFDBase> OpenTable(TDBFFormat format, const std::string& folder,
                                     const std::string& name) {
  std::unique_ptr<TDBFDBase> table = TDBFDBase::GetFileClass(format)(folder, name);
  table->Prepare();
  table->Open(false, false);
  return table;
}

TVirtualValue Text(const std::string& text) {
  return TVirtualValue::Text(text);
}
TVirtualValue Int(std::int64_t value) {
  return TVirtualValue::Integer(value);
}
TVirtualValue Num(double value) {
  return TVirtualValue::Float(value);
}

std::vector<std::string> RecordTexts(TDBFDBase& table) {
  std::vector<std::string> texts;
  for (int i = 0; i < table.GetFieldCount(); ++i) {
    texts.push_back(table.GetFieldNull(i) ? "NULL" : table.GetFieldValue(i).AsString());
  }
  return texts;
}

std::string HexBytes(const std::string& bytes, std::size_t offset, std::size_t count) {
  std::ostringstream out;
  // The loop also stops at the end of bytes, so a range running past it gives fewer bytes.
  // HexBytes("\x03\x7e", 0, 5) gives "03 7e".
  for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i) {
    if (i > offset) out << ' ';
    out << std::hex << std::setw(2) << std::setfill('0')
        << static_cast<int>(static_cast<unsigned char>(bytes[i]));
  }
  return out.str();
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    // The high nibble comes first, so byte 0x0f gives "0f".
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

std::string ShowValue(const TVariant& value) {
  if (value.IsNull()) return "NULL";
  if (value.Type() == TVariantType::Bytes) return "x'" + Hex(value.RawBytes()) + "'";
  return value.AsString();
}

TRows QuerySql(TDBFConnection& connection, const std::string& sql,
               const std::vector<TVariant>& params) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Prepare();
  // Parameters are bound by zero-based position.
  for (std::size_t i = 0; i < params.size(); ++i) command.BindParam(static_cast<int>(i), params[i]);
  TRows rows;
  // Execute reports whether a first row exists and Fetch moves on to the next one. A statement
  // with no rows gives empty TRows.
  for (bool row = command.Execute(); row; row = command.Fetch()) {
    std::vector<std::string> values;
    for (int c = 0; c < command.ColumnCount(); ++c) {
      values.push_back(ShowValue(command.ColumnValue(c)));
    }
    rows.push_back(values);
  }
  return rows;
}

void ExecSql(TDBFConnection& connection, const std::string& sql,
             const std::vector<TVariant>& params) {
  // Any rows the statement returns are still fetched, and then discarded.
  QuerySql(connection, sql, params);
}

std::string SqlErrorOf(TDBFConnection& connection, const std::string& sql,
                       const std::vector<TVariant>& params) {
  // Only std::exception is caught, so any other thrown type propagates.
  try {
    ExecSql(connection, sql, params);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

std::string RunCommand(const std::string& command, int& status) {
  return tabulith::test::RunShellCommand(command, status);
}

bool HasPythonModule(const std::string& module) {
  return tabulith::test::PythonHasModule(module);
}

void SetCdxFilter(const std::string& path, const std::string& expression,
                  const std::string& filter) {
  std::string bytes = tabulith::test::ReadWholeFile(path);
  bool found = false;
  // Each 512-byte block after the file header is tried while a whole header still fits. Every
  // block whose key pool matches is patched, not only the first.
  for (std::size_t at = cdx::kHeaderSize; at + cdx::kHeaderSize <= bytes.size(); at += 512) {
    std::string pool = expression + '\0';
    // Including the NUL keeps an expression from matching a longer one that starts with it.
    if (bytes.compare(at + cdx::kHdrKeyPool, pool.size(), pool) != 0) continue;
    if (format::GetLE16(bytes.data() + at + cdx::kHdrExpressionLen) != pool.size()) continue;
    std::string both = pool + filter + '\0';
    bytes.replace(at + cdx::kHdrKeyPool, both.size(), both);
    // The stored length counts the filter's NUL, so "X>1" stores 4.
    format::PutLE16(bytes.data() + at + cdx::kHdrFilterLen,
                    static_cast<std::uint16_t>(filter.size() + 1));
    // Bit 0x08 is ORed in, and the other option bits are kept.
    bytes[at + cdx::kHdrOptions] = static_cast<char>(bytes[at + cdx::kHdrOptions] | 0x08);
    found = true;
  }
  // On failure ASSERT_TRUE returns from this void function, so the file is not rewritten.
  ASSERT_TRUE(found) << expression;
  // The whole patched image replaces the file, opened in binary mode and truncated.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tabulith::dbf::test
