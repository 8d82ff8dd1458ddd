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

// The same detection on the first bytes of a file (header and descriptors).
TDBFFormat DetectDBFFormatFromBytes(const std::string& bytes);

}  // namespace tabulith::dbf
