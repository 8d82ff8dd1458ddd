#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// An INI file with the private-profile semantics sessions and settings rely on:
// - section and key names compare without regard to ASCII letter case;
// - writing an existing key updates its line in place; a new key is appended
//   at the end of its section; a new section is appended at the end of the file;
// - lines the program does not write (other keys, comments, blank lines) are
//   kept as they were;
// - keys and values are trimmed when read, and one pair of enclosing quotes
//   ("..." or '...') is removed from a value;
// - a value is read up to kMaxValueLength characters;
// - booleans are written "1"/"0" and read as any non-zero integer.
// Encoding: a file with a UTF-8 byte-order mark or valid UTF-8 content is read
// as UTF-8, anything else in the ANSI code page. A file is written back in the
// encoding it was read in; a new file in the ANSI code page, unless it holds
// characters that code page cannot represent, in which case it is written as
// UTF-8 with a byte-order mark so nothing is lost.
//
// Changes are kept in memory until UpdateFile() writes them; nothing is written
// by the destructor, so an error can never be lost there.
namespace tabulith {

class TIniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 307200;

  // Loads the file when it exists (a missing file is an empty one). Throws
  // EInOutError when an existing file cannot be read.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The integer value or `defaultValue` when the key is missing or not an
  // integer ("$"/"0x" hexadecimal allowed).
  std::int64_t ReadInteger(std::string_view section, std::string_view key,
                           std::int64_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  // Keys of a section in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // "key=value" of every key of a section in file order.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  bool Modified() const { return modified_; }
  // Files that hold stored passwords are written readable by their owner only.
  void SetOwnerOnly(bool value) { ownerOnly_ = value; }
  // Writes the file when anything changed (atomically: a temporary file beside
  // it is renamed over it). Throws EInOutError on failure.
  void UpdateFile();

 private:
  struct Line {
    std::string text;  // the line as it stands in the file (UTF-8)
    std::string key;   // trimmed key, empty for comments, blanks and other lines
    std::string value;
  };
  struct Section {
    std::string name;
    std::string header;  // the "[name]" line as written; empty for lines before any section
    std::vector<Line> lines;
  };
  enum class Encoding { Ansi, Utf8, Utf8Bom, Utf16LeBom };

  void Parse(std::string_view text);
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  const Line* FindLine(std::string_view section, std::string_view key) const;
  std::string Serialize() const;

  std::string fileName_;
  std::vector<Section> sections_;
  Encoding encoding_ = Encoding::Ansi;
  bool isNewFile_ = true;
  bool crlf_ = true;
  bool modified_ = false;
  bool ownerOnly_ = false;
};

}  // namespace tabulith
