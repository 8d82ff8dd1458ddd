#include "UIniFile.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "UEncoding.h"
#include "UException.h"
#include "UFile.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// Blanks around keys and values are not part of them (tabs included).
std::string TrimBlanks(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

std::string StripEnclosingQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// A value must stay on its line: a line break inside it would end the value
// and could start a section or key of its own.
std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  if (!FileExists(fileName_)) {
    sections_.push_back(Section{});
    return;
  }
  isNewFile_ = false;
  std::string bytes = ReadFileBytes(fileName_);
  std::string text;
  if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
    encoding_ = Encoding::Utf8Bom;
    text = bytes.substr(kUtf8Bom.size());
    if (!IsValidUtf8(text)) text = AnsiToUtf8(text);
  } else if (bytes.compare(0, kUtf16LeBom.size(), kUtf16LeBom) == 0) {
    encoding_ = Encoding::Utf16LeBom;
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  } else if (IsValidUtf8(bytes)) {
    // Plain ASCII stays an ANSI file; real UTF-8 content stays UTF-8.
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    encoding_ = ascii ? Encoding::Ansi : Encoding::Utf8;
    text = std::move(bytes);
  } else {
    encoding_ = Encoding::Ansi;
    text = AnsiToUtf8(bytes);
  }
  crlf_ = text.find('\n') == std::string::npos || text.find("\r\n") != std::string::npos;
  Parse(text);
}

void TIniFile::Parse(std::string_view text) {
  sections_.clear();
  sections_.push_back(Section{});
  for (std::string& raw : SplitLines(text)) {
    std::string trimmed = TrimBlanks(raw);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string::npos) {
      Section section;
      section.name = TrimBlanks(std::string_view(trimmed).substr(1, trimmed.find(']') - 1));
      section.header = std::move(raw);
      sections_.push_back(std::move(section));
      continue;
    }
    Line line;
    std::size_t eq = raw.find('=');
    if (eq != std::string::npos && !trimmed.empty() && trimmed.front() != ';') {
      line.key = TrimBlanks(std::string_view(raw).substr(0, eq));
      line.value = TrimBlanks(std::string_view(raw).substr(eq + 1));
    }
    line.text = std::move(raw);
    sections_.back().lines.push_back(std::move(line));
  }
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (SameText(sections_[i].name, name)) return &sections_[i];
  return nullptr;
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  return const_cast<TIniFile*>(this)->FindSection(name);
}

const TIniFile::Line* TIniFile::FindLine(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s || key.empty()) return nullptr;
  for (const Line& line : s->lines)
    if (!line.key.empty() && SameText(line.key, key)) return &line;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const Line* line = FindLine(section, key);
  if (!line) return std::string(defaultValue);
  std::string value = StripEnclosingQuotes(line->value);
  if (value.size() > kMaxValueLength) value = std::string(Utf8Left(value, kMaxValueLength));
  return value;
}

std::int64_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int64_t defaultValue) const {
  const Line* line = FindLine(section, key);
  if (!line) return defaultValue;
  return StrToInt64Def(StripEnclosingQuotes(line->value), defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key,
                           double defaultValue) const {
  const Line* line = FindLine(section, key);
  if (!line) return defaultValue;
  std::string value = Trim(StripEnclosingQuotes(line->value));
  double result = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
  return ec == std::errc() && ptr == value.data() + value.size() && !value.empty() ? result
                                                                                   : defaultValue;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (key.empty()) return;
  std::string text = OneLine(value);
  Section* s = FindSection(section);
  if (!s) {
    Section added;
    added.name = std::string(section);
    added.header = "[" + added.name + "]";
    // Keep a blank line between sections, as people write them.
    Section& last = sections_.back();
    bool needsGap =
        !(sections_.size() == 1 && last.lines.empty()) &&
        (last.lines.empty() ? !last.header.empty() : !TrimBlanks(last.lines.back().text).empty());
    if (needsGap) last.lines.push_back(Line{});
    sections_.push_back(std::move(added));
    s = &sections_.back();
  }
  for (Line& line : s->lines) {
    if (!line.key.empty() && SameText(line.key, key)) {
      if (line.value != text) {
        line.value = text;
        line.text = line.key + "=" + text;
        modified_ = true;
      }
      return;
    }
  }
  // A new key goes after the section's last non-blank line, so the blank
  // lines that separate it from the next section stay where they are.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && TrimBlanks(std::prev(pos)->text).empty()) --pos;
  Line line;
  line.key = std::string(key);
  line.value = text;
  line.text = line.key + "=" + text;
  s->lines.insert(pos, std::move(line));
  modified_ = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, fmt::format("{}", value));
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindSection(section);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindLine(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Line& line : s->lines)
      if (!line.key.empty()) keys.push_back(line.key);
  return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> values;
  if (const Section* s = FindSection(section))
    for (const Line& line : s->lines)
      if (!line.key.empty()) values.push_back(line.key + "=" + line.value);
  return values;
}

void TIniFile::EraseSection(std::string_view section) {
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (SameText(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
      modified_ = true;
      return;
    }
  }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (!s) return;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    if (!it->key.empty() && SameText(it->key, key)) {
      s->lines.erase(it);
      modified_ = true;
      return;
    }
  }
}

std::string TIniFile::Serialize() const {
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string text;
  for (const Section& s : sections_) {
    if (!s.header.empty()) text.append(s.header).append(eol);
    for (const Line& line : s.lines) text.append(line.text).append(eol);
  }
  return text;
}

void TIniFile::UpdateFile() {
  if (!modified_ && !isNewFile_) return;
  if (isNewFile_ && !modified_) return;
  std::string text = Serialize();
  std::string bytes;
  Encoding encoding = encoding_;
  if (encoding == Encoding::Ansi && !IsAnsiRepresentable(text)) encoding = Encoding::Utf8Bom;
  switch (encoding) {
    case Encoding::Ansi:
      bytes = Utf8ToAnsi(text);
      break;
    case Encoding::Utf8:
      bytes = text;
      break;
    case Encoding::Utf8Bom:
      bytes = std::string(kUtf8Bom) + text;
      break;
    case Encoding::Utf16LeBom:
      bytes = std::string(kUtf16LeBom) + Utf8ToUtf16(text, false);
      break;
  }
  WriteFileBytesAtomic(fileName_, bytes, ownerOnly_);
  encoding_ = encoding;
  isNewFile_ = false;
  modified_ = false;
}

}  // namespace tabulith
