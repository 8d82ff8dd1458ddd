#pragma once

#include <string>
#include <vector>

// Finds the files of a folder that belong to a folder source: names matching
// the mask (letter case ignored, as file masks are), whose extension then
// equals the mask's extension exactly ("*.*" takes every extension), except
// names containing "DS_Store". Names are taken in name order; with Recursive
// the sub-folders follow the folder's own files, depth first (symbolic links
// to folders are not followed, so a link cannot make the scan loop).
namespace tabulith {

class TFolderScanner {
 public:
  // The folder (a trailing "/" is added when missing).
  void SetFolder(const std::string& path);
  void SetMask(const std::string& mask) { mask_ = mask; }
  void SetRecursive(bool flag) { recursive_ = flag; }
  // No files, no first file.
  void Reset();
  // Adds the files of the folder (a missing folder adds none).
  void Scan();

  // Full paths in scan order.
  const std::vector<std::string>& Files() const { return files_; }
  int Count() const { return static_cast<int>(files_.size()); }
  // The first file that is not empty; empty when there is none.
  const std::string& FirstFile() const { return firstFile_; }

 private:
  void ScanFolder(const std::string& folder);
  bool Matches(const std::string& name) const;

  std::string folder_;
  std::string mask_;
  bool recursive_ = false;
  std::vector<std::string> files_;
  std::string firstFile_;
};

}  // namespace tabulith
