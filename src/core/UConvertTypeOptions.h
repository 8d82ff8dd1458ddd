#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "UDataConvertModel.h"

namespace tabulith {

// Where a session kind keeps its recent files and how its files are named.
struct TSessionFileSetting {
  std::string SubKey;      // registry list of recent files
  std::string Filter;      // file dialog filter
  std::string DefaultExt;  // without the dot
  std::string Section;     // INI section of the session's options
};

inline constexpr const char* kDefaultSessionSection = "Convert";

// The kind of a conversion: its convert type ("JsonToTable"), the source type
// before the first "To" and the destination type after it. A type containing
// "Set" names a set of items; the part before "Set" is the item type.
class TConvertTypeOptions : public TDataConvertModel {
 public:
  TConvertTypeOptions() = default;
  // "JsonSetToTable" gives SourceType "JsonSet" and DestType "Table".
  explicit TConvertTypeOptions(const std::string& convertType);
  // The types stored in a session file: the section is the first of "[load]",
  // "[unload]", "[import]", "[export]", "[convert]" in the file's text
  // (ignoring letter case). Null when SourceType or DestType is empty or the
  // file cannot be read.
  static std::unique_ptr<TConvertTypeOptions> FromSessionFile(const std::string& fileName);

  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  // "ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s".
  std::string Description() const override;

  bool IsSourceSet() const { return IsSetType(SourceType); }
  bool IsDestSet() const { return IsSetType(DestType); }
  bool Is1To1() const { return !IsSourceSet() && !IsDestSet(); }
  bool IsNTo1() const { return IsSourceSet() && !IsDestSet(); }
  bool IsNToN() const { return IsSourceSet() && IsDestSet(); }
  // "tables", "collections" or "files", by SourceType.
  std::string SetKindWord() const { return SetKindWordOf(SourceType); }

  static bool IsSetType(std::string_view type);
  // The part of a type before its first "Set" ("JsonSet" gives "Json").
  static std::string ItemTypeOf(std::string_view type);
  static std::string SetKindWordOf(std::string_view sourceType);
  // The section name found in a session file's text, empty when none.
  static std::string FindSessionSection(std::string_view fileText);

  std::string ConvertType;
  std::string SourceType;
  std::string DestType;
  std::string SourceStoreType;
};

}  // namespace tabulith
