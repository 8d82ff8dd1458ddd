#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Short texts of a file's first lines, for detection, logs and previews. Each
// function opens the file itself and throws EInOutError when it cannot be
// opened or read.
namespace tabulith {

// Clears `lines`, then adds at most `count` lines of the file read with a
// block reader in `encodingName` from its start, each without trailing blanks
// and control characters.
void ReadFirstLines(const std::string& fileName, int count, std::vector<std::string>& lines,
                    const std::string& encodingName);
// The file's first line (empty for an empty file), decoded as the block
// reader's "Auto Detect" does.
std::string ReadFirstLine(const std::string& fileName);
// ReadFirstLines in the encoding of GetFileCharset, each line followed by CR LF.
std::string ReadHeadText(const std::string& fileName, int count);

// The preview of a source file with `lineCount` lines:
// - at most 2 lines and 100,001 bytes or more: the first 100,000 characters of
//   the file's text (decoded and with line breaks as LoadTextFile gives them,
//   reading only the start of the file), then "\r\n\r\n...\r\n\r\n\r\n";
// - more than 100 lines: the head text of 80 lines, the same separator, and
//   the tail text of 20 lines (ReadTailText);
// - otherwise the head text of 100 lines.
std::string GetFilePreviewText(const std::string& fileName, std::int64_t lineCount);

}  // namespace tabulith
