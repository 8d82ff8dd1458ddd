// Feeds arbitrary bytes to the JSON parser: it must return a tree or raise
// EJsonParseError, never crash, hang or read out of bounds. The records
// parser, which reuses its memory from text to text, must read every line of
// the bytes as the parser reads it alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UJsonParser.h"

using namespace tabulith;

namespace {

// Touches every value, as the reader's walks do.
void Walk(const TJsonValue* value, int depth) {
  if (!value || depth > 2000) return;
  (void)value->AsText();
  for (std::size_t i = 0; i < value->ElementCount(); ++i) {
    (void)value->Names(i);
    Walk(value->Elements(i), depth + 1);
  }
}

// What parsing one text gives: its compact JSON, "none" or the error.
template <typename Parse>
std::string Outcome(Parse parse) {
  try {
    const TJsonDocument* doc = parse();
    return doc ? doc->Root()->ToString() : "none";
  } catch (const EJsonParseError& e) {
    return e.what();
  }
}

// Every line into the document of the line before.
void CompareRecordParser(std::string_view text) {
  TJsonRecordParser parser;
  TJsonDocumentPtr kept;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    TJsonDocumentPtr alone;
    std::string expected = Outcome([&] {
      alone = ParseString(line);
      return alone.get();
    });
    std::string reused = Outcome([&] {
      kept = parser.Parse(line, std::move(kept));
      return kept.get();
    });
    if (reused != expected) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (TJsonDuplicates mode : {TJsonDuplicates::Overwrite, TJsonDuplicates::KeepAll}) {
    try {
      TJsonDocumentPtr doc = ParseString(text, mode);
      if (doc) {
        Walk(doc->Root(), 0);
        std::string written = doc->Root()->ToString();
        // What the writer wrote must parse again.
        TJsonDocumentPtr again = ParseString(written, mode);
        if (!again) __builtin_trap();
      }
    } catch (const EJsonParseError&) {
    }
  }
  CompareRecordParser(text);
  (void)DecodeJsonBytes(text);
  return 0;
}
