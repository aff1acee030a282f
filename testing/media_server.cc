#include "testing/media_server.h"

#include <memory>
#include <thread>

namespace wxsave::testing {
namespace {

void send(const std::optional<Body>& body, httplib::Response& res) {
  if (!body) {
    res.status = 404;
    res.set_content("<html>404</html>", "text/html");
    return;
  }
  std::this_thread::sleep_for(body->delay);
  // Not a text type, so that the server never compresses (and so buffers) it.
  const char* type = "application/octet-stream";
  auto bytes = std::make_shared<std::string>(body->bytes);
  switch (body->delivery) {
    case Delivery::whole:
      res.set_content(*bytes, type);
      break;
    case Delivery::cut:
      res.set_content_provider(bytes->size(), type, [bytes](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // the connection closes mid-body
        sink.write(bytes->data(), bytes->size() / 2);
        return true;
      });
      break;
    case Delivery::trickle:
      res.set_content_provider(bytes->size(), type, [bytes](size_t offset, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_t n = std::min<size_t>(4, bytes->size() - offset);
        sink.write(bytes->data() + offset, n);
        return true;
      });
      break;
  }
}

}  // namespace

void MediaServer::set(Endpoint endpoint, const std::string& key, Body body) {
  std::lock_guard<std::mutex> lock(mutex_);
  bodies_[{endpoint, key}] = std::move(body);
}

void MediaServer::remove(Endpoint endpoint, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  bodies_.erase({endpoint, key});
}

std::optional<Body> MediaServer::find(Endpoint endpoint, const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = bodies_.find({endpoint, key});
  if (it == bodies_.end()) return std::nullopt;
  return it->second;
}

MediaServer::MediaServer() {
  server_.http().Get("/voice/getvoice", [this](const httplib::Request& req, httplib::Response& res) {
    send(find(Endpoint::clip, req.target.substr(req.target.find("mediaid=") + 8)), res);
  });
  server_.http().Get("/mp/videoplayer", [this](const httplib::Request& req, httplib::Response& res) {
    send(find(Endpoint::video_info, req.target.substr(req.target.find("&vid=") + 5)), res);
  });
  server_.http().Get("/video/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    send(find(Endpoint::video, req.matches[1]), res);
  });
}

}  // namespace wxsave::testing
