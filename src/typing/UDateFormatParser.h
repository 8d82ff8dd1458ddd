#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "UDateFormatDetector.h"
#include "UDateLocaleTranslator.h"
#include "UDateTime.h"
#include "ULocaleInfo.h"
#include "UStringUtil.h"

// Turns date/time text values of a known (or detected) format into the
// canonical text a destination accepts, or into a date-time number.
//
// Format names come in two spellings: the internal names of the detection
// table ("yyyy-mm-dd hh24:mi:ss") and the display names shown to the user,
// which a destination may spell differently (DisplayFormatName). The user
// chooses among FormatChoices: "Auto Detect" and every display name.
//
// The destination-specific steps are virtual; the base class rewrites only
// spreadsheet serial numbers. A parser reads the locale once, when created,
// and keeps per-conversion caches, so use one parser per conversion and
// thread.
namespace tabulith {

using TSampleRow = std::vector<std::string>;
// Rows read from the start of a source, each a list of texts in column order.
using TSampleRows = std::vector<TSampleRow>;

inline constexpr const char* kAutoDetect = "Auto Detect";
inline constexpr const char* kDetectPerRecord = "detect per record";
inline constexpr const char* kDefaultDateFormat = "yyyy-mm-dd hh24:mi:ss";

// What a capture group of a detection expression holds (defined with the parser).
enum class TDateGroupToken : unsigned char;

using TFormatNameSet = std::unordered_set<std::string, TCaseInsensitiveHash, TCaseInsensitiveEqual>;

class TDateFormatParser {
 public:
  // Reads the process-wide locale settings.
  TDateFormatParser();
  explicit TDateFormatParser(const TLocaleInfo& locale);
  virtual ~TDateFormatParser();
  TDateFormatParser(const TDateFormatParser&) = delete;
  TDateFormatParser& operator=(const TDateFormatParser&) = delete;

  // Destination hooks, in this order.
  // Adds the internal format names whose values ReformatValue rewrites.
  virtual void InitReformatFormats(TFormatNameSet& formats) const;
  // Rewrites a value of one of those formats into a form the destination reads.
  virtual std::string ReformatValue(const std::string& internalFormat, std::string value) const;
  // The clean-up applied to every value after rewriting.
  virtual std::string CleanValue(const std::string& internalFormat, std::string value);
  // The name shown to the user for an internal format name.
  virtual std::string DisplayFormatName(const std::string& internalName) const;
  // The display name of the value's format, or the default display format.
  virtual std::string DetectDisplayFormat(std::string_view value);

  // The internal format name of one value, or "Cannot Detect". Empties the
  // month-name and AM/PM caches.
  std::string DetectFormat(std::string_view value);
  // The display name of "yyyy-mm-dd hh24:mi:ss".
  std::string DefaultFormatName() const;
  // The display name of a column's format: the last value that is neither
  // empty, "N/A" nor "null" (JSON null) decides; the default display format when nothing fits.
  std::string DetectColumnFormat(const TSampleRows& rows, int columnIndex);
  // The internal name of a column's format: the last value that is neither
  // empty nor "null" decides; "CANNOT DETECT" (any case) when nothing fits.
  std::string DetectColumnFormatRaw(const TSampleRows& rows, int columnIndex);
  // Rewrites a value of the given format (a display name, an internal name or
  // "detect per record") into the destination's canonical text. An empty
  // value is returned unchanged. Throws EConvertError only for a spreadsheet
  // serial number outside the date range.
  std::string NormalizeDateValue(std::string_view value, std::string_view format);
  // Reads a value of the given internal format as a date-time. A value that
  // does not fit the format gives 1900-01-01 00:00; parts that fit the format
  // but form no valid date or time throw EConvertError.
  TDateTime ParseDateTime(std::string_view value, std::string_view format) const;
  // "Auto Detect" followed by every display name, in table order.
  const std::vector<std::string>& FormatChoices() const;
  // The internal name a display name or internal name stands for; any other
  // text is returned unchanged.
  std::string InternalFormatOf(std::string_view format) const;

  const TDateFormatDetector& Detector() const { return detector_; }
  const TDateLocaleTranslator& Translator() const { return translator_; }

 protected:
  // Formats whose values were seen to hold local month names or AM/PM
  // designators; DetectFormat empties both.
  TFormatNameSet& MonthNameFormats() { return monthNameFormats_; }
  TFormatNameSet& AmPmFormats() { return amPmFormats_; }

 private:
  // The lookups that depend on the destination's overrides are built on first
  // use, once the object is complete, so that the overrides take part.
  struct TLookups {
    std::unordered_map<std::string, std::string, TCaseInsensitiveHash, TCaseInsensitiveEqual>
        internalOfDisplayName;
    std::vector<std::string> formatChoices;
    TFormatNameSet reformatFormats;
  };
  const TLookups& Lookups() const;
  std::string SerialNumberText(const std::string& value) const;

  TDateFormatDetector detector_;
  TDateLocaleTranslator translator_;
  std::string decimalSeparator_;
  // Per table row, the meaning of each capture group of its expression.
  std::vector<std::vector<TDateGroupToken>> rowTokens_;
  TFormatNameSet monthNameFormats_;
  TFormatNameSet amPmFormats_;
  mutable std::unique_ptr<TLookups> lookups_;
};

}  // namespace tabulith
