/*
 * Serves scripted replies over loopback TCP. One acceptor thread polls the listening socket and
 * starts a thread per connection, which reads the request head, records it, asks the route for a
 * reply and sends that in up to two parts. The mutex guards the request log, the thread list and
 * the release flag. Blocking waits use short timeouts, so raising the stop flag ends each thread
 * soon and the destructor can join them.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tv::test {

namespace {

constexpr size_t kMaxRequestBytes = 65536;

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Matches the name case-sensitively at the start of a line. The search begins after the first
// CRLF, so the request line is skipped; an absent or blank header gives an empty string.
std::string headerValue(const std::string& head, const std::string& name) {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (head.compare(at, name.size(), name) == 0 && head.size() > at + name.size() &&
        head[at + name.size()] == ':') {
      size_t start = head.find_first_not_of(' ', at + name.size() + 1);
      size_t end = head.find("\r\n", at);
      return start == std::string::npos || start >= end ? "" : head.substr(start, end - start);
    }
  }
  return "";
}

}  // namespace

HttpServer::HttpServer(Route route) : route_(std::move(route)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind/listen on 127.0.0.1");
  }
  // Port 0 let the kernel choose, so the real port comes from getsockname. The thread starts last
  // because it uses the listening socket.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
  // The flag must be set before Release(), so that held replies wake, see it and stop. Joining the
  // acceptor first means the loop below sees a list that no longer grows.
  stopping_ = true;
  Release();
  acceptor_.join();
  ::close(listenFd_);
  for (std::thread& t : connections_) t.join();
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::Release() {
  std::lock_guard lock(mu_);
  release_ = true;
  released_.notify_all();
}

std::vector<HttpRequest> HttpServer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void HttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

bool HttpServer::sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a client that hung up a failed send instead of a SIGPIPE that would kill
    // the test binary.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void HttpServer::waitForHangUp(int fd) {
  char buf[256];
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

void HttpServer::serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
    pollfd p{fd, POLLIN, 0};
    if (stopping_) return;
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "/a".
  size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
  std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mu_);
    requests_.push_back({path, headerValue(head, "User-Agent")});
  }
  HttpReply r = route_(path);
  if (r.silent) return waitForHangUp(fd);
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonOf(r.status) + "\r\n";
  if (r.sendLength) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!sendAll(fd, out.data(), out.size())) return;
  // With a 100-byte body, cutAfter 60 and holdAfter 20, 20 bytes go out, then 40 after the wait.
  size_t end = std::min(r.body.size(), r.cutAfter);
  size_t first = std::min(end, r.holdAfter);
  if (!sendAll(fd, r.body.data(), first)) return;
  if (first < end) {
    std::unique_lock lock(mu_);
    // The timed wait is needed because nothing signals a change in resumeWhen. The release flag is
    // never cleared, so later holds pass straight through.
    while (!release_ && !(r.resumeWhen && r.resumeWhen())) {
      released_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  if (stopping_) return;
  sendAll(fd, r.body.data() + first, end - first);
  ::shutdown(fd, SHUT_WR);
  waitForHangUp(fd);
}

}  // namespace tv::test
