#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>

#include "UException.h"

// The JSON value tree. A parsed text becomes a TJsonDocument that owns every
// value of the tree in one memory arena; values point to their owner (the
// object or array that holds them) and never outlive the document. The tree
// is read-only: the program reads JSON, it never edits it.
//
// Numbers keep the exact text of the input ("1.50", "-0", "1e5"), and strings
// are UTF-8. Every access function below is also offered as a free function
// that accepts a null pointer ("no value"), which yields no value, an empty
// text, 0 or kind Undefined.
namespace tabulith {

enum class TJsonValueType : std::uint8_t {
  Undefined = 0,
  Null = 1,
  Object = 2,
  Array = 3,
  String = 4,
  Number = 5,
  Boolean = 6
};

class EJsonException : public Exception {
 public:
  using Exception::Exception;
};

// Malformed input; the message ends with the position text, and the position
// is also kept as fields (1-based line and column, 0-based character offset).
class EJsonParseError : public EJsonException {
 public:
  EJsonParseError(const std::string& message, int line, int column, std::int64_t offset)
      : EJsonException(message), line_(line), column_(column), offset_(offset) {}
  int Line() const { return line_; }
  int Column() const { return column_; }
  std::int64_t Offset() const { return offset_; }

 private:
  int line_, column_;
  std::int64_t offset_;
};

class EJsonWriterError : public Exception {
 public:
  using Exception::Exception;
};

class TJsonValue {
 public:
  TJsonValue(const TJsonValue&) = delete;
  TJsonValue& operator=(const TJsonValue&) = delete;

  TJsonValueType ValueType() const { return type_; }
  const TJsonValue* Owner() const { return owner_; }
  // Pairs of an object, elements of an array, 0 for immediates.
  std::size_t ElementCount() const;
  // Object: the value of pair `index`; array: element `index`; else null.
  const TJsonValue* Elements(std::size_t index) const;
  // Object: the value of the pair with that exact name; array: the element
  // whose index the name spells as an integer; else null.
  const TJsonValue* Items(std::string_view name) const;
  // Object: the name of pair `index`; array: the index as decimal text when in
  // range; else empty.
  std::string Names(std::size_t index) const;
  // An integer key works like Elements, a text key like Items.
  const TJsonValue* GetValue(std::size_t index) const { return Elements(index); }
  const TJsonValue* GetValue(std::string_view key) const { return Items(key); }
  // "null", the text of strings and numbers, "true"/"false"; containers give
  // their compact JSON.
  std::string AsText() const;
  // The value as compact JSON.
  std::string ToString() const;

  bool IsObject() const { return type_ == TJsonValueType::Object; }
  bool IsArray() const { return type_ == TJsonValueType::Array; }

 protected:
  TJsonValue(TJsonValueType type, const TJsonValue* owner) : type_(type), owner_(owner) {}
  ~TJsonValue() = default;  // values live in their document's arena

 private:
  friend class TJsonParser;
  TJsonValueType type_;
  const TJsonValue* owner_;
};

// null, string, number or boolean.
class TJsonImmediate : public TJsonValue {
 public:
  std::string_view Text() const { return text_; }  // strings and numbers
  bool BoolValue() const { return boolValue_; }

 private:
  friend class TJsonParser;
  TJsonImmediate(TJsonValueType type, const TJsonValue* owner, std::string_view text, bool value)
      : TJsonValue(type, owner), text_(text), boolValue_(value) {}
  std::string_view text_;
  bool boolValue_;
};

class TJsonArray : public TJsonValue {
 public:
  std::size_t Count() const { return count_; }
  const TJsonValue* At(std::size_t index) const { return index < count_ ? items_[index] : nullptr; }

 private:
  friend class TJsonParser;
  explicit TJsonArray(const TJsonValue* owner) : TJsonValue(TJsonValueType::Array, owner) {}
  TJsonValue** items_ = nullptr;
  std::uint32_t count_ = 0;
};

class TJsonObject : public TJsonValue {
 public:
  struct TPair {
    std::string_view name;
    std::uint32_t hash;
    const TJsonValue* value;
  };
  std::size_t Count() const { return count_; }
  const TPair& Pair(std::size_t index) const { return pairs_[index]; }
  const TJsonValue* Find(std::string_view name) const;

 private:
  friend class TJsonParser;
  explicit TJsonObject(const TJsonValue* owner) : TJsonValue(TJsonValueType::Object, owner) {}
  TPair* pairs_ = nullptr;
  std::uint32_t count_ = 0;
};

// The hash member names are compared by before their text.
std::uint32_t JsonNameHash(std::string_view name);

// A parsed JSON text: owns the arena that holds every value of the tree. The
// arena starts in a block of its own, which a parser may fill again with the
// values of another text once nobody reads this one's.
class TJsonDocument {
 public:
  TJsonDocument(const TJsonDocument&) = delete;
  TJsonDocument& operator=(const TJsonDocument&) = delete;
  const TJsonValue* Root() const { return root_; }
  // Line feeds the parser had consumed when the root value ended.
  std::int32_t ParsedLineCount() const { return parsedLineCount_; }

 private:
  friend class TJsonParser;
  explicit TJsonDocument(std::size_t sizeHint);
  // Forgets the tree: the arena starts again at the beginning of its block.
  void Clear();
  // Memory for the tree: from the first block while it lasts (a few
  // instructions, no call), then from the arena's further blocks.
  void* Allocate(std::size_t size, std::size_t align) {
    const std::size_t at = (firstBlockUsed_ + align - 1) & ~(align - 1);
    if (at <= firstBlockSize_ && size <= firstBlockSize_ - at) {
      firstBlockUsed_ = at + size;
      return firstBlock_.get() + at;
    }
    return AllocateMore(size, align);
  }
  void* AllocateMore(std::size_t size, std::size_t align);
  // Bytes the tree takes, in the first block and after it.
  std::size_t UsedBytes() const { return firstBlockUsed_ + moreUsed_; }
  std::size_t firstBlockSize_;
  std::unique_ptr<std::byte[]> firstBlock_;
  std::size_t firstBlockUsed_ = 0;
  std::size_t moreUsed_ = 0;  // handed out by the arena
  // The blocks after the first; it never hands out the first block.
  std::pmr::monotonic_buffer_resource arena_;
  const TJsonValue* root_ = nullptr;
  std::int32_t parsedLineCount_ = 0;
};

using TJsonDocumentPtr = std::unique_ptr<TJsonDocument>;

// Null-safe access for code that walks paths which may not exist.
TJsonValueType JsonValueType(const TJsonValue* value);
std::size_t JsonElementCount(const TJsonValue* value);
const TJsonValue* JsonElements(const TJsonValue* value, std::size_t index);
const TJsonValue* JsonItems(const TJsonValue* value, std::string_view name);
std::string JsonNames(const TJsonValue* value, std::size_t index);
// As AsText; "undefined" for no value.
std::string JsonAsText(const TJsonValue* value);
// Compact JSON; "null" for no value.
std::string JsonToString(const TJsonValue* value);

}  // namespace tabulith
