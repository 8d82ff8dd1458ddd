#include "UJsonParser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/printf.h>

#include "UEncoding.h"
#include "UFile.h"

namespace tabulith {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The first '"' or '\\' at or after `pos`, or the end of `text`. Most strings
// are longer than a word and hold neither, so they are looked for eight bytes
// at a time: a byte equal to one of them is a zero byte of the word XOR-ed
// with it, and the lowest byte marked by the zero-byte test is always a true
// one (only bytes above a zero can be marked falsely).
std::size_t FindQuoteOrEscape(std::string_view text, std::size_t pos) {
  const char* data = text.data();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    for (; pos + 8 <= text.size(); pos += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + pos, 8);
      const std::uint64_t quotes = word ^ (kOnes * '"');
      const std::uint64_t escapes = word ^ (kOnes * '\\');
      const std::uint64_t marked =
          (((quotes - kOnes) & ~quotes) | ((escapes - kOnes) & ~escapes)) & kHighs;
      if (marked != 0) return pos + static_cast<std::size_t>(std::countr_zero(marked) / 8);
    }
  }
  while (pos < text.size() && data[pos] != '"' && data[pos] != '\\') ++pos;
  return pos;
}

// Line feeds in `text`. A record of JSON Lines has none, so they are looked
// for with memchr instead of testing every byte.
std::int32_t CountLineFeeds(std::string_view text) {
  std::int32_t count = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!found) break;
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

// Length of the UTF-8 sequence that starts with `c` (1 for stray bytes).
std::size_t SequenceLength(unsigned char c) {
  return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
}

}  // namespace

// Recursive descent over the UTF-8 text; values are placed in the document's
// arena, children first gathered on a scratch stack and then copied into an
// exactly sized block.
class TJsonParser {
 public:
  explicit TJsonParser(TJsonDuplicates duplicates)
      : overwrite_(duplicates == TJsonDuplicates::Overwrite) {}

  // `spent`, when given, is a document whose tree nobody reads any more: its
  // block takes the new tree when it is at least as large as a new one's.
  TJsonDocumentPtr Parse(std::string_view text, TJsonDocumentPtr spent = nullptr) {
    text_ = text;
    pos_ = 0;
    depth_ = 0;
    // A text that failed leaves its half-built containers behind.
    pairs_.clear();
    items_.clear();
    names_.clear();
    std::size_t hint = std::clamp<std::size_t>(text_.size() * blockBytesPerTextByte_,
                                               kFirstBlockMin, kFirstBlockMax);
    if (spent && spent->firstBlockSize_ >= hint) {
      spent->Clear();
      doc_ = std::move(spent);
    } else {
      doc_ = TJsonDocumentPtr(new TJsonDocument(hint));
    }
    unifyNames_ = text_.size() > kJsonUnifyNamesAbove;
    const TJsonValue* root = ParseValue(nullptr);
    if (!root) return nullptr;
    doc_->root_ = root;
    doc_->parsedLineCount_ = CountLineFeeds(text_.substr(0, pos_));
    LearnBlockSize();
    return std::move(doc_);
  }

 private:
  static constexpr std::size_t kFirstBlockMin = 256;
  static constexpr std::size_t kFirstBlockMax = 1 << 16;
  // A tree takes a few times the bytes of its text (more for short values);
  // a record source's records are alike, so after a tree that went past its
  // first block the next ones get a first block as large, relative to their
  // text, and parse without a further block, up to eight times their text.
  static constexpr std::size_t kMaxBlockBytesPerTextByte = 8;
  void LearnBlockSize() {
    if (doc_->moreUsed_ == 0 || text_.empty()) return;
    const std::size_t needed = (doc_->UsedBytes() + text_.size() - 1) / text_.size() + 1;
    blockBytesPerTextByte_ = std::clamp(needed, blockBytesPerTextByte_, kMaxBlockBytesPerTextByte);
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  template <typename T, typename... Args>
  T* Make(Args&&... args) {
    void* memory = doc_->Allocate(sizeof(T), alignof(T));
    return new (memory) T(std::forward<Args>(args)...);
  }

  std::string_view Store(std::string_view text) {
    if (text.empty()) return {};
    auto* memory = static_cast<char*>(doc_->Allocate(text.size(), 1));
    std::memcpy(memory, text.data(), text.size());
    return {memory, text.size()};
  }

  std::string_view StoreName(std::string_view name) {
    if (!unifyNames_) return Store(name);
    auto it = names_.find(name);
    if (it != names_.end()) return *it;
    std::string_view stored = Store(name);
    names_.insert(stored);
    return stored;
  }

  // The character at a byte position as error messages show it.
  std::string CharText(std::size_t at) const {
    if (at >= text_.size()) return "0";
    auto c = static_cast<unsigned char>(text_[at]);
    if (c < 0x20) return std::to_string(c);
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    std::size_t len = std::min(SequenceLength(c), text_.size() - at);
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text_[at + k]) & 0x3F);
    return fmt::sprintf("U+%04X", static_cast<unsigned>(cp));
  }

  // Raises the error for the character at byte position `at`; the position
  // text counts characters up to just after that character.
  [[noreturn]] void Fail(const std::string& message, std::size_t at) const {
    std::size_t end = at >= text_.size()
                          ? text_.size()
                          : std::min(text_.size(), at + SequenceLength(text_[at]));
    std::string_view consumed = text_.substr(0, end);
    auto lineFeeds = std::count(consumed.begin(), consumed.end(), '\n');
    auto offset = static_cast<std::int64_t>(Utf8Length(consumed));
    std::string position;
    int line = 1, column;
    if (lineFeeds > 0) {
      std::size_t lineStart = consumed.rfind('\n') + 1;
      column = static_cast<int>(Utf8Length(consumed.substr(lineStart)));
      line = static_cast<int>(lineFeeds) + 1;
      position = fmt::sprintf("line %d, col %d (offset %d)", line, column, offset);
    } else {
      column = static_cast<int>(offset);
      position = fmt::sprintf("line 1, col %d", column);
    }
    throw EJsonParseError(fmt::sprintf("%s, at %s", message, position), line, column, offset);
  }

  // Most calls stand at a token already: one look at its first byte (above
  // the blank and control characters, and no '/') settles them in place.
  void SkipBlanks() {
    if (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c > ' ' && c != '/') return;
    }
    SkipBlanksAndComments();
  }

  void SkipBlanksAndComments() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (IsBlank(c)) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        // A line comment ends at the line break, whichever the file uses.
        std::size_t end = text_.find_first_of("\r\n", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  const TJsonValue* ParseValue(const TJsonValue* owner) {
    SkipBlanks();
    if (AtEnd()) return nullptr;
    char c = text_[pos_];
    switch (c) {
      case '{': return ParseObject(owner);
      case '[': return ParseArray(owner);
      case '"': return Make<TJsonImmediate>(TJsonValueType::String, owner, ParseString(), false);
      case ']':
      case '}': return nullptr;
      case 't': return ParseLiteral(owner, "true", TJsonValueType::Boolean, true);
      case 'f': return ParseLiteral(owner, "false", TJsonValueType::Boolean, false);
      case 'n': return ParseLiteral(owner, "null", TJsonValueType::Null, false);
      case 'I':
      case 'N':
      case 'O': return ParseBareToken(owner);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(owner);
        Fail(fmt::sprintf("Invalid value start character \"%s\"", CharText(pos_)), pos_);
    }
  }

  const TJsonValue* ParseLiteral(const TJsonValue* owner, std::string_view word,
                                 TJsonValueType type, bool value) {
    if (text_.substr(pos_, word.size()) != word) Fail("Invalid immediate value", pos_);
    pos_ += word.size();
    return Make<TJsonImmediate>(type, owner, std::string_view(), value);
  }

  const TJsonValue* ParseNumber(const TJsonValue* owner) {
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsNumberChar(text_[pos_])) ++pos_;
    return Make<TJsonImmediate>(TJsonValueType::Number, owner,
                                Store(text_.substr(start, pos_ - start)), false);
  }

  // Everything up to the next "," or "}" (blanks, line breaks and "]" kept).
  const TJsonValue* ParseBareToken(const TJsonValue* owner) {
    std::size_t start = pos_;
    std::size_t end = text_.find_first_of(",}", pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end;
    return Make<TJsonImmediate>(TJsonValueType::String, owner,
                                Store(text_.substr(start, pos_ - start)), false);
  }

  // At an opening quote: returns the unescaped text, stored in the arena.
  std::string_view ParseString(bool isName = false) {
    std::size_t quote = pos_++;
    std::size_t start = pos_;
    // Fast path: no escapes.
    pos_ = FindQuoteOrEscape(text_, pos_);
    if (pos_ >= text_.size()) Fail("Unterminated UnicodeString", quote);
    if (text_[pos_] == '"') {
      std::string_view raw = text_.substr(start, pos_ - start);
      ++pos_;
      return isName ? StoreName(raw) : Store(raw);
    }
    scratch_.assign(text_.substr(start, pos_ - start));
    while (true) {
      if (pos_ >= text_.size()) Fail("Unterminated UnicodeString", quote);
      char c = text_[pos_];
      if (c == '"') break;
      if (c != '\\') {
        std::size_t next = FindQuoteOrEscape(text_, pos_);
        scratch_.append(text_.substr(pos_, next - pos_));
        pos_ = next;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) Fail("Unterminated UnicodeString", quote);
      char e = text_[pos_++];
      switch (e) {
        case '"': case '\'': case '/': case '\\': scratch_.push_back(e); break;
        case 'b': scratch_.push_back('\b'); break;
        case 'f': scratch_.push_back('\f'); break;
        case 'n': scratch_.push_back('\n'); break;
        case 'r': scratch_.push_back('\r'); break;
        case 't': scratch_.push_back('\t'); break;
        case 'u': AppendUnicodeEscape(quote); break;
        default:
          Fail(fmt::sprintf("Invalid character \"%s\" after escape", CharText(pos_ - 1)), pos_ - 1);
      }
    }
    ++pos_;
    return isName ? StoreName(scratch_) : Store(scratch_);
  }

  unsigned ReadHexUnit(std::size_t quote) {
    unsigned unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= text_.size()) Fail("Unterminated UnicodeString", quote);
      int digit = HexValue(text_[pos_]);
      if (digit < 0) Fail(fmt::sprintf("Invalid unicode hex character \"%s\"", CharText(pos_)), pos_);
      unit = unit * 16 + static_cast<unsigned>(digit);
      ++pos_;
    }
    return unit;
  }

  // After "\u": one UTF-16 unit; a high surrogate takes its partner from a
  // following "\u" escape. A lone surrogate cannot live in UTF-8 and becomes
  // U+FFFD.
  void AppendUnicodeEscape(std::size_t quote) {
    unsigned unit = ReadHexUnit(quote);
    if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      std::size_t save = pos_;
      pos_ += 2;
      unsigned low = ReadHexUnit(quote);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(scratch_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        return;
      }
      pos_ = save;
    }
    AppendUtf8(scratch_, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
  }

  void EnterContainer() {
    if (++depth_ > kJsonMaxDepth)
      Fail(fmt::sprintf("Nesting deeper than %d levels", kJsonMaxDepth), pos_);
  }

  const TJsonValue* ParseObject(const TJsonValue* owner) {
    EnterContainer();
    auto* object = Make<TJsonObject>(owner);
    ++pos_;  // {
    std::size_t base = pairs_.size();
    SkipBlanks();
    if (Peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        SkipBlanks();
        if (Peek() != '"' || AtEnd())
          Fail(fmt::sprintf("Invalid object pair name start character \"%s\"", CharText(pos_)), pos_);
        std::string_view name = ParseString(true);
        SkipBlanks();
        if (Peek() != ':' || AtEnd())
          Fail(fmt::sprintf("Invalid object pair name separator character \"%s\"", CharText(pos_)),
               pos_);
        ++pos_;
        const TJsonValue* value = ParseValue(object);
        if (!value) Fail("Missing element value", pos_);
        pairs_.push_back({name, JsonNameHash(name), value});
        SkipBlanks();
        if (Peek() == ',' && !AtEnd()) {
          ++pos_;
          continue;
        }
        if (Peek() == '}' && !AtEnd()) {
          ++pos_;
          break;
        }
        Fail(fmt::sprintf("Invalid object termination character \"%s\"", CharText(pos_)), pos_);
      }
    }
    if (overwrite_) RemoveEarlierDuplicates(base);
    std::size_t count = pairs_.size() - base;
    if (count > 0) {
      auto* block = static_cast<TJsonObject::TPair*>(
          doc_->Allocate(count * sizeof(TJsonObject::TPair), alignof(TJsonObject::TPair)));
      std::copy(pairs_.begin() + static_cast<std::ptrdiff_t>(base), pairs_.end(), block);
      object->pairs_ = block;
      object->count_ = static_cast<std::uint32_t>(count);
    }
    pairs_.resize(base);
    --depth_;
    return object;
  }

  // The last pair of a name wins and keeps its place; earlier ones go.
  void RemoveEarlierDuplicates(std::size_t base) {
    std::size_t count = pairs_.size() - base;
    if (count < 2) return;
    auto same = [](const TJsonObject::TPair& a, const TJsonObject::TPair& b) {
      return a.hash == b.hash && a.name == b.name;
    };
    // Objects are small and duplicates rare: look first, without allocating.
    // Names whose hashes fall on different bits of a mask are different, so
    // most objects are settled by the mask alone; pairs are compared only
    // when two hashes meet on one bit.
    bool any = false;
    if (count <= 32) {
      std::uint64_t seen[8] = {};
      bool meet = false;
      for (std::size_t i = 0; i < count && !meet; ++i) {
        const std::uint32_t bit = pairs_[base + i].hash & 511u;
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63u);
        meet = (seen[bit >> 6] & mask) != 0;
        seen[bit >> 6] |= mask;
      }
      if (!meet) return;
      for (std::size_t i = 0; i < count && !any; ++i)
        for (std::size_t j = i + 1; j < count && !any; ++j)
          any = same(pairs_[base + i], pairs_[base + j]);
      if (!any) return;
    }
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < count; ++i) last[pairs_[base + i].name] = i;
    if (last.size() == count) return;
    std::size_t out = base;
    for (std::size_t i = 0; i < count; ++i)
      if (last[pairs_[base + i].name] == i) pairs_[out++] = pairs_[base + i];
    pairs_.resize(out);
  }

  const TJsonValue* ParseArray(const TJsonValue* owner) {
    EnterContainer();
    auto* array = Make<TJsonArray>(owner);
    ++pos_;  // [
    std::size_t base = items_.size();
    while (true) {
      const TJsonValue* value = ParseValue(array);
      if (!value) {
        if (Peek() == ']' && !AtEnd()) {
          ++pos_;
          break;
        }
        Fail(fmt::sprintf("Invalid array termination character \"%s\"", CharText(pos_)), pos_);
      }
      items_.push_back(const_cast<TJsonValue*>(value));
      SkipBlanks();
      if (Peek() == ',' && !AtEnd()) {
        ++pos_;
        continue;
      }
      if (Peek() == ']' && !AtEnd()) {
        ++pos_;
        break;
      }
      Fail(fmt::sprintf("Invalid array termination character \"%s\"", CharText(pos_)), pos_);
    }
    std::size_t count = items_.size() - base;
    if (count > 0) {
      auto* block = static_cast<TJsonValue**>(
          doc_->Allocate(count * sizeof(TJsonValue*), alignof(TJsonValue*)));
      std::copy(items_.begin() + static_cast<std::ptrdiff_t>(base), items_.end(), block);
      array->items_ = block;
      array->count_ = static_cast<std::uint32_t>(count);
    }
    items_.resize(base);
    --depth_;
    return array;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool overwrite_;
  std::size_t blockBytesPerTextByte_ = 2;
  bool unifyNames_ = false;
  int depth_ = 0;
  TJsonDocumentPtr doc_;
  std::vector<TJsonObject::TPair> pairs_;
  std::vector<TJsonValue*> items_;
  std::string scratch_;
  std::unordered_set<std::string_view> names_;
};

TJsonDocumentPtr ParseString(std::string_view text, TJsonDuplicates duplicates) {
  return TJsonParser(duplicates).Parse(text);
}

TJsonRecordParser::TJsonRecordParser()
    : parser_(std::make_unique<TJsonParser>(TJsonDuplicates::Overwrite)) {}

TJsonRecordParser::~TJsonRecordParser() = default;

TJsonDocumentPtr TJsonRecordParser::Parse(std::string_view text, TJsonDocumentPtr spent) {
  return parser_->Parse(text, std::move(spent));
}

std::string DecodeJsonBytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    return Utf16ToUtf8(bytes.substr(2), false);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    return Utf16ToUtf8(bytes.substr(2), true);
  }
  return IsValidUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes);
}

TJsonDocumentPtr ParseFile(const std::string& fileName) {
  return ParseString(DecodeJsonBytes(ReadFileBytes(fileName)));
}

}  // namespace tabulith
