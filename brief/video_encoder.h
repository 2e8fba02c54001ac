#pragma once
// Video as VP8 in WebM through libavcodec and libavformat, at a fixed frame rate and bit rate.
// Frames are converted and encoded as they come; the muxed file grows in memory, frames do not.

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::brief {

inline constexpr std::int64_t kVideoBitRate = 5000000;

class VideoEncoder {
public:
    VideoEncoder(int width, int height, int fps);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool ready() const { return ready_; }
    // The same picture for `repeat` frames. `pixels`: 0xAARRGGBB, rows top first.
    bool addFrames(const std::uint32_t* pixels, int repeat);
    std::string finish();
    const std::string& error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    bool ready_ = false;
    std::string error_;
    bool drain(bool flushing);
};

// "Video recording is unavailable here. Choose Animated GIF instead."
inline constexpr const char* kVideoUnavailable = "Video recording is unavailable here. Choose Animated GIF instead.";

}  // namespace corvane::brief
