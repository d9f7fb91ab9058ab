// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests that download: each
// request is answered by a route function, one thread per connection, stopped and joined when
// the object goes away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::test {

struct HttpReply {
  int status = 200;
  std::string body;
  bool sendLength = true;  // a Content-Length header; without it the body ends when we close
  std::string location;    // a Location header (redirects)
  // Send this many body bytes, then close the connection (the announced length stays).
  size_t cutAfter = std::numeric_limits<size_t>::max();
  // Send this many body bytes, then wait for Release() (or resumeWhen, when given, to hold)
  // before sending the rest.
  size_t holdAfter = std::numeric_limits<size_t>::max();
  std::function<bool()> resumeWhen;
  bool silent = false;  // read the request, then send nothing until the client hangs up
};

struct HttpRequest {
  std::string path;
  std::string userAgent;
};

class HttpServer {
 public:
  using Route = std::function<HttpReply(const std::string& path)>;
  explicit HttpServer(Route route);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  // Lets every held reply send the rest of its body.
  void Release();
  std::vector<HttpRequest> requests();

 private:
  void acceptLoop();
  void serve(int fd);
  bool sendAll(int fd, const char* p, size_t n);
  // Waits until the client closed fd or the server stops.
  void waitForHangUp(int fd);

  Route route_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable released_;
  bool release_ = false;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tv::test
