#pragma once

#include <string>

#include "UDBFStream.h"
#include "UDBFTypes.h"

namespace tabulith::dbf {

// The format of an existing table. With an explicit `format` that format is
// returned once the header could be read; with dfAuto it is detected from the
// version byte and raised by the field letters the descriptors use. A file
// that does not exist keeps `format`. A header shorter than 32 bytes fails
// with "Invalid header size (%d): %s".
TDBFFormat DetectDBFFormat(const std::string& fileName, TDBFFormat format,
                           TDBFFileSystem& fileSystem = TDBFFileSystem::Default());

// What lies beside a table, for telling apart formats that share their
// version byte.
struct TFormatHints {
  bool Cdx = false;
  bool Mdx = false;
  bool Fpt = false;
  bool Dbt = false;
};

// The same detection on the first bytes of a file (header and descriptors).
// The version byte decides where it names one format. Version 0x03, which
// dBase III, IV, V, Clipper and FoxPro 2 all write, is FoxPro 2 when the
// header flags name a FoxPro memo file, the descriptors are followed by the
// 264-byte FoxPro area, the header flags a production index and a .CDX lies
// beside the table, or an .FPT memo file does (and no .DBT); it is dBase IV
// when a descriptor carries an index-tag flag or the flagged production
// index is an .MDX. Field letters the format cannot hold raise it.
TDBFFormat DetectDBFFormatFromBytes(const std::string& bytes);
TDBFFormat DetectDBFFormatFromBytes(const std::string& bytes, const TFormatHints& hints);

}  // namespace tabulith::dbf
