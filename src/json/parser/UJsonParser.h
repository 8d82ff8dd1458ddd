#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "UJsonValue.h"

// The lenient JSON parser the JSON source relies on:
// - numbers are kept as written (any run of "+-.0-9Ee", unchecked);
// - "//" (to the end of the line) and "/* */" comments are skipped wherever
//   blanks may stand;
// - a bare token starting with I, N or O (ISODate(...), NumberLong(...),
//   ObjectId(...), NaN) runs up to the next "," or "}" and becomes a string;
// - a trailing comma inside an array is accepted ([1,2,]);
// - on duplicate member names the last one wins and keeps its own position;
// - text after the first complete value is ignored.
namespace tabulith {

enum class TJsonDuplicates { Overwrite, KeepAll };

// Parses a UTF-8 text. Returns null when the text holds no value at all (empty,
// blanks only, or starting with "]" or "}"). Throws EJsonParseError with
// "<message>, at <position>" for malformed input; nothing is returned then.
TJsonDocumentPtr ParseString(std::string_view text,
                             TJsonDuplicates duplicates = TJsonDuplicates::Overwrite);

class TJsonParser;

// Parses one text after another with the same scratch memory, and into the
// block of a document given back once nobody reads its tree: a run of small
// texts (the records of a JSON Lines file) then allocates next to nothing per
// text. Results and errors are those of ParseString with the overwrite
// option.
class TJsonRecordParser {
 public:
  TJsonRecordParser();
  ~TJsonRecordParser();
  TJsonRecordParser(const TJsonRecordParser&) = delete;
  TJsonRecordParser& operator=(const TJsonRecordParser&) = delete;
  // `spent`: null, or a document this or another parser made whose tree
  // nobody reads any more.
  TJsonDocumentPtr Parse(std::string_view text, TJsonDocumentPtr spent = nullptr);

 private:
  std::unique_ptr<TJsonParser> parser_;
};

// Reads a whole file, decodes it (byte-order mark: UTF-8, UTF-16 little or big
// endian; without one UTF-8, or the ANSI code page when it is not valid UTF-8)
// and parses it with the overwrite option. Throws EInOutError when the file
// cannot be read.
TJsonDocumentPtr ParseFile(const std::string& fileName);

// The decoding ParseFile applies to a file's bytes.
std::string DecodeJsonBytes(std::string_view bytes);

// Texts longer than this share one copy of repeated member names.
inline constexpr std::size_t kJsonUnifyNamesAbove = 10485759;
// Deeper nesting is refused instead of exhausting the stack.
inline constexpr int kJsonMaxDepth = 1000;

}  // namespace tabulith
