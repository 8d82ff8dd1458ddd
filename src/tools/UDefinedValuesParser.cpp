#include "UDefinedValuesParser.h"

#include "UStringUtil.h"

namespace tabulith {

namespace {

bool IsNameChar(char ch) {
  auto byte = static_cast<unsigned char>(ch);
  // Bytes of UTF-8 sequences count as letters, so accented names work.
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || byte >= 0x80;
}

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

const std::string* Find(const TNameValues& values, std::string_view name) {
  for (const auto& [known, value] : values)
    if (SameText(known, name)) return &value;
  return nullptr;
}

// Calls `visit(start, end, name)` for each "&name" or "&&name" of the text,
// `start` at its first '&' and `end` after the name; `visit` answers the
// text that replaces it, or nothing to keep it. Runs of three or more '&'
// are no macros.
template <class F>
std::string ForEachMacro(std::string_view text, F&& visit) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    std::size_t run = i;
    while (run < text.size() && text[run] == '&') ++run;
    std::size_t end = run;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    std::size_t amps = run - i;
    if (amps > 2 || end == run) {
      out.append(text.substr(i, end - i));
    } else {
      std::optional<std::string> replacement =
          visit(amps, std::string(text.substr(run, end - run)));
      out += replacement ? *replacement : std::string(text.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

std::string NormaliseEquals(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '=') {
      while (!out.empty() && IsBlank(out.back())) out.pop_back();
      out += '=';
      while (i + 1 < line.size() && IsBlank(line[i + 1])) ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

}  // namespace

bool TDefinedValuesParser::IsDefineLine(std::string_view line) {
  std::string trimmed = TrimLeft(line);
  return StartsText("define", trimmed) && (trimmed.size() == 6 || IsBlank(trimmed[6]));
}

std::vector<std::string> DefineWords(std::string_view line) {
  std::string text = NormaliseEquals(line);
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char ch : text) {
    if (ch == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (IsBlank(ch) && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += ch;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  if (!words.empty()) words.erase(words.begin());  // DEFINE itself
  return words;
}

void TDefinedValuesParser::Collect(std::string_view text) {
  values_.clear();
  for (const std::string& line : SplitLines(text)) {
    if (!IsDefineLine(line)) continue;
    for (const std::string& word : DefineWords(line)) {
      std::size_t equals = word.find('=');
      // A word without "=" defines nothing.
      if (equals == std::string::npos || equals == 0) continue;
      std::string name = word.substr(0, equals);
      std::string value = word.substr(equals + 1);
      bool replaced = false;
      for (auto& [known, old] : values_) {
        if (SameText(known, name)) {
          old = value;
          replaced = true;
        }
      }
      if (!replaced) values_.emplace_back(name, value);
    }
  }
}

std::optional<std::string> TDefinedValuesParser::Value(std::string_view name) const {
  const std::string* value = Find(values_, name);
  if (!value) return std::nullopt;
  return *value;
}

std::string TDefinedValuesParser::Substitute(std::string_view text) const {
  std::string kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
    std::string_view line =
        text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    if (!IsDefineLine(line)) {
      kept.append(line);
      if (end != std::string_view::npos) kept += '\n';
    }
    start = next;
  }
  if (values_.empty()) return kept;
  return ForEachMacro(kept, [&](std::size_t amps, const std::string& name) {
    const std::string* value = amps == 2 ? Find(values_, name) : nullptr;
    return value ? std::optional<std::string>(*value) : std::nullopt;
  });
}

std::vector<std::string> FindMacros(std::string_view text) {
  std::vector<std::string> names;
  ForEachMacro(text, [&](std::size_t, const std::string& name) {
    bool known = false;
    for (const std::string& seen : names) known = known || SameText(seen, name);
    if (!known) names.push_back(name);
    return std::optional<std::string>();
  });
  return names;
}

std::string ApplyMacros(std::string_view text, const TNameValues& values) {
  return ForEachMacro(text, [&](std::size_t, const std::string& name) {
    const std::string* value = Find(values, name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  });
}

}  // namespace tabulith
