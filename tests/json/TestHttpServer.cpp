#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tabulith::test {

TTestHttpServer::TTestHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TTestHttpServer::~TTestHttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string TTestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TTestHttpServer::SetResponse(const std::string& path, std::string rawResponse) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(rawResponse);
}

std::vector<std::string> TTestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TTestHttpServer::Serve() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    Answer(client);
    ::close(client);
  }
}

void TTestHttpServer::Answer(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  std::string path;
  std::size_t space = head.find(' ');
  if (space != std::string::npos)
    path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
  std::string response;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
    auto found = responses_.find(path);
    response = found == responses_.end() ? NotFound() : found->second;
  }
  std::size_t sent = 0;
  while (sent < response.size()) {
    ssize_t done = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (done <= 0) return;
    sent += static_cast<std::size_t>(done);
  }
  ::shutdown(client, SHUT_WR);
  // Let the client read everything before the socket goes.
  while (::recv(client, buffer, sizeof(buffer), 0) > 0) {
  }
}

std::string TTestHttpServer::Plain(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string TTestHttpServer::Chunked(const std::string& body, std::size_t chunkSize) {
  std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += chunkSize) {
    std::string piece = body.substr(at, chunkSize);
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
    response += size + piece + "\r\n";
  }
  return response + "0\r\n\r\n";
}

std::string TTestHttpServer::Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string TTestHttpServer::NotFound() {
  return "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
         "Connection: close\r\n\r\nnot found";
}

}  // namespace tabulith::test
