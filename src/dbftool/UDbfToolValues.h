#pragma once

#include "UDBFDBase.h"
#include "UDbfToolCommon.h"

// Values as the toolbox writes them: JSON keeps the type (numbers, booleans,
// null, text; dates and date-times as ISO text with milliseconds; bytes as
// base64), CSV and aligned text show the same values as plain text.
namespace tabulith::dbftool {

// A value the SQL engine hands back.
TRowWriter::TCell CellOfValue(const dbf::TVariant& value);
// Field `fieldNo` of the table's current record, typed by the field: numbers
// exactly as stored, dates as dates, date-times with milliseconds, memo text
// as text and binary memo values as base64.
TRowWriter::TCell CellOfField(dbf::TDBFDBase& table, int fieldNo);

// The stored text of a numeric field as a JSON number ("  12.50" gives
// "12.50", "-.5" gives "-0.5"); empty when the bytes are blank or no plain
// decimal.
std::string StoredNumber(std::string_view bytes);

}  // namespace tabulith::dbftool
