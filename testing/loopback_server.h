// A real HTTP server on 127.0.0.1 for tests, with a log of what reached it.
#ifndef WXSAVE_TESTING_LOOPBACK_SERVER_H_
#define WXSAVE_TESTING_LOOPBACK_SERVER_H_

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wxsave::testing {

struct SeenRequest {
  std::string target;  // the request line's target: a path, or an absolute URL via a proxy
  std::string host;    // the Host header
  std::string user_agent;
  std::string cookie;
};

class LoopbackServer {
 public:
  // Binds a free port on `address` at once; routes are added on http(), and
  // serving begins with start().
  explicit LoopbackServer(const std::string& address = "127.0.0.1");
  ~LoopbackServer();

  httplib::Server& http() { return server_; }
  void start();

  int port() const { return port_; }
  std::string host() const;    // "127.0.0.1:port"
  std::string origin() const;  // "http://127.0.0.1:port"
  std::vector<SeenRequest> requests() const;

 private:
  httplib::Server server_;
  std::string address_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// A loopback port that nothing listens on: connecting to it is refused.
int unusedPort();

// A forward proxy for plain http on loopback that passes requests on to their
// origin and records them.
class RecordingProxy {
 public:
  RecordingProxy();
  std::string url() const { return server_.origin(); }
  std::vector<SeenRequest> requests() const { return server_.requests(); }

 private:
  LoopbackServer server_;
};

}  // namespace wxsave::testing

#endif  // WXSAVE_TESTING_LOOPBACK_SERVER_H_
