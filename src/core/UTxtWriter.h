#pragma once

#include <string>
#include <vector>

#include "UFileWriter.h"

namespace tabulith {

// A delimited text file: one line per row, values enclosed in the quote
// character (quote characters doubled when the quote is the double quote),
// lines ending with CR LF. Used for bad-record files and as the base of the
// script writers.
class TTxtWriter : public TFlatFileWriter {
 public:
  // Opens the file (see OpenFile) and writes the header line when asked to.
  void BeforeWork() override;
  void NewRecord() override { line_.clear(); }
  // Appends the value: unquoted when QuoteAll is off and the field's recorded
  // source type is numeric, else quoted and escaped; then the delimiter
  // unless this is the last field (there too with TrailingDelimiter).
  void SetValue(int index, const std::string& text) override;
  // Writes the row followed by CR LF.
  void Write() override;

  void SetDelimiter(const std::string& delimiter) { delimiter_ = delimiter; }
  void SetQuote(char quote) { quote_ = std::string(1, quote); }
  void SetWriteHeader(bool value) { writeHeader_ = value; }
  void SetQuoteAll(bool value) { quoteAll_ = value; }
  void SetReplaceLineBreaks(bool value) { replaceLineBreaks_ = value; }
  void SetTrailingDelimiter(bool value) { trailingDelimiter_ = value; }
  // Writes the header line (the quoted field names) without opening anything.
  void WriteHeaderLine();

  const std::string& Delimiter() const { return delimiter_; }
  const std::string& Quote() const { return quote_; }
  bool WriteHeader() const { return writeHeader_; }

  // The quoted, escaped form of one value.
  std::string QuotedValue(const std::string& text) const;

 private:
  bool IsNumericField(int index) const;
  void AppendDelimiter(int index);

  bool quoteAll_ = true;
  bool replaceLineBreaks_ = true;
  std::string line_;
  std::string delimiter_;
  std::string quote_;
  bool writeHeader_ = false;
  bool trailingDelimiter_ = false;
};

}  // namespace tabulith
