#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for download tests: each request gets
// the raw response registered for its path (404 for any other path), then the
// connection closes. Requests are kept for inspection.
namespace tabulith::test {

class TTestHttpServer {
 public:
  TTestHttpServer();
  ~TTestHttpServer();
  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  void SetResponse(const std::string& path, std::string rawResponse);
  // The request heads received so far, in order.
  std::vector<std::string> Requests() const;

  static std::string Plain(const std::string& body);
  // A chunked body of pieces of `chunkSize` bytes.
  static std::string Chunked(const std::string& body, std::size_t chunkSize);
  static std::string Redirect(const std::string& location);
  static std::string NotFound();

 private:
  void Serve();
  void Answer(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> responses_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tabulith::test
