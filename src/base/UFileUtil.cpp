#include "UFileUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "UEncoding.h"
#include "UException.h"
#include "UFile.h"
#include "ULocaleInfo.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::size_t kTailBytes = 1048576;

std::string WithDecimalSeparator(std::string text) {
  const std::string separator = LocaleDecimalSeparator();
  if (separator != ".") text = ReplaceAll(text, ".", separator);
  return text;
}

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Text of a file's bytes: byte-order marks first, then UTF-8 when it is valid,
// else the ANSI code page.
std::string DecodeText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
    return Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
    return Utf16ToUtf8(bytes.substr(2), true);
  return IsValidUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes);
}

void WriteOrAppend(std::string_view text, const std::string& fileName, TFileHandle::Mode mode) {
  if (fileName.empty()) return;
  TFileHandle file(fileName, mode);
  std::string line(text);
  line += "\r\n";
  file.Write(line);
  file.Close();
}

}  // namespace

std::uint64_t GetFileSize64(const std::string& fileName) {
  try {
    TFileHandle file(fileName, TFileHandle::Mode::Read);
    return file.Size();
  } catch (const EInOutError&) {
    return 0;
  }
}

std::uint32_t GetFileSize(const std::string& fileName) {
  return static_cast<std::uint32_t>(GetFileSize64(fileName));
}

std::string FileSizeText(std::uint32_t size) {
  if (size < 1024) return std::to_string(size) + " Bytes";
  if (size <= 1048575) return WithDecimalSeparator(fmt::sprintf("%3.3f", size / 1024.0)) + " KB";
  if (size > 1073741823)
    return WithDecimalSeparator(fmt::sprintf("%8.3f", size / 1073741824.0)) + " GB";
  return WithDecimalSeparator(fmt::sprintf("%3.3f", size / 1048576.0)) + " MB";
}

std::string GetFileSizeText(const std::string& fileName) { return FileSizeText(GetFileSize(fileName)); }

TDateTime GetFileLastWriteTime(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return 0;
  std::time_t seconds = st.st_mtim.tv_sec;
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return 0;
  TDateTimeParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = std::min(local.tm_sec, 59);
  p.millisecond = static_cast<int>(st.st_mtim.tv_nsec / 1000000);
  TDateTime result = 0;
  return TryEncodeDateTime(p, result) ? result : 0;
}

std::string GetFileLastWriteTimeText(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return std::string();
  // Nanoseconds and size together tell a rewritten file from the counted one
  // even when both writes fall into the same second.
  return fmt::format("{}.{:09}/{}", static_cast<long long>(st.st_mtim.tv_sec),
                     static_cast<long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size));
}

std::string ReadTailText(const std::string& fileName, int count) {
  TFileHandle file(fileName, TFileHandle::Mode::Read);
  std::uint64_t size = file.Size();
  std::uint64_t start = size > kTailBytes ? size - kTailBytes : 0;
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  bytes.resize(file.ReadAt(start, bytes.data(), bytes.size()));
  if (std::size_t zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
  // The cut may fall inside a UTF-8 character; drop its tail bytes.
  if (start > 0) {
    std::size_t skip = 0;
    while (skip < bytes.size() && skip < 3 && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80)
      ++skip;
    if (IsValidUtf8(std::string_view(bytes).substr(skip))) bytes.erase(0, skip);
  }
  std::string text = IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes);
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() <= static_cast<std::size_t>(std::max(count, 0))) return text;
  std::vector<std::string> tail(lines.end() - count, lines.end());
  return JoinLinesCrLf(tail);
}

std::string LoadTextFile(const std::string& fileName) {
  return NormalizeLineBreaks(DecodeText(ReadFileBytes(fileName)));
}

void WriteTextFile(std::string_view text, const std::string& fileName) {
  WriteOrAppend(text, fileName, TFileHandle::Mode::Create);
}

void AppendTextFile(std::string_view text, const std::string& fileName) {
  WriteOrAppend(text, fileName, TFileHandle::Mode::Append);
}

std::string TryWriteTextFile(std::string_view text, const std::string& fileName) {
  try {
    WriteTextFile(text, fileName);
    return std::string();
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string FileNameWithoutExt(std::string_view name) {
  std::string path(name);
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path;
}

void CreateFolderPath(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!std::filesystem::is_directory(path, ec)) throw Exception("Cannot create \"" + path + "\"");
}

}  // namespace tabulith
