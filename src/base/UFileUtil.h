#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UDateTime.h"

// File functions shared by the readers, writers and sessions.
namespace tabulith {

// Size of the file opened for reading, as an unsigned 32-bit number (files of
// 4 GiB and more wrap). 0 when the file cannot be opened.
std::uint32_t GetFileSize(const std::string& fileName);
// The full 64-bit size; 0 when the file cannot be opened.
std::uint64_t GetFileSize64(const std::string& fileName);
// "123 Bytes", "1.000 KB", "12.500 MB", "   1.000 GB".
std::string GetFileSizeText(const std::string& fileName);
std::string FileSizeText(std::uint32_t size);
// Last-write time in local time; 0 when it cannot be read.
TDateTime GetFileLastWriteTime(const std::string& fileName);
// The last-write time as exact text (for caches that compare it).
std::string GetFileLastWriteTimeText(const std::string& fileName);

// The last `count` lines of the last MiB of the file, read as ANSI text up to
// the first zero byte, each followed by CR LF; the text unchanged when it has
// no more than `count` lines.
std::string ReadTailText(const std::string& fileName, int count);
// The whole file as text: UTF-8 when it has a UTF-8 byte-order mark or is
// valid UTF-8, else the ANSI code page; line breaks normalised to CR LF.
std::string LoadTextFile(const std::string& fileName);
// `text` plus CR LF, replacing the file (nothing when the name is empty).
void WriteTextFile(std::string_view text, const std::string& fileName);
// `text` plus CR LF appended, creating the file when missing.
void AppendTextFile(std::string_view text, const std::string& fileName);
// WriteTextFile; returns "" or the error message.
std::string TryWriteTextFile(std::string_view text, const std::string& fileName);

std::string FileNameWithoutExt(std::string_view name);
// Creates each missing folder of the path from the left; throws Exception
// "Cannot create \"<path>\"" when that fails.
void CreateFolderPath(const std::string& path);

}  // namespace tabulith
