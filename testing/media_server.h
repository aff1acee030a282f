// A loopback stand-in for the platform's media endpoints: voice clips, the
// video-info answer and video files, each able to misbehave.
#ifndef WXSAVE_TESTING_MEDIA_SERVER_H_
#define WXSAVE_TESTING_MEDIA_SERVER_H_

#include <chrono>
#include <map>
#include <string>

#include "net/platform.h"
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

class MediaServer {
 public:
  MediaServer();

  // /voice/getvoice?mediaid=ID
  std::map<std::string, Body> clips;
  // /mp/videoplayer?...&vid=VID
  std::map<std::string, Body> video_info;
  // /video/NAME
  std::map<std::string, Body> videos;

  Platform platform() const { return platformAt(server_.host(), server_.host(), "http"); }
  std::string videoUrl(const std::string& name) const { return server_.origin() + "/video/" + name; }
  std::vector<SeenRequest> requests() const { return server_.requests(); }
  void start() { server_.start(); }

 private:
  LoopbackServer server_;
};

}  // namespace wxsave::testing

#endif  // WXSAVE_TESTING_MEDIA_SERVER_H_
