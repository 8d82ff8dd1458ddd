#include "UJsonWriter.h"

#include "UJsonValue.h"

namespace tabulith {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// Decodes one UTF-8 sequence leniently (the tree only holds valid UTF-8, but a
// stray byte must not make the writer loop or read past the end).
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx give lengths 2 to 4; continuation bytes and other
  // leads count as one byte, so every call advances i.
  int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text is read as its lead byte alone, so no read passes
  // the end.
  if (i + static_cast<std::size_t>(length) > text.size()) length = 1;
  char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
  // Continuation bytes are not checked, only their low six bits taken: C3 A9 gives (0x03 << 6) |
  // 0x29 = 0xE9.
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += static_cast<std::size_t>(length);
  return cp;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80) {
      // Escaping '/' is valid JSON, and any reader turns "\/" back into "/".
      if (c == '"' || c == '\\' || c == '/') out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    switch (c) {
      case '\b': out += "\\b"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      default: break;
    }
    // A stray lone byte decodes to its own value, below 0x100, and is copied unchanged; a valid
    // sequence for U+0080 to U+00FF is copied as its raw bytes.
    std::size_t start = i;
    char32_t cp = NextCodePoint(text, i);
    if (cp < 0x20) {
      AppendUnicodeEscape(out, cp);
    } else if (cp <= 0xFF) {
      out.append(text.substr(start, i - start));
    } else if (cp >= 0x10000) {
      // U+1F600 gives 0xF600 here, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      cp -= 0x10000;
      AppendUnicodeEscape(out, 0xD800 + (cp >> 10));
      AppendUnicodeEscape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      AppendUnicodeEscape(out, cp);
    }
  }
  out.push_back('"');
}

void TJsonWriter::BeforeValue() {
  TState& state = states_.back();
  if (state == TState::ObjectName) throw EJsonWriterError("Name expected");
  // Name has already written the comma for this pair; taking the value switches back to expecting
  // a name.
  if (state == TState::ObjectValue) {
    state = TState::ObjectName;
    return;
  }
  // At top level or in an array, a comma goes before every value except the first.
  if (!first_.back()) text_.push_back(',');
  first_.back() = false;
}

void TJsonWriter::Name(std::string_view name) {
  if (states_.back() != TState::ObjectName) throw EJsonWriterError("Value expected");
  if (!first_.back()) text_.push_back(',');
  first_.back() = false;
  AppendJsonString(text_, name);
  text_.push_back(':');
  states_.back() = TState::ObjectValue;
}

void TJsonWriter::BeginObject() {
  BeforeValue();
  text_.push_back('{');
  states_.push_back(TState::ObjectName);
  first_.push_back(true);
}

void TJsonWriter::EndObject() {
  // Closing an object that still waits for the value of its last name throws, so output like
  // {"a":} cannot be produced.
  if (states_.back() != TState::ObjectName) throw EJsonWriterError("Value expected");
  text_.push_back('}');
  states_.pop_back();
  first_.pop_back();
}

void TJsonWriter::BeginArray() {
  BeforeValue();
  text_.push_back('[');
  states_.push_back(TState::Array);
  first_.push_back(true);
}

void TJsonWriter::EndArray() {
  if (states_.back() != TState::Array) throw EJsonWriterError("Value expected");
  text_.push_back(']');
  states_.pop_back();
  first_.pop_back();
}

void TJsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(text_, text);
}

void TJsonWriter::Number(std::string_view text) {
  BeforeValue();
  text_.append(text);
}

void TJsonWriter::Boolean(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
}

void TJsonWriter::Null() {
  BeforeValue();
  text_ += "null";
}

void TJsonWriter::Value(const TJsonValue* value) {
  switch (JsonValueType(value)) {
    // A null pointer, which has kind Undefined, is written as null so the output stays valid JSON.
    case TJsonValueType::Undefined:
    case TJsonValueType::Null: Null(); break;
    case TJsonValueType::String: String(static_cast<const TJsonImmediate*>(value)->Text()); break;
    case TJsonValueType::Number: Number(static_cast<const TJsonImmediate*>(value)->Text()); break;
    case TJsonValueType::Boolean: Boolean(static_cast<const TJsonImmediate*>(value)->BoolValue()); break;
    case TJsonValueType::Array: {
      auto* array = static_cast<const TJsonArray*>(value);
      BeginArray();
      // Recursion depth follows the tree's nesting, which the parser limits to kJsonMaxDepth.
      for (std::size_t i = 0; i < array->Count(); ++i) Value(array->At(i));
      EndArray();
      break;
    }
    case TJsonValueType::Object: {
      auto* object = static_cast<const TJsonObject*>(value);
      BeginObject();
      for (std::size_t i = 0; i < object->Count(); ++i) {
        Name(object->Pair(i).name);
        Value(object->Pair(i).value);
      }
      EndObject();
      break;
    }
  }
}

}  // namespace tabulith
