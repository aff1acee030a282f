// A loopback stand-in for the platform's media endpoints: voice clips, the
// video-info answer and video files, each able to misbehave.
#ifndef WXSAVE_TESTING_MEDIA_SERVER_H_
#define WXSAVE_TESTING_MEDIA_SERVER_H_

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "testing/loopback_server.h"

namespace wxsave::testing {

// How a body is sent.
enum class Delivery {
  whole,
  cut,      // half of it, then the connection closes
  trickle,  // in small pieces, 300 ms apart
};

struct Body {
  std::string bytes;
  Delivery delivery = Delivery::whole;
  std::chrono::milliseconds delay{0};  // before anything is sent
};

enum class Endpoint {
  clip,        // /voice/getvoice?mediaid=ID
  video_info,  // /mp/videoplayer?...&vid=VID
  video,       // /video/NAME
};

class MediaServer {
 public:
  MediaServer();

  // Safe while requests are being served: each request takes a copy.
  void set(Endpoint endpoint, const std::string& key, Body body);
  void remove(Endpoint endpoint, const std::string& key);

  Platform platform() const { return platformAt(server_.host(), server_.host(), "http"); }
  std::string videoUrl(const std::string& name) const { return server_.origin() + "/video/" + name; }
  std::vector<SeenRequest> requests() const { return server_.requests(); }
  void start() { server_.start(); }

 private:
  std::optional<Body> find(Endpoint endpoint, const std::string& key) const;

  mutable std::mutex mutex_;
  std::map<std::pair<Endpoint, std::string>, Body> bodies_;
  LoopbackServer server_;
};

}  // namespace wxsave::testing

#endif  // WXSAVE_TESTING_MEDIA_SERVER_H_
