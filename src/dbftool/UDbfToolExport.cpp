// tabulith-dbf export: the records of a table as JSON Lines or CSV.
#include <fstream>
#include <ostream>

#include "UDbfTool.h"
#include "UDbfToolValues.h"

namespace tabulith::dbftool {

using namespace tabulith::dbf;

namespace {

constexpr const char* kExportHelp =
    "Usage: tabulith-dbf export [OPTIONS] TABLE\n"
    "Writes the records of TABLE as JSON Lines (one object per record), keeping\n"
    "the types: numbers exactly as stored, logicals as true/false, NULL as null,\n"
    "dates as \"yyyy-mm-dd\", date-times as \"yyyy-mm-ddThh:mm:ss.zzz\", memo text\n"
    "as text and binary values as base64.\n"
    "  --csv             CSV with a header line instead (NULL is an empty cell)\n"
    "  --deleted         also the records marked deleted\n"
    "  --output FILE     write to FILE instead of standard output\n";

}  // namespace

int RunExport(const std::vector<std::string>& args, TToolIO io) {
  TToolArgs parsed(args, {"csv", "json", "jsonl", "deleted", "help"}, {"output"});
  if (parsed.Has("help")) {
    io.Out << kExportHelp;
    return kExitOk;
  }
  TRowStyle style = RowStyleOf(parsed);
  // Export has no text table: without --csv the output is JSON Lines, and --json only states that
  // choice.
  if (style == TRowStyle::Text) style = TRowStyle::JsonLines;
  if (parsed.Operands().size() != 1) throw EUsageError("export takes one table");
  TTablePath path = ResolveTable(parsed.Operands()[0]);
  // Index errors are ignored because records are read by number and no tag is used.
  std::unique_ptr<TDBFDBase> table = OpenTableForReading(path, {.IgnoreIndexErrors = true});
  std::ofstream file;
  if (parsed.Has("output")) {
    // The file is opened binary, so the "\n" line ends are written unchanged.
    file.open(parsed.Value("output"), std::ios::binary | std::ios::trunc);
    if (!file) throw Exception("Cannot write " + parsed.Value("output"));
  }
  std::ostream& out = parsed.Has("output") ? file : io.Out;
  std::vector<int> fields;
  std::vector<std::string> names;
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    // System fields are skipped, and names and cells follow the same list, so each cell stays
    // under its column.
    if (table->IsSystemField(i)) continue;
    fields.push_back(i);
    names.push_back(table->GetFieldName(i));
  }
  TRowWriter writer(out, style, names);
  std::uint32_t count = table->GetRecordCount();
  for (std::uint32_t recNo = 0; recNo < count; ++recNo) {
    // Record numbers here run from 0 to count-1. A failed read ends the export early; the rows
    // already written stay.
    table->SetRecNo(static_cast<int>(recNo));
    if (!table->ReadRecord()) break;
    if (table->RecordDeleted() && !parsed.Has("deleted")) continue;
    std::vector<TRowWriter::TCell> cells;
    for (int fieldNo : fields) cells.push_back(CellOfField(*table, fieldNo));
    writer.Row(cells);
  }
  writer.Finish();
  // Finish flushes before the stream state is checked, so a failed write raises an exception
  // instead of exiting with 0.
  if (!out) throw Exception("Writing the records failed");
  return kExitOk;
}

}  // namespace tabulith::dbftool
