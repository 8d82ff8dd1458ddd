#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// Time and memory figures shared by the benchmark programs.
namespace tabulith::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system time of the process so far: on a busy machine it tells
// the work apart from the waiting.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident memory since the last ResetPeakMemory, in MB.
inline void ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}
inline double PeakMemoryMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// The process's peak over the whole run, as getrusage reports it.
inline double LifetimePeakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The folder a benchmark writes into: the given one when this program
// creates it (its parent must exist), else a subfolder of its own inside it
// (or inside the temporary folder). Only that folder is removed when the run
// ends, never a folder the user already had, with whatever else it held.
class TWorkFolder {
 public:
  TWorkFolder(const std::string& prefix, const char* given) {
    namespace fs = std::filesystem;
    std::string own = prefix + "-" + std::to_string(getpid());
    fs::path folder = given ? fs::absolute(given) : fs::temp_directory_path() / own;
    path_ = fs::exists(folder) ? folder / own : folder;
    if (!fs::create_directory(path_)) throw std::runtime_error("cannot create " + path_.string());
  }
  ~TWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tabulith::bench
