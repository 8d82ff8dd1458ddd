#include "UPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "UException.h"

namespace fs = std::filesystem;

namespace tabulith {

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path().string();
}

}  // namespace

std::string UserConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') return xdg;
  return JoinPath(HomeFolder(), ".config");
}

std::string AppDataFolder(std::string_view name) {
  std::string path = JoinPath(UserConfigHome(), name);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!fs::is_directory(path, ec)) throw Exception("Cannot create \"" + path + "\"");
  return path;
}

std::string DocumentsFolder() {
  std::string documents;
  if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg && xdg[0] == '/')
    documents = xdg;
  else
    documents = JoinPath(HomeFolder(), "Documents");
  std::string path = JoinPath(documents, kProductFolderName);
  std::error_code ec;
  fs::create_directories(path, ec);  // a failure shows later, when a file is written there
  return path;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

std::string ExtractFileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::string folder = ExtractFilePath(path);
  std::string name = ExtractFileName(path);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return folder + name + std::string(ext);
}

std::string ExpandFileName(std::string_view path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(std::string(path)), ec);
  return (ec ? fs::path(std::string(path)) : absolute).lexically_normal().string();
}

std::string ResolveRelativeTo(std::string_view baseFile, std::string_view path) {
  if (path.empty() || std::filesystem::path(path).is_absolute()) return std::string(path);
  std::filesystem::path folder = std::filesystem::path(ExpandFileName(baseFile)).parent_path();
  return (folder / path).lexically_normal().string();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace tabulith
