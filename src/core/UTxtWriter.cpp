#include "UTxtWriter.h"

namespace tabulith {

void TTxtWriter::BeforeWork() {
  OpenFile();
  if (writeHeader_) WriteHeaderLine();
}

void TTxtWriter::WriteHeaderLine() {
  std::string header;
  for (std::size_t i = 0; i < fieldNames_.size(); ++i) {
    header += quote_ + fieldNames_[i] + quote_;
    if (i + 1 < fieldNames_.size() || trailingDelimiter_) header += delimiter_;
  }
  WriteText(header + "\r\n");
}

bool TTxtWriter::IsNumericField(int index) const {
  if (index < 0 || index >= static_cast<int>(sourceFieldNames_.size())) return false;
  switch (FieldType(sourceFieldNames_[static_cast<std::size_t>(index)])) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftShortint:
      return true;
    default:
      return false;
  }
}

std::string TTxtWriter::QuotedValue(const std::string& text) const {
  std::string escaped;
  escaped.reserve(text.size() + 2);
  for (char ch : text) {
    if (quote_ == "\"" && ch == '"') {
      escaped += "\"\"";
    } else if (replaceLineBreaks_ && ch == '\r') {
      escaped += ' ';
    } else if (replaceLineBreaks_ && ch == '\n') {
      continue;
    } else {
      escaped += ch;
    }
  }
  return quote_ + escaped + quote_;
}

void TTxtWriter::AppendDelimiter(int index) {
  bool isLast = index == static_cast<int>(fieldNames_.size()) - 1;
  if (!isLast || trailingDelimiter_) line_ += delimiter_;
}

void TTxtWriter::SetValue(int index, const std::string& text) {
  if (!quoteAll_ && IsNumericField(index))
    line_ += text;
  else
    line_ += QuotedValue(text);
  AppendDelimiter(index);
}

void TTxtWriter::Write() {
  WriteText(line_ + "\r\n");
}

}  // namespace tabulith
