#include "UFileDownloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "UDateTime.h"
#include "UException.h"
#include "UPaths.h"
#include "UProcessMessages.h"
#include "UProgressMonitor.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr long kMaxRedirects = 15;
constexpr long kConnectTimeoutSeconds = 60;
constexpr const char* kAllowedProtocols = "http,https";

void EnsureCurlInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls these from inside curl_easy_perform; no exception may cross
// back into C.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    return static_cast<TFileDownloader*>(user)->OnBody(data, size * count);
  } catch (...) {
    return 0;
  }
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    static_cast<TFileDownloader*>(user)->OnHeader(std::string(data, size * count));
  } catch (...) {
    return 0;
  }
  return size * count;
}

struct TCurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The temporary file beside the target; removed unless committed.
class TPartFile {
 public:
  explicit TPartFile(const std::string& target) : target_(target) {
    std::string folder = ExtractFilePath(target);
    path_ = folder + "." + ExtractFileName(target) + ".download-XXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) Raise("Cannot create file", target_);
  }
  ~TPartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) std::remove(path_.c_str());
  }
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  int Descriptor() const { return fd_; }

  // Gives the file the target's permissions (a new target those of a newly
  // created file), flushes it and renames it over the target.
  void Commit() {
    struct stat existing {};
    mode_t mode;
    if (::stat(target_.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) Raise("Cannot write file", target_);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Raise("Cannot write file", target_);
    if (std::rename(path_.c_str(), target_.c_str()) != 0) Raise("Cannot create file", target_);
    committed_ = true;
  }

 private:
  [[noreturn]] static void Raise(const char* what, const std::string& name) {
    throw EInOutError(std::string(what) + " \"" + name + "\". " + std::strerror(errno));
  }

  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

void TFileDownloader::OnHeader(const std::string& line) {
  std::string text = Trim(line);
  if (StartsText("HTTP/", text)) {
    // A new response (after a redirect): its own headers count.
    statusLine_ = text;
    transferEncoding_.clear();
    headerContentLength_ = -1;
    return;
  }
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  std::string name = Trim(text.substr(0, colon));
  std::string value = Trim(text.substr(colon + 1));
  if (SameText(name, "Transfer-Encoding")) transferEncoding_ = LowerCase(value);
  if (SameText(name, "Content-Length")) headerContentLength_ = StrToInt64Def(value, -1);
}

void TFileDownloader::OnStart() {
  started_ = true;
  sizeKnown_ = transferEncoding_.find("chunked") == std::string::npos && headerContentLength_ > 0;
  contentLength_ = sizeKnown_ ? headerContentLength_ : 0;
  if (!monitor_) return;
  monitor_->SetMax(sizeKnown_ ? contentLength_ : kUnknownSizeTotal);
  monitor_->StartTick = static_cast<double>(TickCount());
}

void TFileDownloader::OnProgress() {
  if (monitor_) {
    if (sizeKnown_) {
      monitor_->Progress(received_);
    } else {
      if (simulatedPosition_ > 90) simulatedPosition_ = 80;
      simulatedPosition_ += 5;
      monitor_->Progress(simulatedPosition_);
    }
  }
  ProcessMessages();
}

void TFileDownloader::OnEnd() {
  if (!monitor_) return;
  if (stopped_) {
    monitor_->Progress(0);
    monitor_->SetStatusText("Download Stopped.");
    return;
  }
  monitor_->SetFinalPosition(sizeKnown_ ? contentLength_ : kUnknownSizeTotal);
  monitor_->SetStatusText("Download Complete.");
}

std::size_t TFileDownloader::OnBody(const char* data, std::size_t size) {
  if (stopped_) return 0;
  if (!started_) OnStart();
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = ::write(fd_, data + done, size - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      writeError_ = std::string("Cannot write file. ") + std::strerror(errno);
      return 0;
    }
    done += static_cast<std::size_t>(written);
  }
  received_ += static_cast<std::int64_t>(size);
  OnProgress();
  return size;
}

void TFileDownloader::Download(const std::string& url, const std::string& fileName) {
  stopped_ = false;
  simulatedPosition_ = 0;
  started_ = sizeKnown_ = false;
  contentLength_ = received_ = 0;
  headerContentLength_ = -1;
  writeError_.clear();
  statusLine_.clear();
  transferEncoding_.clear();
  if (monitor_) monitor_->Reset();
  try {
    EnsureCurlInitialized();
    TPartFile part(fileName);
    fd_ = part.Descriptor();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) throw Exception("Cannot start the HTTP client.");
    char errorText[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &ReadHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    CURLcode result = curl_easy_perform(c);
    fd_ = -1;
    if (stopped_) {
      OnEnd();
      throw Exception("Download Stopped.");
    }
    if (result != CURLE_OK) {
      if (!writeError_.empty()) throw Exception(writeError_);
      throw Exception(errorText[0] ? errorText : curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
      throw Exception(statusLine_.empty() ? "HTTP error " + std::to_string(status) : statusLine_);
    if (!started_) OnStart();
    part.Commit();
    OnEnd();
  } catch (const std::exception& e) {
    fd_ = -1;
    if (monitor_ && !stopped_) {
      monitor_->Progress(0);
      monitor_->SetStatusText("Download Failed.");
    }
    throw Exception(e.what());
  }
}

}  // namespace tabulith
