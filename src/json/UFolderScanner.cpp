#include "UFolderScanner.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "UPaths.h"

namespace tabulith {

namespace fs = std::filesystem;

namespace {

bool IsEveryFileMask(const std::string& mask) {
  return mask == "*.*" || mask == "*";
}

}  // namespace

void TFolderScanner::SetFolder(const std::string& path) {
  folder_ = path.empty() || path.back() == '/' ? path : path + "/";
}

void TFolderScanner::Reset() {
  files_.clear();
  firstFile_.clear();
}

void TFolderScanner::Scan() {
  ScanFolder(folder_);
}

bool TFolderScanner::Matches(const std::string& name) const {
  if (name.find("DS_Store") != std::string::npos) return false;
  bool maskMatches =
      IsEveryFileMask(mask_) || fnmatch(mask_.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  if (!maskMatches) return false;
  std::string maskExt = ExtractFileExt(mask_);
  return maskExt == ".*" || ExtractFileExt(name) == maskExt;
}

void TFolderScanner::ScanFolder(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> fileNames;
  std::vector<std::string> folderNames;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code entryError;
    if (it->is_symlink(entryError) && it->is_directory(entryError)) continue;
    if (it->is_directory(entryError))
      folderNames.push_back(name);
    else if (it->is_regular_file(entryError))
      fileNames.push_back(name);
  }
  std::sort(fileNames.begin(), fileNames.end());
  std::sort(folderNames.begin(), folderNames.end());
  for (const std::string& name : fileNames) {
    if (!Matches(name)) continue;
    std::string path = folder + name;
    files_.push_back(path);
    std::error_code sizeError;
    if (firstFile_.empty() && fs::file_size(path, sizeError) > 0 && !sizeError) firstFile_ = path;
  }
  if (!recursive_) return;
  for (const std::string& name : folderNames) ScanFolder(folder + name + "/");
}

}  // namespace tabulith
