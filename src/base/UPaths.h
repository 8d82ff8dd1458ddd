#pragma once

#include <string>
#include <string_view>

// Per-user folders. The roaming application-data folder of the desktop
// original is $XDG_CONFIG_HOME (default ~/.config) here; the documents folder
// is $XDG_DOCUMENTS_DIR, else ~/Documents.
namespace tabulith {

inline constexpr const char* kProductFolderName = "Tabulith";

// $XDG_CONFIG_HOME or ~/.config (not created).
std::string UserConfigHome();

// The application-data folder plus `name`, created on demand. Throws Exception
// "Cannot create \"<path>\"" when it cannot be created.
std::string AppDataFolder(std::string_view name = kProductFolderName);

// The documents folder plus "Tabulith", created on demand; a failure to create
// it is not an error (the path is returned all the same).
std::string DocumentsFolder();

// Joins with the platform separator (no doubled separators).
std::string JoinPath(std::string_view folder, std::string_view name);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // with its trailing separator
std::string ExtractFileExt(std::string_view path);   // with the dot, "" when none
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string ExpandFileName(std::string_view path);  // absolute, normalised
// A path written inside a file (a session naming its JSON file): relative
// paths count from that file's folder, so the file works the same from any
// current folder. Empty and absolute paths are returned unchanged.
std::string ResolveRelativeTo(std::string_view baseFile, std::string_view path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

}  // namespace tabulith
