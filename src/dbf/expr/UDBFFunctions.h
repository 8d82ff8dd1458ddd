#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UVirtualValue.h"

// The library of dBase-style functions (ABS, PADL, STR, DTOS, ...). It serves
// function calls inside index expressions and is registered by the SQL layer
// as scalar functions under each name and argument count. A name with several
// argument counts has one info per count.
namespace tabulith::dbf {

enum TDBFArgumentType : std::uint8_t { atString, atOrdinal, atNumeric, atBoolean, atDate, atAny };

// Which NULL arguments make a function answer NULL without running.
enum TDBFCheckArgumentNull : std::uint8_t { caFirst, caAll, caNone };

struct TDBFFunctionInfo {
  std::string FFunctionName;  // upper case
  int FCode = 0;              // 1000-1046
  int FArgumentCount = 0;
  std::vector<TDBFArgumentType> FArgumentTypes;
  TDBFCheckArgumentNull FCheckArgumentNull = caAll;
};

// First function code and the number of functions.
inline constexpr int kDBFFunctionFirstCode = 1000;
inline constexpr int kDBFFunctionCount = 47;

class TDBFFunctions {
 public:
  // The process-wide library, filled on first use and read-only afterwards.
  static const TDBFFunctions& Instance();

  void Add(TDBFFunctionInfo info);
  // Case-insensitive name; nullptr when no info has that name and count.
  const TDBFFunctionInfo* Find(std::string_view name, int argumentCount) const;
  const TDBFFunctionInfo* Find(int code, int argumentCount) const;
  // The code of a function name (any argument count); 0 when unknown.
  int FindCode(std::string_view name) const;
  // Runs one function. `result` stays NULL when a NULL argument short-cuts
  // the call or the function has no value. Throws "Invalid type of argument
  // #%d for function %s" and the functions' own errors.
  void Execute(const TDBFFunctionInfo& info, std::span<const TVariant> arguments,
               TVariant& result) const;
  const TDBFFunctionInfo& GetFunctionInfo(int index) const { return FFunctionInfos.at(index); }
  int Count() const { return static_cast<int>(FFunctionInfos.size()); }

 private:
  std::vector<TDBFFunctionInfo> FFunctionInfos;
};

}  // namespace tabulith::dbf
