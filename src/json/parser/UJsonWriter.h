#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes compact JSON (no blanks). Strings escape the double quote, the
// backslash and the slash with a backslash, the usual control characters as
// \b \t \n \f \r, other characters below U+0020 and every character above
// U+00FF as \u plus four upper-case hexadecimal digits (UTF-16 units).
namespace tabulith {

class TJsonValue;

class TJsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // A member name; throws EJsonWriterError "Value expected" where a value is due.
  void Name(std::string_view name);
  // Values; each throws EJsonWriterError "Name expected" where a name is due.
  void String(std::string_view text);
  void Number(std::string_view text);
  void Boolean(bool value);
  void Null();
  // A whole tree (null for no value writes null).
  void Value(const TJsonValue* value);
  const std::string& Text() const { return text_; }

 private:
  enum class TState { Top, ObjectName, ObjectValue, Array };
  void BeforeValue();
  std::string text_;
  std::vector<TState> states_{TState::Top};
  std::vector<bool> first_{true};
};

// Appends `text` as a quoted JSON string with the escapes above.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tabulith
