#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace hollowmere {

// The desktop's thumbnailer, the org.freedesktop.thumbnails.Thumbnailer1 service on the session
// bus (file managers use it; a desktop may start it on demand). Asked for a file's normal-size
// thumbnail, it stores one in the shared thumbnail cache. Any thread, one request at a time; the
// caller waits.
class ThumbnailerService {
  public:
    ThumbnailerService();
    ~ThumbnailerService();
    ThumbnailerService(const ThumbnailerService&) = delete;
    ThumbnailerService& operator=(const ThumbnailerService&) = delete;

    // Asks for the thumbnail of the file at `uri`, of MIME type `mimeType`, and waits until the
    // thumbnailer reports it ready (true), gives up on it, or `deadline` passes (the request is
    // then withdrawn). False at once without a session bus or a thumbnailer on it.
    bool request(const std::string& uri, const std::string& mimeType,
                 std::chrono::steady_clock::time_point deadline);

  private:
    struct Bus;

    std::mutex mutex_;
    std::unique_ptr<Bus> bus_;
};

} // namespace hollowmere
