/*
 * Implements the shared helpers of the toolbox subcommands: parsing "--name" options against the
 * sets of known flags and valued options, finding a table file with or without its extension,
 * opening it read-only through the engine class that the file's own format selects, naming formats
 * both ways, and writing result rows. TRowWriter writes CSV and JSON Lines rows as they arrive. It
 * holds text rows, the header included, until Finish measures and aligns the columns. The
 * destructor calls Finish, and the finished_ flag keeps a second call from writing again. The
 * remaining functions encode values as JSON, CSV, base64 or ISO date text.
 */
#include "UDbfToolCommon.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "UDBFFileClass.h"
#include "UDateTime.h"
#include "UJsonWriter.h"

namespace tabulith::dbftool {

namespace fs = std::filesystem;
using namespace tabulith::dbf;

TToolArgs::TToolArgs(const std::vector<std::string>& args, const std::set<std::string>& flags,
                     const std::set<std::string>& valued) {
  // After a bare "--", every argument is an operand, even one that starts with "--".
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An argument shorter than two characters or not starting with "--" is an operand, so "-" and
    // "-x" pass through without an error.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool hasValue = false;
    // Only the first '=' splits: "--output=a=b" gives the name "output" and the value "a=b".
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // A valued option without "=" takes the next argument as its value, even one that starts with
    // "--". A repeated option keeps its last value.
    if (valued.count(name)) {
      if (!hasValue) {
        if (i + 1 >= args.size()) throw EUsageError(fmt::format("--{} needs a value", name));
        value = args[++i];
      }
      options_[name] = value;
    } else if (flags.count(name) && !hasValue) {
      options_[name] = "";
    } else {
      throw EUsageError(fmt::format("Unknown option {}", arg));
    }
  }
}

std::string TToolArgs::Value(const std::string& name, const std::string& fallback) const {
  auto it = options_.find(name);
  return it == options_.end() ? fallback : it->second;
}

TTablePath ResolveTable(const std::string& path) {
  std::error_code ec;
  fs::path file(path);
  // When the path as given is not a regular file, ".DBF" and then ".dbf" are appended, and the
  // first that exists wins. The error_code keeps filesystem failures from throwing, so an
  // unreadable path counts as absent.
  if (!fs::is_regular_file(file, ec)) {
    for (const char* ext : {".DBF", ".dbf"}) {
      fs::path withExt(path + ext);
      if (fs::is_regular_file(withExt, ec)) {
        file = withExt;
        break;
      }
    }
  }
  if (!fs::is_regular_file(file, ec)) throw EUsageError(fmt::format("No table {}", path));
  TTablePath result;
  fs::path folder = file.parent_path();
  // A bare file name has an empty parent, so "." stands for the current folder.
  result.Folder = folder.empty() ? "." : folder.string();
  result.Name = file.filename().string();
  result.File = file.string();
  return result;
}

std::unique_ptr<TDBFDBase> OpenTableForReading(const TTablePath& path,
                                               const TOpenOptions& options) {
  // The format is detected from the file's bytes and picks the engine class. The ignore switches
  // are set before Prepare and Open.
  TDBFFormat format = DetectDBFFormat(path.File, dfAuto);
  std::unique_ptr<TDBFDBase> table = TDBFDBase::GetFileClass(format)(path.Folder, path.Name);
  table->SetIgnoreIndexErrors(options.IgnoreIndexErrors);
  table->SetIgnoreDataErrors(options.IgnoreDataErrors);
  table->Prepare();
  table->Open(true, false);
  return table;
}

std::string FormatTitle(TDBFFormat format) {
  switch (format) {
    case dfdBaseIII:
      return "dBase III";
    case dfdBaseIV:
      return "dBase IV";
    case dfdBaseV:
      return "dBase V";
    case dfdBaseVII:
      return "dBase VII";
    case dfFoxPro2:
      return "FoxPro 2";
    case dfVisualFoxPro:
      return "Visual FoxPro";
    case dfHiPerSix:
      return "HiPer-Six";
    case dfCodebase:
      return "Codebase";
    case dfClipper:
      return "Clipper";
    // A format without a title here falls back to the engine's own name for it.
    default:
      return DBFFormatName(format);
  }
}

TDBFFormat FormatOfName(const std::string& name) {
  std::string plain;
  // Blanks, hyphens and underscores are dropped and letters lowered, so "dBase-VII", "Visual
  // FoxPro" and "dbase_7" all match the list.
  for (char c : name) {
    if (c != ' ' && c != '-' && c != '_') plain += static_cast<char>(std::tolower(c));
  }
  static const std::pair<const char*, TDBFFormat> kNames[] = {
      {"dbase3", dfdBaseIII}, {"dbaseiii", dfdBaseIII}, {"dbase4", dfdBaseIV},
      {"dbaseiv", dfdBaseIV}, {"dbase5", dfdBaseV},     {"dbasev", dfdBaseV},
      {"dbase7", dfdBaseVII}, {"dbasevii", dfdBaseVII}, {"foxpro2", dfFoxPro2},
      {"foxpro", dfFoxPro2},  {"vfp", dfVisualFoxPro},  {"visualfoxpro", dfVisualFoxPro},
      {"clipper", dfClipper}, {"hipersix", dfHiPerSix}, {"codebase", dfCodebase}};
  for (const auto& [text, format] : kNames) {
    if (plain == text) return format;
  }
  TDBFFormat format;
  // Names not in the list go to the engine's parser as given. A result of dfAuto is refused, so
  // automatic detection cannot be chosen by name.
  if (TryDBFFormatFromName(name, format) && format != dfAuto) return format;
  throw EUsageError(fmt::format("Unknown table format {}", name));
}

TRowStyle RowStyleOf(const TToolArgs& args) {
  // --json and --jsonl count as one choice, so giving both is accepted. --csv with either of them
  // makes 2 and fails.
  int given = args.Has("csv") + (args.Has("json") || args.Has("jsonl"));
  if (given > 1) throw EUsageError("Choose one of --csv and --json");
  if (args.Has("csv")) return TRowStyle::Csv;
  if (args.Has("json") || args.Has("jsonl")) return TRowStyle::JsonLines;
  return TRowStyle::Text;
}

TRowWriter::TRowWriter(std::ostream& out, TRowStyle style, std::vector<std::string> columns)
    : out_(out), style_(style), columns_(std::move(columns)) {
  // CSV writes its header line at once. Text keeps the column names as the first held row, so they
  // count in the column widths. JSON Lines needs no header, because every object names its
  // members.
  if (style_ == TRowStyle::Csv) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      out_ << (i ? "," : "") << CsvCell(columns_[i]);
    }
    out_ << '\n';
  } else if (style_ == TRowStyle::Text) {
    held_.push_back(columns_);
  }
}

TRowWriter::~TRowWriter() {
  // Finish can throw from the stream; a destructor must not let that escape.
  try {
    Finish();
  } catch (...) {
    // The stream reports its own failure to whoever checks it.
  }
}

void TRowWriter::Row(const std::vector<TCell>& cells) {
  switch (style_) {
    case TRowStyle::Csv:
      for (std::size_t i = 0; i < cells.size(); ++i) {
        // An empty cell stands for NULL; an empty text is quoted.
        std::string cell = cells[i].Null           ? ""
                           : cells[i].Text.empty() ? "\"\""
                                                   : CsvCell(cells[i].Text);
        out_ << (i ? "," : "") << cell;
      }
      out_ << '\n';
      break;
    case TRowStyle::JsonLines:
      out_ << '{';
      // Cells beyond the column count are dropped. Json is written unescaped, so it must already
      // be valid JSON.
      for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
        out_ << (i ? "," : "") << JsonString(columns_[i]) << ':' << cells[i].Json;
      }
      out_ << "}\n";
      break;
    case TRowStyle::Text: {
      std::vector<std::string> row;
      for (const TCell& cell : cells) {
        std::string text = cell.Null ? "NULL" : cell.Text;
        // Line breaks become blanks so that each record stays on one line of the aligned table.
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        row.push_back(std::move(text));
      }
      held_.push_back(std::move(row));
      break;
    }
  }
}

namespace {

// Display width of UTF-8 text: code points, not bytes.
std::size_t TextWidth(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" stored as two bytes
  // counts as 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void TRowWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  // Nothing is held for CSV or JSON Lines; only the flush remains.
  if (style_ != TRowStyle::Text) {
    out_.flush();
    return;
  }
  std::vector<std::size_t> widths(columns_.size(), 0);
  for (const auto& row : held_) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], TextWidth(row[i]));
    }
  }
  auto line = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      if (i) text += "  ";
      text += row[i];
      // The last cell is not padded, so lines carry no trailing blanks. With widths {4,3}, the row
      // {"ab","x"} becomes "ab" plus 2 blanks, the 2-blank separator, then "x".
      if (i + 1 < row.size()) text.append(widths[i] - TextWidth(row[i]), ' ');
    }
    out_ << text << '\n';
  };
  for (std::size_t r = 0; r < held_.size(); ++r) {
    line(held_[r]);
    // A rule of dashes, each as wide as its column, follows the header row only.
    if (r == 0) {
      std::vector<std::string> rule;
      for (std::size_t w : widths) rule.emplace_back(w, '-');
      line(rule);
    }
  }
  out_.flush();
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

std::string CsvCell(std::string_view text) {
  // Quotes inside are doubled and the whole text is wrapped in quotes: a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each whole group of 3 bytes yields 4 characters, taken 6 bits at a time from the top.
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                      (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 0x3F];
  }
  // One leftover byte yields 2 characters and "==", two leftover bytes yield 3 characters and "=".
  // For example, "M" becomes "TQ==".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 0x3F];
    out += kAlphabet[(n >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(n >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::string IsoDateTime(TDateTime value, bool dateOnly) {
  TDateTimeParts p = DecodeDateTime(value);
  // Every part is zero-padded: the year to 4 digits, the milliseconds to 3, and the rest to 2.
  if (dateOnly) return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", p.year, p.month, p.day, p.hour,
                     p.minute, p.second, p.millisecond);
}

}  // namespace tabulith::dbftool
