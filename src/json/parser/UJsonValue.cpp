/*
 * Implements reading of the value tree: name hashing for object lookup, the document's two-stage
 * allocation and its reset, and access methods that check the value's kind and then cast to the
 * matching subclass. Object lookup compares the stored hash first and the text only when the
 * hashes match. Arrays answer text keys by reading them as an unsigned decimal index. Containers
 * become text through TJsonWriter, and each free function wraps a method so that a null pointer
 * gives a neutral result instead of a dereference.
 */
#include "UJsonValue.h"

#include <charconv>

#include "UJsonWriter.h"

namespace tabulith {

std::uint32_t JsonNameHash(std::string_view name) {
  // FNV-1a: stable within the process, cheap for the short names JSON has.
  std::uint32_t hash = 2166136261u;
  // Each byte is taken as unsigned, so non-ASCII UTF-8 names hash the same whether char is signed
  // or not.
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// A hint below 256 still gets a 256-byte first block. The arena's initial size equals that block,
// so its first further block is no smaller.
TJsonDocument::TJsonDocument(std::size_t sizeHint)
    : firstBlockSize_(sizeHint < 256 ? 256 : sizeHint),
      firstBlock_(std::make_unique_for_overwrite<std::byte[]>(firstBlockSize_)),
      arena_(firstBlockSize_) {}

void* TJsonDocument::AllocateMore(std::size_t size, std::size_t align) {
  // Only the requested size is counted, not alignment padding or the arena's own overhead.
  moreUsed_ += size;
  return arena_.allocate(size, align);
}

// release() gives the further blocks back but the first block stays allocated; resetting its use
// count makes the next Allocate start at offset 0, so every value of the old tree is invalid
// afterwards.
void TJsonDocument::Clear() {
  arena_.release();
  firstBlockUsed_ = 0;
  moreUsed_ = 0;
  root_ = nullptr;
  parsedLineCount_ = 0;
}

const TJsonValue* TJsonObject::Find(std::string_view name) const {
  std::uint32_t hash = JsonNameHash(name);
  // Scans in pair order and returns the first match, which matters only when several pairs share a
  // name.
  for (std::uint32_t i = 0; i < count_; ++i)
    if (pairs_[i].hash == hash && pairs_[i].name == name) return pairs_[i].value;
  return nullptr;
}

std::size_t TJsonValue::ElementCount() const {
  if (type_ == TJsonValueType::Object) return static_cast<const TJsonObject*>(this)->Count();
  if (type_ == TJsonValueType::Array) return static_cast<const TJsonArray*>(this)->Count();
  return 0;
}

const TJsonValue* TJsonValue::Elements(std::size_t index) const {
  if (type_ == TJsonValueType::Object) {
    auto* object = static_cast<const TJsonObject*>(this);
    return index < object->Count() ? object->Pair(index).value : nullptr;
  }
  if (type_ == TJsonValueType::Array) return static_cast<const TJsonArray*>(this)->At(index);
  return nullptr;
}

const TJsonValue* TJsonValue::Items(std::string_view name) const {
  if (type_ == TJsonValueType::Object) return static_cast<const TJsonObject*>(this)->Find(name);
  if (type_ == TJsonValueType::Array) {
    std::size_t index = 0;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    // from_chars into size_t refuses signs, blanks and overflow, and the end check refuses
    // trailing text: "2" and "02" give element 2, while "2x", "-1" and "" give null.
    if (ec != std::errc() || ptr != name.data() + name.size() || name.empty()) return nullptr;
    return static_cast<const TJsonArray*>(this)->At(index);
  }
  return nullptr;
}

std::string TJsonValue::Names(std::size_t index) const {
  if (type_ == TJsonValueType::Object) {
    auto* object = static_cast<const TJsonObject*>(this);
    return index < object->Count() ? std::string(object->Pair(index).name) : std::string();
  }
  // Only in-range indexes give text, so index 5 of a 3-element array yields empty, like a scalar.
  if (type_ == TJsonValueType::Array && index < static_cast<const TJsonArray*>(this)->Count())
    return std::to_string(index);
  return std::string();
}

std::string TJsonValue::AsText() const {
  switch (type_) {
    case TJsonValueType::Null: return "null";
    case TJsonValueType::String:
    case TJsonValueType::Number: return std::string(static_cast<const TJsonImmediate*>(this)->Text());
    case TJsonValueType::Boolean:
      return static_cast<const TJsonImmediate*>(this)->BoolValue() ? "true" : "false";
    case TJsonValueType::Undefined: return "undefined";
    default: return ToString();
  }
}

std::string TJsonValue::ToString() const {
  TJsonWriter writer;
  writer.Value(this);
  return writer.Text();
}

TJsonValueType JsonValueType(const TJsonValue* value) {
  return value ? value->ValueType() : TJsonValueType::Undefined;
}

std::size_t JsonElementCount(const TJsonValue* value) { return value ? value->ElementCount() : 0; }

const TJsonValue* JsonElements(const TJsonValue* value, std::size_t index) {
  return value ? value->Elements(index) : nullptr;
}

const TJsonValue* JsonItems(const TJsonValue* value, std::string_view name) {
  return value ? value->Items(name) : nullptr;
}

std::string JsonNames(const TJsonValue* value, std::size_t index) {
  return value ? value->Names(index) : std::string();
}

// No value reads as "undefined" here but is written as "null" by JsonToString and the writer.
std::string JsonAsText(const TJsonValue* value) { return value ? value->AsText() : "undefined"; }

std::string JsonToString(const TJsonValue* value) { return value ? value->ToString() : "null"; }

}  // namespace tabulith
