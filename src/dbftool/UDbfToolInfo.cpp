// tabulith-dbf info: what a table is made of.
#include <ostream>

#include <fmt/format.h>

#include "UDBFFormat.h"
#include "UDBFIndexTree.h"
#include "UDBFMemoFile.h"
#include "UDbfTool.h"
#include "UStringUtil.h"

namespace tabulith::dbftool {

using namespace tabulith::dbf;

namespace {

constexpr const char* kInfoHelp =
    "Usage: tabulith-dbf info [--json] TABLE\n"
    "Shows the table's format and version byte, code page, record count and\n"
    "length, its fields (name, type, width, decimals, nullable), the memo file\n"
    "with its block size and the index tags with their expressions, conditions\n"
    "(\"for\"; \"?\" when the file keeps no readable text of one) and key counts.\n"
    "  --json  one JSON object instead of text\n";

// One tag's description, gathered first so that the text and JSON output read the same values.
struct TTagInfo {
  std::string Name, Expression;
  std::string Filter;  // the FOR condition; "?" when the file keeps no readable text of it
  char KeyType = 0;
  int KeyLength = 0;
  bool Descending = false, Unique = false;
  long long Keys = -1;  // -1 when the tag cannot be walked
  std::string Error;
};

// Without an index file the list is empty. Keys are counted only when the index is a
// TDBFIndexTree, by walking each tag. For any other index class, Keys stays -1 and Error stays
// empty.
std::vector<TTagInfo> TagsOf(TDBFDBase& table) {
  std::vector<TTagInfo> tags;
  TDBFIndexFile* index = table.IndexFile();
  if (!index) return tags;
  auto* tree = dynamic_cast<TDBFIndexTree*>(index);
  for (int i = 0; i < index->GetIndexCount(); ++i) {
    TTagInfo tag;
    tag.Name = index->GetIndexName(i);
    tag.Expression = index->GetIndexExpressionText(i);
    tag.Filter = Trim(index->GetIndexFilterText(i));
    // A tag that has a condition but keeps no text for it, after trimming, shows "?". A tag
    // without a condition keeps an empty Filter, printed as null or left out.
    if (tag.Filter.empty() && index->GetIndexHasFilter(i)) tag.Filter = "?";
    tag.KeyType = index->GetIndexKeyType(i);
    tag.KeyLength = index->GetIndexKeyLength(i);
    tag.Descending = index->GetIndexIsDescending(i);
    tag.Unique = index->GetIndexIsUnique(i);
    if (tree) {
      try {
        tag.Keys = static_cast<long long>(tree->Walk(i).size());
      } catch (const std::exception& e) {
        tag.Error = e.what();
      }
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

// A zero type byte gives empty text instead of a NUL character in the output.
std::string Letter(char c) {
  return c ? std::string(1, c) : std::string();
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, TToolIO io) {
  TToolArgs parsed(args, {"json", "help"}, {});
  if (parsed.Has("help")) {
    io.Out << kInfoHelp;
    return kExitOk;
  }
  if (parsed.Operands().size() != 1) throw EUsageError("info takes one table");
  TTablePath path = ResolveTable(parsed.Operands()[0]);
  // Index errors are ignored so that a damaged index file does not stop the report on the table.
  std::unique_ptr<TDBFDBase> table = OpenTableForReading(path, {.IgnoreIndexErrors = true});
  const std::uint8_t* header = table->Header();
  // An empty encoding from the engine is reported as "ANSI".
  std::string encoding = table->FileEncoding().empty() ? "ANSI" : table->FileEncoding();
  TDBFMemoFile* memo = table->MemoFile();
  std::vector<TTagInfo> tags = TagsOf(*table);
  bool json = parsed.Has("json");
  std::ostream& out = io.Out;
  if (json) {
    // The JSON object is written by hand in pieces: opened here, then continued with the fields,
    // memo and tags, and closed after the tags.
    out << "{\"file\":" << JsonString(path.File)
        << ",\"format\":" << JsonString(FormatTitle(table->DBFFormat()))
        << ",\"version\":" << JsonString(fmt::format("0x{:02X}", header[format::kHdrVersion]))
        << ",\"languageDriver\":"
        << JsonString(fmt::format("0x{:02X}", header[format::kHdrLangDrv]))
        << ",\"encoding\":" << JsonString(encoding) << ",\"records\":" << table->GetRecordCount()
        << ",\"headerLength\":" << table->DataOffset()
        << ",\"recordLength\":" << table->RecordLength() << ",\"fields\":[";
  } else {
    out << "Table:          " << path.File << '\n'
        << "Format:         " << FormatTitle(table->DBFFormat())
        << fmt::format(" (version byte 0x{:02X})\n", header[format::kHdrVersion])
        << "Code page:      " << encoding
        << fmt::format(" (language driver 0x{:02X})\n", header[format::kHdrLangDrv])
        << "Records:        " << table->GetRecordCount() << '\n'
        << "Header length:  " << table->DataOffset() << '\n'
        << "Record length:  " << table->RecordLength() << '\n'
        << "Fields:\n";
  }
  // first puts a comma before every JSON object except the first; it is reset before the tags.
  bool first = true;
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    if (table->IsSystemField(i)) continue;
    std::string name = table->GetFieldName(i);
    char type = table->GetFieldType(i);
    int width = table->GetFieldLength(i);
    int decimals = table->GetFieldNumDecimal(i);
    bool nullable = table->GetFieldNullable(i);
    if (json) {
      out << (first ? "" : ",") << "{\"name\":" << JsonString(name)
          << ",\"type\":" << JsonString(Letter(type)) << ",\"width\":" << width
          << ",\"decimals\":" << decimals << ",\"nullable\":" << (nullable ? "true" : "false")
          << '}';
    } else {
      // Example: name AMT, type N, width 10, 2 decimals gives "  AMT          N    10   2". The
      // name is padded to 12, the width to 5 and the decimals to 3.
      out << fmt::format("  {:<12} {} {:>5} {:>3}{}\n", name, Letter(type), width, decimals,
                         nullable ? "  nullable" : "");
    }
    first = false;
  }
  if (json) {
    out << "],\"memo\":";
    if (memo) {
      out << "{\"file\":" << JsonString(memo->FileName()) << ",\"blockSize\":" << memo->BlockSize()
          << ",\"nextBlock\":" << memo->NextBlock() << '}';
    } else {
      out << "null";
    }
    out << ",\"tags\":[";
  } else if (memo) {
    out << "Memo file:      " << memo->FileName() << " (block size " << memo->BlockSize()
        << ", next free block " << memo->NextBlock() << ")\n";
  } else {
    out << "Memo file:      none\n";
  }
  // "none" is padded so that it lines up with the values of the lines above.
  if (!json) out << "Index tags:" << (tags.empty() ? "     none\n" : "\n");
  first = true;
  for (const TTagInfo& tag : tags) {
    if (json) {
      out << (first ? "" : ",") << "{\"name\":" << JsonString(tag.Name)
          << ",\"expression\":" << JsonString(tag.Expression)
          << ",\"filter\":" << (tag.Filter.empty() ? std::string("null") : JsonString(tag.Filter))
          << ",\"keyType\":" << JsonString(Letter(tag.KeyType))
          << ",\"keyLength\":" << tag.KeyLength
          << ",\"descending\":" << (tag.Descending ? "true" : "false")
          << ",\"unique\":" << (tag.Unique ? "true" : "false") << ",\"keys\":";
      // A tag that could not be walked gets "keys":null plus an "error" member with the
      // exception's text.
      if (tag.Keys >= 0) {
        out << tag.Keys;
      } else {
        out << "null,\"error\":" << JsonString(tag.Error);
      }
      out << '}';
    } else {
      // The expression is padded to 24 characters. The key type and length print as e.g. "key
      // N(8)", followed by the key count or "unreadable:" and the error.
      out << fmt::format("  {:<12} {:<24}{} key {}({}){}{} ", tag.Name, tag.Expression,
                         tag.Filter.empty() ? "" : " for " + tag.Filter, Letter(tag.KeyType),
                         tag.KeyLength, tag.Descending ? " descending" : "",
                         tag.Unique ? " unique" : "");
      if (tag.Keys >= 0) {
        out << tag.Keys << " keys\n";
      } else {
        out << "unreadable: " << tag.Error << '\n';
      }
    }
    first = false;
  }
  if (json) out << "]}\n";
  return kExitOk;
}

}  // namespace tabulith::dbftool
