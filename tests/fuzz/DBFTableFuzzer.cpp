// Opens arbitrary bytes as a table with a memo file and reads every field of
// every record, then appends a record built from what was read. Any failure
// must be an exception with a message; nothing may crash or hang.
//
// Input layout: byte 0 picks the format (0 = detect) and the error switches,
// bytes 1..2 the length of the table part (little-endian); the table bytes
// follow, the rest is the memo file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "UDBFDBase.h"
#include "UDBFFileClass.h"
#include "UException.h"

namespace {

using namespace tabulith::dbf;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("dbf-fuzz-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

void WriteFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(Folder() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadEverything(TDBFDBase& table) {
  TVirtualValues echo(table.GetFieldCount());
  int idx = 0;
  for (int i = 0; i < table.GetFieldCount(); ++i) {
    TVirtualFieldDesc desc;
    try {
      table.DescribeField(i, idx, desc);
    } catch (const tabulith::Exception&) {
    }
  }
  int records = 0;
  for (table.First(); !table.Eof() && records < 1000; table.Next(), ++records) {
    if (!table.ReadRecord()) break;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
      try {
        if (table.GetFieldNull(i)) continue;
        TVariant value = table.GetFieldValue(i);
        (void)value.AsString();
        (void)table.GetFieldAsFloat(i, true);
        if (records == 0) echo[i] = TVirtualValue::FromVariant(value);
      } catch (const tabulith::Exception&) {
      }
    }
  }
  try {
    table.InsertRecord(echo);
  } catch (const tabulith::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::uint8_t control = data[0];
  std::size_t tableSize = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
  WriteFile("T.DBF", data + 3, tableSize);
  for (const char* memo : {"T.DBT", "T.FPT", "T.SMT"}) {
    WriteFile(memo, data + 3 + tableSize, size - 3 - tableSize);
  }
  try {
    auto format = static_cast<TDBFFormat>(control % 10);
    if (format == dfAuto) format = DetectDBFFormat(Folder() + "/T.DBF", dfAuto);
    auto table = TDBFDBase::GetFileClass(format)(Folder(), "T");
    table->SetIgnoreDataErrors(control & 0x10);
    table->SetIgnoreMetadataErrors(control & 0x20);
    table->SetAllFieldsAsNullable(control & 0x40);
    table->Prepare();
    table->Open(false, false);
    ReadEverything(*table);
  } catch (const tabulith::Exception&) {
  }
  return 0;
}
