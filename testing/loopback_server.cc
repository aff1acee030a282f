#include "testing/loopback_server.h"

// httplib.h, included above, brings the socket calls on Windows.
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace wxsave::testing {

LoopbackServer::LoopbackServer(const std::string& address) : address_(address) {
  // One request per connection: a connection kept alive by the client would
  // hold the server's shutdown for the whole keep-alive time.
  server_.set_keep_alive_max_count(1);
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({request.target, request.get_header_value("Host"),
                         request.get_header_value("User-Agent"), request.get_header_value("Cookie")});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  port_ = server_.bind_to_any_port(address_);
  if (port_ < 0) throw std::runtime_error("cannot bind a loopback port on " + address_);
}

LoopbackServer::~LoopbackServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

int unusedPort() {
  // Bound, then closed without listening: connecting to it is refused.
  auto fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
               getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
#ifdef _WIN32
  closesocket(fd);
#else
  close(fd);
#endif
  if (!bound) throw std::runtime_error("cannot find an unused loopback port");
  return ntohs(address.sin_port);
}

std::string LoopbackServer::host() const { return address_ + ":" + std::to_string(port_); }

std::string LoopbackServer::origin() const { return "http://" + host(); }

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

RecordingProxy::RecordingProxy() {
  server_.http().Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    // The target is absolute-form: http://host:port/path?query
    const std::string& target = request.target;
    size_t path_at = target.find('/', target.find("://") + 3);
    std::string origin = target.substr(0, path_at);
    std::string path = path_at == std::string::npos ? "/" : target.substr(path_at);
    httplib::Client client(origin);
    httplib::Headers headers;
    for (const auto& [name, value] : request.headers)
      if (name == "User-Agent") headers.emplace(name, value);
    auto result = client.Get(path, headers);
    if (!result) {
      response.status = 502;
      return;
    }
    response.status = result->status;
    response.set_content(result->body, result->get_header_value("Content-Type"));
  });
  server_.start();
}

}  // namespace wxsave::testing
