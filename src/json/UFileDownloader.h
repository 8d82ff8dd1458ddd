#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Downloads a URL into a file over HTTP or HTTPS (libcurl: redirects followed,
// certificate checks on). The body streams into a temporary file beside the
// target, which replaces the target only when the whole response arrived with
// a success status; a failed or stopped download leaves the target as it was
// and no other file behind. Progress goes to a monitor: the byte count when
// the response's size is known, else a simulated position cycling 5 to 95.
namespace tabulith {

class TProgressMonitor;

class TFileDownloader {
 public:
  static constexpr const char* kUserAgent =
      "\tMozilla/5.0 (Windows NT 10.0; Win64; x64; rv:60.0) Gecko/20100101 Firefox/60.0";
  static constexpr std::int64_t kUnknownSizeTotal = 100;

  TFileDownloader() = default;
  TFileDownloader(const TFileDownloader&) = delete;
  TFileDownloader& operator=(const TFileDownloader&) = delete;

  // The monitor is not owned; null reports nothing.
  void SetProgressMonitor(TProgressMonitor* monitor) { monitor_ = monitor; }
  // Throws Exception with the transfer's message: the status line of an HTTP
  // error ("HTTP/1.1 404 Not Found"), the client's error, a file error, or
  // "Download Stopped." after Stop.
  void Download(const std::string& url, const std::string& fileName);
  // Ends the transfer at its next progress event (safe from the monitor's or
  // the window's callbacks).
  void Stop() { stopped_ = true; }

  // Callbacks of the transfer (public for the C callbacks only).
  std::size_t OnBody(const char* data, std::size_t size);
  void OnHeader(const std::string& line);

 private:
  void OnStart();
  void OnProgress();
  void OnEnd();

  TProgressMonitor* monitor_ = nullptr;
  std::atomic<bool> stopped_{false};
  int fd_ = -1;
  std::string writeError_;
  bool started_ = false;
  bool sizeKnown_ = false;
  std::int64_t contentLength_ = 0;
  std::int64_t received_ = 0;
  std::int64_t simulatedPosition_ = 0;
  std::string statusLine_;
  std::string transferEncoding_;
  std::int64_t headerContentLength_ = -1;
};

}  // namespace tabulith
