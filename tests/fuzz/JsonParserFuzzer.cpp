// Feeds arbitrary bytes to the JSON parser: it must return a tree or raise
// EJsonParseError, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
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
  (void)DecodeJsonBytes(text);
  return 0;
}
